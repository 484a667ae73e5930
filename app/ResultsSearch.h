// The search of the wizard's results page: runs when the page is reached forward and fills
// the wizard's lists of found files and uninstallers, step by step, keeping the window
// alive. It knows the wizard only through TResultsSearchView, what the page offers it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cleaner/FileWalk.h"
#include "cleaner/RefusalForecast.h"
#include "cleaner/SearchPlan.h"

namespace kc {

// What the search reads from the wizard and shows on it. Every member is asked at the
// moment the search needs it, never kept: the lists in particular may be other lists by
// then (the removal sets the searched ones aside while it runs).
struct TResultsSearchView {
    // The choice of the pages as they stand, read once when a search begins.
    std::function<cleaner::TSearchChoice()> Choice;
    // The machine's folders.
    std::function<cleaner::TSearchFolders()> Folders;
    // The folder of a search in a folder, as the user typed it; read afresh for every step.
    std::function<std::wstring()> UserFolder;
    // Whether there is something to search: the memo opens with "search begins" then,
    // otherwise with "nothing to search".
    std::function<bool()> AnythingToSearch;
    // The user asked the search to stop (Back, Cancel, closing the program).
    std::function<bool()> StopRequested;
    // The lists the search fills.
    std::function<std::vector<std::wstring>&()> FoundFiles;
    std::function<std::vector<std::wstring>&()> FoundUninstallers;
    // The page: the folder being searched and its caption, the memo's lines, Next.
    std::function<void(const std::wstring& AText)> SetFolder;
    std::function<void(const std::wstring& AText)> SetFolderInfo;
    std::function<void(const std::vector<std::wstring>& ALines)> SetLines;
    std::function<void(const std::wstring& ALine)> AddLine;
    std::function<void(bool AEnabled)> EnableNext;
};

class TResultsSearch {
public:
    explicit TResultsSearch(TResultsSearchView AView);
    TResultsSearch(const TResultsSearch&) = delete;
    TResultsSearch& operator=(const TResultsSearch&) = delete;

    // One search of the page: empties the lists, searches, and when it is still the page's
    // latest search, says so in the memo and enables Next. It pumps the window's messages
    // as it goes, so a new search (Back, then Next) can start inside it; the earlier one
    // then stops adding to the lists and leaves the page to the newer one. A folder whose
    // walk spent its folder budget is named in the memo, under a line saying the search
    // was cut short there.
    //
    // Every control and uninstaller the search lists goes to a worker that checks, as the
    // removal will (FoundFileRefusal), whether it may be executed; below each one that will
    // not be, the list gives the short reason. The search's end waits for the worker's
    // last answers, keeping the window alive, before it says that the search is over.
    void Run();

private:
    // Returns the folders where a walk spent its folder budget.
    std::vector<std::wstring> SearchComponents();
    cleaner::TWalkResult SearchFile(
        std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName);
    void ShowSearchResults();

    TResultsSearchView FView;
    // Every search the page starts gets the next number; a search that sees a newer one
    // than its own has been abandoned.
    unsigned long long FCurrentSearch = 0;
    // The folder listings of the search run in progress (each run has its own, RunSearch's),
    // for SearchFile while one of the run's steps walks.
    cleaner::TFolderListings* FCurrentListings = nullptr;
    // The refusal forecast of the search run in progress (each run has its own, Run's), for
    // SearchFile to hand its controls and uninstallers to and the list to read.
    cleaner::TRefusalForecast* FCurrentForecast = nullptr;
};

} // namespace kc
