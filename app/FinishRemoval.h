// Finish: after one confirmation, unregisters and deletes what the search found, removes
// the suite's registry keys, starts the uninstallers it found and ends the program. It
// knows the wizard only through TFinishRemovalView, what the finish page offers it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kc {

// What the removal reads from the wizard and does to it. Every member is asked at the
// moment the removal needs it, never kept.
struct TFinishRemovalView {
    // The user declined the removal: a search still unwinding is to stop.
    std::function<void()> StopSearch;
    // The finish page's text while the removal runs.
    std::function<void(const std::wstring& AText)> SetWaitingText;
    // The two component boxes of the selection page and the system's word size.
    std::function<bool()> ReaderOldVersions;
    std::function<bool()> WebComponents;
    std::function<bool()> Is64BitSystem;
    // What the search found, as the user confirmed it.
    std::function<const std::vector<std::wstring>&()> FoundFiles;
    std::function<const std::vector<std::wstring>&()> FoundUninstallers;
    // The window the removal's own windows belong to.
    std::function<void*()> OwnerWindow;
    // The search the user confirmed, run again without showing anything, into the two
    // lists: what it finds after the removal is what is left.
    std::function<void(std::vector<std::wstring>& AFiles, std::vector<std::wstring>& AUninstallers)> SearchAgain;
};

// Asks, removes, searches again for what is left, and ends the program with the removal's
// exit code (Application::SetExitCode: 0, 1 or 3010, as /S); declined, it ends the program
// without removing, with 0.
void RunFinishRemoval(const TFinishRemovalView& AView);

} // namespace kc
