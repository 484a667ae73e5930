/*
 * Runs the planned search steps and asks Windows for the folders they resolve to. RunSearch
 * resolves each step's folder just before walking it and picks the files or uninstallers list. It
 * then either hands the step to the SearchOne hook or walks the tree itself and remembers the
 * identities of the new entries. One TFolderListings cache is shared by all steps of the run.
 * QuerySearchFolders supplies the TSearchFolders that ResolveFolder reads.
 */
#include "cleaner/SearchRun.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>

#include "cleaner/FileTrust.h"

namespace kc::cleaner {

TSearchRunResult RunSearch(const TSearchChoice& AChoice, const TSearchFolders& AFolders,
    std::vector<std::wstring>& AFiles, std::vector<std::wstring>& AUninstallers, const TSearchRunHooks& AHooks)
{
    TSearchRunResult Result;
    const auto Abandoned = [&AHooks] { return AHooks.Abandoned && AHooks.Abandoned(); };
    // The steps walk the same trees again and again (the system folder's at least five
    // times): a folder read by one step is walked from memory by the later ones.
    TFolderListings Listings;
    for (const TSearchStep& Step : SearchSteps(AChoice)) {
        // An abandoned run returns early; the lists keep whatever the earlier steps added.
        if (Abandoned())
            return Result;
        const std::wstring Folder =
            ResolveFolder(Step.Folder, AFolders, AHooks.UserFolder ? AHooks.UserFolder() : std::wstring());
        std::vector<std::wstring>& List = Step.List == TFoundList::Files ? AFiles : AUninstallers;
        const std::wstring Name(Step.Name);
        TWalkResult Walk;
        if (AHooks.SearchOne) {
            Walk = AHooks.SearchOne(List, Folder, Name, Listings);
        } else {
            // Marks where this step's entries start, so only they are remembered.
            const std::size_t Before = List.size();
            Walk = SearchFileTree(List, Folder, Name, {}, Listings);
            for (std::size_t Index = Before; Index < List.size(); ++Index)
                TFoundFileIdentities::Remember(List[Index]);
        }
        // A folder cut short by several steps is listed once, in the order first met.
        if (Walk.CutShort && std::find(Result.CutShort.begin(), Result.CutShort.end(), Folder) == Result.CutShort.end())
            Result.CutShort.push_back(Folder);
        if (Abandoned())
            return Result;
        if (AHooks.StepDone)
            AHooks.StepDone();
    }
    return Result;
}

namespace {

std::wstring ShellFolder(int ACsidl)
{
    wchar_t Buffer[MAX_PATH] = {};
    std::wstring Path;
    if (SHGetSpecialFolderPathW(nullptr, Buffer, ACsidl, TRUE))
        Path = Buffer;
    // On failure Path stays empty and becomes a lone separator. Either way, every result ends with
    // a separator.
    if (Path.empty() || Path.back() != L'\\')
        Path += L'\\';
    return Path;
}

} // namespace

TSearchFolders QuerySearchFolders()
{
    TSearchFolders Folders;
    wchar_t Windows[MAX_PATH] = {};
    const UINT N = GetWindowsDirectoryW(Windows, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small, so the directory is left empty.
    Folders.WindowsDirectory.assign(Windows, N < MAX_PATH ? N : 0);
    while (Folders.WindowsDirectory.size() > 3 && Folders.WindowsDirectory.back() == L'\\')
        Folders.WindowsDirectory.pop_back();
    Folders.System = ShellFolder(CSIDL_SYSTEM);
    Folders.System86 = ShellFolder(CSIDL_SYSTEMX86);
    // The system is taken as 64-bit when the native and x86 system folders differ, ignoring case.
    Folders.Is64BitSystem = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, Folders.System.c_str(),
                                static_cast<int>(Folders.System.size()), Folders.System86.c_str(),
                                static_cast<int>(Folders.System86.size())) != CSTR_EQUAL;
    Folders.ProgramFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    Folders.ProgramFiles86 = Folders.Is64BitSystem ? ShellFolder(CSIDL_PROGRAM_FILESX86) : Folders.ProgramFiles;
    return Folders;
}

} // namespace kc::cleaner
