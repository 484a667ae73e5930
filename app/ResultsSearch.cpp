#include "app/ResultsSearch.h"

#include <chrono>
#include <utility>

#include "cleaner/FileTrust.h"
#include "cleaner/Refusal.h"
#include "cleaner/RemovalPlan.h"
#include "cleaner/SearchRun.h"
#include "i18n/Language.h"
#include "platform/vcl/Forms.h"

namespace kc {

using vcl::Application;

namespace {

// Names the run's own object (its listings, its refusal forecast) as the current one while
// the run uses it, and gives the place back to that of the run below it on the call stack,
// if any.
template <class T> class TRunCurrent {
public:
    TRunCurrent(T*& ACurrent, T& AOwn)
        : FCurrent(ACurrent)
        , FOuter(ACurrent)
    {
        FCurrent = &AOwn;
    }
    ~TRunCurrent() { FCurrent = FOuter; }
    TRunCurrent(const TRunCurrent&) = delete;
    TRunCurrent& operator=(const TRunCurrent&) = delete;

private:
    T*& FCurrent;
    T* FOuter;
};

} // namespace

TResultsSearch::TResultsSearch(TResultsSearchView AView)
    : FView(std::move(AView))
{
}

void TResultsSearch::Run()
{
    const unsigned long long Search = ++FCurrentSearch;
    cleaner::TRefusalForecast Forecast(cleaner::FoundFileRefusal);
    const TRunCurrent<cleaner::TRefusalForecast> CurrentForecast(FCurrentForecast, Forecast);
    FView.EnableNext(false);
    FView.FoundFiles().clear();
    FView.FoundUninstallers().clear();
    ShowSearchResults();
    FView.SetFolder(L"");
    FView.SetFolderInfo(tr(L"Cartella:"));
    const std::vector<std::wstring> CutShort = SearchComponents();
    if (Search != FCurrentSearch)
        return; // abandoned: a newer search owns the page now
    // The last answers of the refusal forecast, with the window alive; a request to stop
    // (Back, Cancel) does not wait for them.
    while (!FView.StopRequested() && !Forecast.WaitUntilDone(std::chrono::milliseconds(10))) {
        Application::ProcessMessages();
        if (Search != FCurrentSearch)
            return;
    }
    ShowSearchResults();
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
        const TRunCurrent<cleaner::TFolderListings> Run(FCurrentListings, Listings);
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
    // Which file each new entry is, so that Finish executes only the very files listed; then
    // whether Finish will execute it, for the controls and uninstallers it would.
    const bool Uninstallers = &AList == &FView.FoundUninstallers();
    for (std::size_t Index = Before; Index < AList.size(); ++Index) {
        cleaner::TFoundFileIdentities::Remember(AList[Index]);
        if (FCurrentForecast && (Uninstallers || cleaner::IsControlFile(AList[Index])))
            FCurrentForecast->Add(AList[Index]);
    }
    Page.Flush();
    return Walk;
}

void TResultsSearch::ShowSearchResults()
{
    std::vector<std::wstring> Lines;
    Lines.push_back(FView.AnythingToSearch() ? tr(L"- Inizio ricerca file") : tr(L"- Nessun file da ricercare"));
    // Below a control or uninstaller that Finish will not execute, the reason.
    const auto Add = [this, &Lines](const std::wstring& APath) {
        const auto Refusal = FCurrentForecast ? FCurrentForecast->Find(APath) : std::nullopt;
        for (std::wstring& Line : cleaner::FoundFileLines(APath, Refusal ? Refusal->Kind : cleaner::TRefusalKind::None))
            Lines.push_back(std::move(Line));
    };
    for (const auto& Path : FView.FoundFiles())
        Add(Path);
    for (const auto& Path : FView.FoundUninstallers())
        Add(Path);
    FView.SetLines(Lines);
}

} // namespace kc
