#include "app/ResultsSearch.h"

#include <utility>

#include "cleaner/FileTrust.h"
#include "cleaner/SearchRun.h"
#include "i18n/Language.h"
#include "platform/vcl/Forms.h"

namespace kc {

using vcl::Application;

namespace {

// Names the run's listings as the current ones while one of its steps walks, and gives the
// place back to the listings of the run below it on the call stack, if any.
class TRunListings {
public:
    TRunListings(cleaner::TFolderListings*& ACurrent, cleaner::TFolderListings& AListings)
        : FCurrent(ACurrent)
        , FOuter(ACurrent)
    {
        FCurrent = &AListings;
    }
    ~TRunListings() { FCurrent = FOuter; }
    TRunListings(const TRunListings&) = delete;
    TRunListings& operator=(const TRunListings&) = delete;

private:
    cleaner::TFolderListings*& FCurrent;
    cleaner::TFolderListings* FOuter;
};

} // namespace

TResultsSearch::TResultsSearch(TResultsSearchView AView)
    : FView(std::move(AView))
{
}

void TResultsSearch::Run()
{
    const unsigned long long Search = ++FCurrentSearch;
    FView.EnableNext(false);
    FView.FoundFiles().clear();
    FView.FoundUninstallers().clear();
    ShowSearchResults();
    FView.SetFolder(L"");
    FView.SetFolderInfo(tr(L"Cartella:"));
    const std::vector<std::wstring> CutShort = SearchComponents();
    if (Search != FCurrentSearch)
        return; // abandoned: a newer search owns the page now
    // Also when the user has meanwhile left the page (Back): the search has unwound.
    FView.SetFolder(L"");
    FView.SetFolderInfo(L"");
    // A folder whose tree was too big to walk to the end is named: what lies beyond the
    // folders searched there was not looked at.
    if (!CutShort.empty()) {
        FView.AddLine(tr(L"- Ricerca interrotta: troppe cartelle in"));
        for (const std::wstring& Folder : CutShort)
            FView.AddLine(L"    " + Folder);
    }
    FView.AddLine(tr(L"- Ricerca file terminata"));
    FView.EnableNext(true);
}

std::vector<std::wstring> TResultsSearch::SearchComponents()
{
    const unsigned long long Search = FCurrentSearch;
    Application::ProcessMessages();
    if (Search != FCurrentSearch)
        return {};

    const cleaner::TSearchChoice Choice = FView.Choice();

    // A search in a folder needs an existing folder; without one nothing is searched.
    if (Choice.Advanced && Choice.LimitSearch) {
        const std::wstring Folder = FView.UserFolder();
        if (!cleaner::DirectoryExists(Folder))
            return {};
    }

    const cleaner::TSearchFolders Folders = FView.Folders();
    cleaner::TSearchRunHooks Hooks;
    // The folder-mode path is read afresh for every step.
    Hooks.UserFolder = [this] { return FView.UserFolder(); };
    Hooks.Abandoned = [this, Search] { return Search != FCurrentSearch; };
    Hooks.SearchOne = [this](std::vector<std::wstring>& List, const std::wstring& Folder, const std::wstring& Name,
                          cleaner::TFolderListings& Listings) {
        const TRunListings Run(FCurrentListings, Listings);
        return SearchFile(List, Folder, Name);
    };
    Hooks.StepDone = [this] { ShowSearchResults(); };
    return cleaner::RunSearch(Choice, Folders, FView.FoundFiles(), FView.FoundUninstallers(), Hooks).CutShort;
}

cleaner::TWalkResult TResultsSearch::SearchFile(
    std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName)
{
    const unsigned long long Search = FCurrentSearch;
    // The walk asks for a pump after every entry and names the folder for every entry of a
    // folder pass: the page looks at the message queue every 10 ms and hands the label the
    // folder just before, so the window shows what it would if every call reached it.
    cleaner::TPacedWalkPage Page([] { Application::ProcessMessages(); },
        [this, Search](const std::wstring& Base) {
            if (Search == FCurrentSearch)
                FView.SetFolder(Base);
        });
    cleaner::TFileWalkHooks Hooks = Page.Hooks();
    Hooks.Stopped = [this, Search] { return FView.StopRequested() || Search != FCurrentSearch; };
    const std::size_t Before = AList.size();
    const cleaner::TWalkResult Walk = FCurrentListings
        ? cleaner::SearchFileTree(AList, AFolder, AName, Hooks, *FCurrentListings)
        : cleaner::SearchFileTree(AList, AFolder, AName, Hooks);
    // Which file each new entry is, so that Finish executes only the very files listed.
    for (std::size_t Index = Before; Index < AList.size(); ++Index)
        cleaner::TFoundFileIdentities::Remember(AList[Index]);
    Page.Flush();
    return Walk;
}

void TResultsSearch::ShowSearchResults()
{
    std::vector<std::wstring> Lines;
    Lines.push_back(FView.AnythingToSearch() ? tr(L"- Inizio ricerca file") : tr(L"- Nessun file da ricercare"));
    for (const auto& Path : FView.FoundFiles())
        Lines.push_back(L"    " + Path);
    for (const auto& Path : FView.FoundUninstallers())
        Lines.push_back(L"    " + Path);
    FView.SetLines(Lines);
}

} // namespace kc
