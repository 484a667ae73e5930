// The search of the results page: runs when the page is reached forward and fills the
// form's lists of found files and uninstallers.
#include "Wizard.h"

#include "KLLanguage.h"

namespace kc {

using namespace vcl;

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
    pageResume->EnableButton(WizardButton::Next, false);
    FFileFound->clear();
    FunistallFound->clear();
    ShowSearchResults();
    lblFolder->SetCaption(L"");
    lblFolderInfo->SetCaption(tr(L"Cartella:"));
    SearchComponents();
    lblFolder->SetCaption(L"");
    lblFolderInfo->SetCaption(L"");
    Memo1->AddLine(tr(L"- Ricerca file terminata"));
    pageResume->EnableButton(WizardButton::Next, true);
}

void TKLCleanerWizard::SearchComponents()
{
    // The file catalogue and the folder walk are not part of this build yet: the search
    // keeps the window responsive and finds nothing.
    Application::ProcessMessages();
}

void TKLCleanerWizard::SearchFile(TStringList&, const std::wstring&, const std::wstring&)
{
    Application::ProcessMessages();
}

void TKLCleanerWizard::ShowSearchResults()
{
    TStringList lines;
    lines.push_back(!FAdvancedSearch || CountSelections() > 0 ? tr(L"- Inizio ricerca file")
                                                               : tr(L"- Nessun file da ricercare"));
    for (const auto& path : *FFileFound)
        lines.push_back(L"    " + path);
    for (const auto& path : *FunistallFound)
        lines.push_back(L"    " + path);
    Memo1->SetLines(lines);
}

} // namespace kc
