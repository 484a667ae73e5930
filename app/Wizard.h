// TKLCleanerWizard: the main and only window of KeltoCleaner. It walks the user through
// welcome, search type, component selection, results and finish, and keeps what the
// search found until Finish removes it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/FinishRemoval.h"
#include "app/ResultsSearch.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/WizardControl.h"

namespace kc {

using TStringList = std::vector<std::wstring>;

class TKLCleanerWizard : public vcl::Form {
public:
    explicit TKLCleanerWizard(vcl::Component* owner);

    // Controls, as the form lays them out.
    vcl::WizardControl* JvWizard1;
    vcl::WizardPage* pageWelcome;
    vcl::Label* lblWelcomePage;
    vcl::WizardPage* pageFastAdvancedSelection;
    vcl::Label* lblpageFastAdvancedSelection;
    vcl::RadioGroup* radioGrpFastAdvancedSelection;
    vcl::WizardPage* pageSelect;
    vcl::Label* lblSelect;
    vcl::CheckBox* chkOV_OCX;
    vcl::CheckBox* chkKL_WComponents;
    vcl::GroupBox* GroupBox1;
    vcl::CheckBox* chk2_1;
    vcl::CheckBox* chk2_3;
    vcl::CheckBox* chk2_4;
    vcl::CheckBox* chk2_5;
    vcl::CheckBox* chk2_7;
    vcl::CheckBox* chk2_8;
    vcl::CheckBox* chkLimitSearch;
    vcl::GroupBox* grpBoxLimitSearch;
    vcl::Edit* LabeledEditPath;
    vcl::Button* btnPath;
    vcl::WizardPage* pageResume;
    vcl::Label* lblFileToDelete;
    vcl::Memo* Memo1;
    vcl::Panel* pnlFolder;
    vcl::Label* lblFolderInfo;
    vcl::Label* lblFolder;
    vcl::WizardPage* pageFinish;
    vcl::Label* lblFinalWarning;
    vcl::ImageList* ImageList1;
    vcl::ImageList* ImageList2;

    // Start-up, leaving and tear-down.
    void FormCreate(vcl::Component* sender);
    void FormClose(vcl::Component* sender, vcl::CloseAction& action);
    void FormDestroy(vcl::Component* sender);
    void JvWizard1CancelButtonClick(vcl::Component* sender);

    // Pages and navigation.
    void radioGrpFastAdvancedSelectionClick(vcl::Component* sender);
    void pageFastAdvancedSelectionNextButtonClick(vcl::Component* sender, bool& stop);
    void pageSelectNextButtonClick(vcl::Component* sender, bool& stop);
    void CheckEnableNextBtnx(vcl::Component* sender);
    void chkLimitSearchClick(vcl::Component* sender);
    void btnPathClick(vcl::Component* sender);
    void pageResumeNextButtonClick(vcl::Component* sender, bool& stop);
    void pageResumeBackButtonClick(vcl::Component* sender, bool& stop);

    // The results page's search (app/ResultsSearch.h), started when the page is reached
    // forward.
    void pageResumeEnterPage(vcl::Component* sender, vcl::WizardPage* fromPage);
    void pageResumePage(vcl::Component* sender);

    // The removal (app/FinishRemoval.h).
    void JvWizard1FinishButtonClick(vcl::Component* sender);
    // Finish as the wizard runs it: the removal, with the wizard held still and the lists
    // fixed as confirmed until it ends.
    void FinishAlone(vcl::Component* sender);

    // The state the pages keep (read-only views for callers).
    bool AdvancedSearch() const { return FAdvancedSearch; }
    bool StopSearch() const { return FStopSearch; }
    int Lingua() const { return FLingua; }
    bool Is64BitSystem() const { return Fis64BitSystem; }
    const std::wstring& WindowsDirectory() const { return FWindowsDirectory; }
    const std::wstring& SystemPath() const { return FSystemPath; }
    const std::wstring& SystemPathX86() const { return FSystemPath_x86; }
    const std::wstring& ProgramFilesPath() const { return FProgramFilesPath; }
    const std::wstring& ProgramFilesPathX86() const { return FProgramFilesPath_x86; }
    const TStringList* FileFound() const { return FFileFound.get(); }
    const TStringList* UninstallFound() const { return FunistallFound.get(); }

private:
    void UpdateNextButton();
    int CountSelections();
    // What the results page's search reads from the form and shows on it.
    TResultsSearchView ResultsSearchView();
    // What Finish's removal reads from the form and does to it.
    TFinishRemovalView FinishRemovalView();

    std::unique_ptr<TResultsSearch> FResultsSearch;

    std::wstring FWindowsDirectory;
    std::unique_ptr<TStringList> FFileFound;
    std::unique_ptr<TStringList> FunistallFound;
    bool FAdvancedSearch = false;
    bool FStopSearch = false;
    int FLingua = 0;
    std::wstring FSystemPath;
    std::wstring FSystemPath_x86;
    std::wstring FProgramFilesPath;
    std::wstring FProgramFilesPath_x86;
    bool Fis64BitSystem = false;
};

// The application's main form, once created.
extern TKLCleanerWizard* KLCleanerWizard;

} // namespace kc
