// The search of the results page: runs when the page is reached forward and fills the
// form's lists of found files and uninstallers, step by step, keeping the window alive.
#include "app/Wizard.h"

#include "cleaner/FileTrust.h"
#include "cleaner/FileWalk.h"
#include "i18n/Language.h"
#include "cleaner/SearchPlan.h"
#include "cleaner/SearchRun.h"

namespace kc {

using namespace vcl;

namespace {

// Every search the results page starts gets the next number. Back and a new Next can
// start a search while an earlier one is still unwinding on the call stack below it;
// the earlier one then sees a newer number, adds nothing more to the lists and leaves
// the page (memo, labels, Next button) to the newer search.
unsigned long long CurrentSearch = 0;

// The folder listings of the search run in progress (each run has its own, RunSearch's),
// for SearchFile while one of the run's steps walks.
cleaner::TFolderListings* CurrentListings = nullptr;

class TRunListings {
public:
    explicit TRunListings(cleaner::TFolderListings& AListings)
        : FOuter(CurrentListings)
    {
        CurrentListings = &AListings;
    }
    ~TRunListings() { CurrentListings = FOuter; }
    TRunListings(const TRunListings&) = delete;
    TRunListings& operator=(const TRunListings&) = delete;

private:
    cleaner::TFolderListings* FOuter;
};

} // namespace

void TKLCleanerWizard::pageResumeEnterPage(Component*, WizardPage* fromPage)
{
    // Search only when coming forward (through the selection page, also in a fast
    // search); coming back from the finish page shows the earlier results.
    if (fromPage == pageSelect)
        pageResume->OnPage = [this](Component* s) { pageResumePage(s); };
    else
        pageResume->OnPage = nullptr;
}

void TKLCleanerWizard::pageResumePage(Component*)
{
    const unsigned long long Search = ++CurrentSearch;
    pageResume->EnableButton(WizardButton::Next, false);
    FFileFound->clear();
    FunistallFound->clear();
    ShowSearchResults();
    lblFolder->SetCaption(L"");
    lblFolderInfo->SetCaption(tr(L"Cartella:"));
    SearchComponents();
    if (Search != CurrentSearch)
        return; // abandoned: a newer search owns the page now
    // Also when the user has meanwhile left the page (Back): the search has unwound.
    lblFolder->SetCaption(L"");
    lblFolderInfo->SetCaption(L"");
    Memo1->AddLine(tr(L"- Ricerca file terminata"));
    pageResume->EnableButton(WizardButton::Next, true);
}

void TKLCleanerWizard::SearchComponents()
{
    const unsigned long long Search = CurrentSearch;
    Application::ProcessMessages();
    if (Search != CurrentSearch)
        return;

    cleaner::TSearchChoice Choice;
    Choice.Advanced = FAdvancedSearch;
    Choice.Is64BitSystem = Fis64BitSystem;
    Choice.Olap20 = chk2_1->Checked() || chk2_3->Checked() || chk2_4->Checked();
    Choice.Olap30 = chk2_5->Checked() || chk2_7->Checked();
    Choice.Olap40 = chk2_8->Checked();
    Choice.Reader = chkOV_OCX->Checked();
    Choice.WebComponents = chkKL_WComponents->Checked();
    Choice.LimitSearch = chkLimitSearch->Checked();

    // A search in a folder needs an existing folder; without one nothing is searched.
    if (Choice.Advanced && Choice.LimitSearch) {
        const std::wstring Folder = LabeledEditPath->Text();
        if (Folder.empty() || !DirectoryExists(Folder))
            return;
    }

    const cleaner::TSearchFolders Folders{
        FWindowsDirectory, FSystemPath, FSystemPath_x86, FProgramFilesPath, FProgramFilesPath_x86, Fis64BitSystem};
    cleaner::TSearchRunHooks Hooks;
    // The folder-mode path is read afresh for every step.
    Hooks.UserFolder = [this] { return LabeledEditPath->Text(); };
    Hooks.Abandoned = [Search] { return Search != CurrentSearch; };
    Hooks.SearchOne = [this](TStringList& List, const std::wstring& Folder, const std::wstring& Name,
                          cleaner::TFolderListings& Listings) {
        const TRunListings Run(Listings);
        SearchFile(List, Folder, Name);
    };
    Hooks.StepDone = [this] { ShowSearchResults(); };
    cleaner::RunSearch(Choice, Folders, *FFileFound, *FunistallFound, Hooks);
}

void TKLCleanerWizard::SearchFile(TStringList& list, const std::wstring& folder, const std::wstring& name)
{
    const unsigned long long Search = CurrentSearch;
    // The walk asks for a pump after every entry and names the folder for every entry of a
    // folder pass: the page looks at the message queue every 10 ms and hands the label the
    // folder just before, so the window shows what it would if every call reached it.
    cleaner::TPacedWalkPage Page([] { Application::ProcessMessages(); },
        [this, Search](const std::wstring& base) {
            if (Search == CurrentSearch)
                lblFolder->SetCaption(base);
        });
    cleaner::TFileWalkHooks Hooks = Page.Hooks();
    Hooks.Stopped = [this, Search] { return FStopSearch || Search != CurrentSearch; };
    const std::size_t Before = list.size();
    if (CurrentListings)
        cleaner::SearchFileTree(list, folder, name, Hooks, *CurrentListings);
    else
        cleaner::SearchFileTree(list, folder, name, Hooks);
    // Which file each new entry is, so that Finish executes only the very files listed.
    for (std::size_t Index = Before; Index < list.size(); ++Index)
        cleaner::TFoundFileIdentities::Remember(list[Index]);
    Page.Flush();
}

void TKLCleanerWizard::ShowSearchResults()
{
    TStringList lines;
    lines.push_back(
        !FAdvancedSearch || CountSelections() > 0 ? tr(L"- Inizio ricerca file") : tr(L"- Nessun file da ricercare"));
    for (const auto& path : *FFileFound)
        lines.push_back(L"    " + path);
    for (const auto& path : *FunistallFound)
        lines.push_back(L"    " + path);
    Memo1->SetLines(lines);
}

} // namespace kc
