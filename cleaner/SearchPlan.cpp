/*
 * Turns the user's choice into an ordered list of search steps, and later maps each step's folder
 * role to a real path. SearchSteps seeds a TPlan with the 64-bit flag and fills it with exactly
 * one of three builders: the fast search, the component search or the folder search. The builders
 * call Add for ordinary steps and Add64 for steps in the 32-bit counterpart folders. RunSearch
 * calls ResolveFolder once per step, just before walking it.
 */
#include "cleaner/SearchPlan.h"

#include "cleaner/Catalogue.h"

namespace kc::cleaner {

namespace {

using enum TSearchFolder;
constexpr TFoundList F = TFoundList::Files;
constexpr TFoundList Un = TFoundList::Uninstallers;

// Collects steps; steps marked 64-bit only are dropped on a 32-bit system.
struct TPlan {
    // Copied from the choice; Add64 records a step only when it is true.
    bool Is64;
    std::vector<TSearchStep> Steps;
    void Add(TFoundList AList, TSearchFolder AFolder, std::wstring_view AName)
    {
        Steps.push_back({AList, AFolder, AName});
    }
    // On a 32-bit system QuerySearchFolders gives System86 the same path as System, and
    // ProgramFiles86 the same as ProgramFiles. Dropping these steps keeps the same tree from being
    // walked twice.
    void Add64(TFoundList AList, TSearchFolder AFolder, std::wstring_view AName)
    {
        if (Is64)
            Add(AList, AFolder, AName);
    }
    void AddPluginLibraries(TSearchFolder AFolder)
    {
        for (std::wstring_view Name : PluginLibraryNames)
            Add(F, AFolder, Name);
    }
};

void FastSearch(TPlan& P)
{
    // Each of the four names is looked for in both system folders: 8 steps on a 64-bit system, 4
    // on a 32-bit one.
    for (std::wstring_view Name : {OlapEngine20File, OlapEngine30File, OlapEngine40File, ReaderControlFile}) {
        P.Add(F, System, Name);
        P.Add64(F, System86, Name);
    }
    // Unlike the component search, the fast search checks the suite folder under both program
    // files folders, not only under Pw.
    P.Add(Un, SuiteInProgramFiles, ReaderUninstallerFile);
    P.Add64(Un, SuiteInProgramFiles86, ReaderUninstallerFile);
    P.Add(F, SuiteInProgramFiles, ReaderControlFile);
    P.Add64(F, SuiteInProgramFiles86, ReaderControlFile);
    P.Add(F, DownloadedProgramFiles, ReaderControlFile);
    P.Add(F, DownloadedProgramFiles, ReaderSetupInfoFile);
    P.Add(F, System, WebComponentsControlFile);
    P.Add64(F, System86, WebComponentsControlFile);
    P.Add(F, ProgramFilesW, WebAppControlFile);
    P.Add(F, ProgramFilesW, WebAppProgramFile);
    P.AddPluginLibraries(ProgramFilesW);
    P.Add(Un, SuiteInProgramFilesW, WebComponentsUninstallerFile);
    P.Add(F, SuiteInProgramFilesW, WebComponentsControlFile);
    P.Add(F, DownloadedProgramFiles, WebComponentsControlFile);
    P.Add(F, DownloadedProgramFiles, WebComponentsSetupInfoFile);
}

void ComponentSearch(TPlan& P, const TSearchChoice& C)
{
    // The fixed order 2.0, 3.0, 4.0 keeps the step order stable whichever boxes are ticked.
    const std::pair<bool, std::wstring_view> Engines[] = {
        {C.Olap20, OlapEngine20File}, {C.Olap30, OlapEngine30File}, {C.Olap40, OlapEngine40File}};
    for (const auto& [Chosen, Name] : Engines) {
        if (Chosen) {
            P.Add(F, System, Name);
            P.Add64(F, System86, Name);
        }
    }
    if (C.Reader) {
        P.Add(F, System, ReaderControlFile);
        P.Add64(F, System86, ReaderControlFile);
        P.Add(Un, SuiteInProgramFilesW, ReaderUninstallerFile);
        P.Add(F, SuiteInProgramFilesW, ReaderControlFile);
        P.Add(F, DownloadedProgramFiles, ReaderControlFile);
        P.Add(F, DownloadedProgramFiles, ReaderSetupInfoFile);
    }
    if (C.WebComponents) {
        P.Add(F, System, WebComponentsControlFile);
        P.Add64(F, System86, WebComponentsControlFile);
        P.Add(Un, SuiteInProgramFilesW, WebComponentsUninstallerFile);
        P.Add(F, SuiteInProgramFilesW, WebComponentsControlFile);
        P.Add(F, DownloadedProgramFiles, WebComponentsControlFile);
        P.Add(F, DownloadedProgramFiles, WebComponentsSetupInfoFile);
        P.Add(F, ProgramFilesW, WebAppControlFile);
        P.Add(F, ProgramFilesW, WebAppProgramFile);
        P.AddPluginLibraries(ProgramFilesW);
    }
}

// Every step walks the user's folder, so the folder path is the only location searched in this
// mode.
void FolderSearch(TPlan& P, const TSearchChoice& C)
{
    if (C.Olap20)
        P.Add(F, UserFolder, OlapEngine20File);
    if (C.Olap30)
        P.Add(F, UserFolder, OlapEngine30File);
    if (C.Olap40)
        P.Add(F, UserFolder, OlapEngine40File);
    // The reader and web component files are always looked for in the chosen folder.
    P.Add(Un, UserFolder, ReaderUninstallerFile);
    P.Add(F, UserFolder, ReaderControlFile);
    P.Add(F, UserFolder, ReaderSetupInfoFile);
    P.Add(Un, UserFolder, WebComponentsUninstallerFile);
    P.Add(F, UserFolder, WebComponentsControlFile);
    P.Add(F, UserFolder, WebComponentsSetupInfoFile);
    P.Add(F, UserFolder, WebAppControlFile);
    P.Add(F, UserFolder, WebAppProgramFile);
    P.AddPluginLibraries(UserFolder);
}

} // namespace

// Example: Advanced false gives the fast search whatever LimitSearch says. Advanced and
// LimitSearch both true give the folder search.
std::vector<TSearchStep> SearchSteps(const TSearchChoice& AChoice)
{
    TPlan Plan{AChoice.Is64BitSystem, {}};
    if (!AChoice.Advanced)
        FastSearch(Plan);
    else if (!AChoice.LimitSearch)
        ComponentSearch(Plan, AChoice);
    else
        FolderSearch(Plan, AChoice);
    return Plan.Steps;
}

std::wstring ResolveFolder(TSearchFolder ARole, const TSearchFolders& AFolders, const std::wstring& AUserFolder)
{
    // Pw is the x86 program files folder on a 64-bit system, else the plain one.
    const std::wstring& Pw = AFolders.Is64BitSystem ? AFolders.ProgramFiles86 : AFolders.ProgramFiles;
    // The suite name is appended with no separator added, so it relies on the program files paths
    // keeping their trailing separator.
    const std::wstring Suite(SuiteFolderName);
    switch (ARole) {
    case System: return AFolders.System;
    case System86: return AFolders.System86;
    case ProgramFilesW: return Pw;
    case SuiteInProgramFiles: return AFolders.ProgramFiles + Suite;
    case SuiteInProgramFiles86: return AFolders.ProgramFiles86 + Suite;
    case SuiteInProgramFilesW: return Pw + Suite;
    // The two parts are joined as they stand; no separator is inserted between them.
    case DownloadedProgramFiles: return AFolders.WindowsDirectory + std::wstring(DownloadedProgramFilesFolder);
    case UserFolder: return AUserFolder;
    }
    // Reached only for a value outside the enumerators; the caller then gets an empty folder.
    return {};
}

} // namespace kc::cleaner
