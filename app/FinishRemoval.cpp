// What is removed, and in which order, is the removal plan's (cleaner/RemovalPlan.h);
// carrying it out is the executor's (cleaner/RemovalExecutor.h), with every file and key
// backed up first and every outcome in the removal's report (cleaner/RecordedRemoval.h).
// Whatever cannot be removed stays and the next step runs; when anything failed or was
// refused, or was found again by the same search after the removal, one message after the
// removal gives the counts and the report's folder; when files held open go at the next
// restart, the message says that a restart completes the removal. What
// the removal executes, and what it refuses to, also goes to the removal's log. The program
// then ends with the exit code /S would give the same removal (RecordedRemovalExitCode);
// declined, it ends with 0, as nothing was changed.
#include "app/FinishRemoval.h"

#include <cstdint>

#include "app/FormatText.h"
#include "cleaner/CommandLine.h"
#include "cleaner/VersionInfo.h"
#include "i18n/Language.h"
#include "cleaner/RemovalExecutor.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RemovalPlan.h"
#include "cleaner/RemovalSystemWin32.h"
#include "cleaner/Unattended.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace kc {

using namespace vcl;

void RunFinishRemoval(const TFinishRemovalView& AView)
{
    if (MessageDlg(FormatText(tr(L"Sei veramente sicuro di voler rimuovere i componenti della suite %s?"), L"Kelto"),
            DialogType::Warning, mbYes | mbNo, 0) != mrYes) {
        AView.StopSearch();
        Application::Terminate();
        return;
    }
    AView.SetWaitingText(tr(L"Attendere mentre vengono effettuate le operazioni conclusive."));
    Application::ProcessMessages();

    cleaner::TRemovalChoice Choice;
    Choice.ReaderOldVersions = AView.ReaderOldVersions();
    Choice.WebComponents = AView.WebComponents();
    Choice.Is64BitSystem = AView.Is64BitSystem();
    std::uint16_t Build = 0;
    cleaner::GetBuildInfo(Choice.Major, Choice.Minor, Choice.Release, Build, false);
    const cleaner::TRemovalPlan Plan =
        cleaner::BuildRemovalPlan(AView.FoundFiles(), AView.FoundUninstallers(), Choice, cleaner::SameFileName);
    cleaner::TRecordedRemoval Removal;
    {
        cleaner::TWin32RemovalSystem System(AView.OwnerWindow(), [] { Application::ProcessMessages(); });
        const auto SearchAfter = [&](const std::vector<std::wstring>& AScheduled) {
            std::vector<std::wstring> Files, Uninstallers;
            if (AView.SearchAgain)
                AView.SearchAgain(Files, Uninstallers);
            return cleaner::LeftOnThisMachine(
                cleaner::BuildRemovalPlan(Files, Uninstallers, Choice, cleaner::SameFileName), AScheduled);
        };
        Removal = cleaner::RunRecordedRemoval(Plan, System, cleaner::modes::Wizard, SearchAfter);
    }
    // A clean removal ends as it always has; otherwise one message says what was left and
    // where the report is. Without its folder nothing was removed, and the message says why.
    if (!Removal.Ran)
        MessageDlg(Removal.Error, DialogType::Warning, mbOK, 0);
    else if (!Removal.IncompleteMessage.empty())
        MessageDlg(Removal.IncompleteMessage,
            Removal.ExitCode == cleaner::ExitRestartRequired ? DialogType::Information : DialogType::Warning, mbOK, 0);
    Application::SetExitCode(cleaner::RecordedRemovalExitCode(Removal));
    Application::Terminate();
}

} // namespace kc
