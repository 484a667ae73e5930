// The search's step tables: which list, which folder, which name, in which order, for
// the fast search, the advanced search by component and the search in a folder, on a
// 64-bit and a 32-bit system.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cleaner/SearchPlan.h"

using namespace kc::cleaner;

namespace {

// One step as "list folder name", with the folder symbols S S86 Pw PK P86K PwK D U.
std::vector<std::wstring> Steps(const TSearchChoice& AChoice)
{
    std::vector<std::wstring> Lines;
    for (const TSearchStep& Step : SearchSteps(AChoice)) {
        // Symbols is indexed by the underlying value of Step.Folder, so its eight entries name the
        // folder values 0 to 7 in the enum's order, and a value of 8 or more would read past the
        // array.
        static const wchar_t* const Symbols[] = {L"S", L"S86", L"Pw", L"PK", L"P86K", L"PwK", L"D", L"U"};
        // Every list other than TFoundList::Files prints as "Un", so the expected tables tell only
        // these two lists apart.
        std::wstring Line = Step.List == TFoundList::Files ? L"F " : L"Un ";
        Line += Symbols[static_cast<int>(Step.Folder)];
        Line += L' ';
        Line += Step.Name;
        Lines.push_back(Line);
    }
    return Lines;
}

std::vector<std::wstring> Without64Only(std::vector<std::wstring> ASteps, std::initializer_list<int> AOneBased)
{
    for (auto It = std::rbegin(AOneBased); It != std::rend(AOneBased); ++It)
        ASteps.erase(ASteps.begin() + (*It - 1));
    return ASteps;
}

// The fast search on a 64-bit system has 26 steps; positions 2, 4, 6, 8, 10, 12 and 16 are the S86
// and P86K twins, while the D, Pw and PwK steps have none.
const std::vector<std::wstring> Fast64 = {
    L"F S CCubeX20.ocx",
    L"F S86 CCubeX20.ocx",
    L"F S CCubeX30.ocx",
    L"F S86 CCubeX30.ocx",
    L"F S CCubeX40.ocx",
    L"F S86 CCubeX40.ocx",
    L"F S KeltoReader.ocx",
    L"F S86 KeltoReader.ocx",
    L"Un PK uninstallKeltoReader_ActiveX.exe",
    L"Un P86K uninstallKeltoReader_ActiveX.exe",
    L"F PK KeltoReader.ocx",
    L"F P86K KeltoReader.ocx",
    L"F D KeltoReader.ocx",
    L"F D KeltoReader.inf",
    L"F S KeltoWebComponents.ocx",
    L"F S86 KeltoWebComponents.ocx",
    L"F Pw KTWebCAppOCX.ocx",
    L"F Pw KTWebComponentsApp.exe",
    L"F Pw NPKTWebCApp313.dll",
    L"F Pw NPKTWebCApp314.dll",
    L"F Pw NPKTWebCApp315.dll",
    L"F Pw NPKTWebCApp316.dll",
    L"Un PwK uninstallKeltoWebComponents.exe",
    L"F PwK KeltoWebComponents.ocx",
    L"F D KeltoWebComponents.ocx",
    L"F D KeltoWebComponents.inf",
};

// The search in a folder looks only in the user's folder U, Reader files first, then the web
// components; engines chosen by their boxes go in front of this tail.
const std::vector<std::wstring> FolderTail = {
    L"Un U uninstallKeltoReader_ActiveX.exe",
    L"F U KeltoReader.ocx",
    L"F U KeltoReader.inf",
    L"Un U uninstallKeltoWebComponents.exe",
    L"F U KeltoWebComponents.ocx",
    L"F U KeltoWebComponents.inf",
    L"F U KTWebCAppOCX.ocx",
    L"F U KTWebComponentsApp.exe",
    L"F U NPKTWebCApp313.dll",
    L"F U NPKTWebCApp314.dll",
    L"F U NPKTWebCApp315.dll",
    L"F U NPKTWebCApp316.dll",
};

} // namespace

TEST(SearchSteps, FastSearchOnBothSystemsIgnoresEveryBox)
{
    // Advanced stays at its default, which makes this the fast search although two component boxes
    // and LimitSearch are set.
    TSearchChoice Choice; // the boxes' state must not matter
    Choice.Olap20 = Choice.Reader = true;
    Choice.LimitSearch = true;
    Choice.Is64BitSystem = true;
    EXPECT_EQ(Steps(Choice), Fast64);
    Choice.Is64BitSystem = false;
    // On 32 bits the result is the same list without its seven x86 twins, with the other steps in
    // the same order.
    EXPECT_EQ(Steps(Choice), Without64Only(Fast64, {2, 4, 6, 8, 10, 12, 16}));
}

TEST(SearchSteps, AdvancedSearchByComponent)
{
    struct Case {
        const char* Name;
        TSearchChoice Choice;
        std::vector<std::wstring> Expected;
    };
    // Each Expected list is compared in order. Advanced Reader looks in PwK, not in the fast
    // search's PK and P86K. Advanced web components put their Pw files last, unlike the fast list.
    // With no component box the list is empty.
    const std::vector<Case> Cases = {
        {"nothing chosen", {.Advanced = true, .Is64BitSystem = true}, {}},
        {"engines on 64-bit", {.Advanced = true, .Is64BitSystem = true, .Olap20 = true, .Olap40 = true},
            {L"F S CCubeX20.ocx", L"F S86 CCubeX20.ocx", L"F S CCubeX40.ocx", L"F S86 CCubeX40.ocx"}},
        {"engine on 32-bit", {.Advanced = true, .Olap30 = true}, {L"F S CCubeX30.ocx"}},
        {"reader and web components on 64-bit",
            {.Advanced = true, .Is64BitSystem = true, .Reader = true, .WebComponents = true},
            {L"F S KeltoReader.ocx", L"F S86 KeltoReader.ocx", L"Un PwK uninstallKeltoReader_ActiveX.exe",
                L"F PwK KeltoReader.ocx", L"F D KeltoReader.ocx", L"F D KeltoReader.inf", L"F S KeltoWebComponents.ocx",
                L"F S86 KeltoWebComponents.ocx", L"Un PwK uninstallKeltoWebComponents.exe",
                L"F PwK KeltoWebComponents.ocx", L"F D KeltoWebComponents.ocx", L"F D KeltoWebComponents.inf",
                L"F Pw KTWebCAppOCX.ocx", L"F Pw KTWebComponentsApp.exe", L"F Pw NPKTWebCApp313.dll",
                L"F Pw NPKTWebCApp314.dll", L"F Pw NPKTWebCApp315.dll", L"F Pw NPKTWebCApp316.dll"}},
        {"reader on 32-bit", {.Advanced = true, .Reader = true},
            {L"F S KeltoReader.ocx", L"Un PwK uninstallKeltoReader_ActiveX.exe", L"F PwK KeltoReader.ocx",
                L"F D KeltoReader.ocx", L"F D KeltoReader.inf"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Steps(C.Choice), C.Expected);
    }
}

TEST(SearchSteps, SearchInAFolderLooksForReaderAndWebFilesWhateverTheirBoxesSay)
{
    // LimitSearch with no component box still yields the whole tail, even on a 64-bit system,
    // because the folder search has no x86 twins.
    EXPECT_EQ(Steps({.Advanced = true, .Is64BitSystem = true, .LimitSearch = true}), FolderTail);

    // Each engine box adds one U step in front of the tail; Reader = false does not take the
    // Reader steps out of it.
    std::vector<std::wstring> WithEngines = {L"F U CCubeX20.ocx", L"F U CCubeX30.ocx", L"F U CCubeX40.ocx"};
    WithEngines.insert(WithEngines.end(), FolderTail.begin(), FolderTail.end());
    EXPECT_EQ(Steps({.Advanced = true,
                  .Olap20 = true,
                  .Olap30 = true,
                  .Olap40 = true,
                  .Reader = false,
                  .WebComponents = true,
                  .LimitSearch = true}),
        WithEngines);
}

TEST(ResolveFolder, FoldersOfBothSystems)
{
    // The expected paths show the suite's folder name appended straight after ProgramFiles'
    // trailing separator, and Downloaded Program Files joined to the Windows folder, which has no
    // trailing separator.
    TSearchFolders F{L"C:\\windows", L"C:\\windows\\system32\\", L"C:\\windows\\syswow64\\", L"C:\\Program Files\\",
        L"C:\\Program Files (x86)\\", true};
    struct {
        TSearchFolder Role;
        std::wstring On64, On32;
    } const Cases[] = {
        {TSearchFolder::ProgramFilesW, L"C:\\Program Files (x86)\\", L"C:\\Program Files\\"},
        {TSearchFolder::SuiteInProgramFiles, L"C:\\Program Files\\Kelto", L"C:\\Program Files\\Kelto"},
        {TSearchFolder::SuiteInProgramFiles86, L"C:\\Program Files (x86)\\Kelto", L"C:\\Program Files\\Kelto"},
        {TSearchFolder::SuiteInProgramFilesW, L"C:\\Program Files (x86)\\Kelto", L"C:\\Program Files\\Kelto"},
        {TSearchFolder::DownloadedProgramFiles, L"C:\\windows\\Downloaded Program Files",
            L"C:\\windows\\Downloaded Program Files"},
        {TSearchFolder::UserFolder, L"D:\\mine", L"D:\\mine"},
    };
    TSearchFolders F32 = F;
    F32.Is64BitSystem = false;
    F32.System86 = F32.System;
    F32.ProgramFiles86 = F32.ProgramFiles; // a 32-bit system never queries the x86 folder
    for (const auto& C : Cases) {
        // UserFolder resolves to the third argument on both systems.
        EXPECT_EQ(ResolveFolder(C.Role, F, L"D:\\mine"), C.On64);
        EXPECT_EQ(ResolveFolder(C.Role, F32, L"D:\\mine"), C.On32);
    }
}
