// One run of the search: the steps of the choice (SearchPlan.h) in order, each walking its
// folder for its file name into the list of found files or of uninstallers, with the
// folder listings of this run only (FileWalk.h). The wizard's results page runs it with
// its window kept alive and its own way of being abandoned; the unattended run (/S) runs
// it without any window.
#pragma once

#ifdef _WIN32

#include <functional>
#include <string>
#include <vector>

#include "cleaner/FileWalk.h"
#include "cleaner/SearchPlan.h"

namespace kc::cleaner {

struct TSearchRunHooks {
    // The folder of the search in a folder, read afresh for every step; empty when not set.
    std::function<std::wstring()> UserFolder;
    // True ends the run: asked before every step and after it.
    std::function<bool()> Abandoned;
    // Searches one step: AName below AFolder into AList, reading the folders through
    // AListings, and says what became of the walk. When not set: SearchFileTree without
    // hooks, and every new entry's identity remembered for the removal
    // (TFoundFileIdentities).
    std::function<TWalkResult(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
        TFolderListings& AListings)>
        SearchOne;
    // After every step, unless the run was abandoned in it.
    std::function<void()> StepDone;
};

// What a run could not search: the starting folders of the steps whose walk spent its
// folder budget (each named once, in the order of the steps), so that whoever shows the
// results can say that the search was cut short there.
struct TSearchRunResult {
    std::vector<std::wstring> CutShort;
};

TSearchRunResult RunSearch(const TSearchChoice& AChoice, const TSearchFolders& AFolders,
    std::vector<std::wstring>& AFiles, std::vector<std::wstring>& AUninstallers, const TSearchRunHooks& AHooks = {});

// The machine's folders as the search needs them, asked of the system without a window:
// the Windows folder, the system folder and its 32-bit counterpart, the program files
// folders (the 64-bit system is told by the two system folders differing).
TSearchFolders QuerySearchFolders();

} // namespace kc::cleaner

#endif
