#include "cleaner/RemovalExecutor.h"

namespace kc::cleaner {

namespace {

const TActionOutcome Done{TActionResult::Done};
const TActionOutcome Absent{TActionResult::Absent};

TActionOutcome Failed(std::uint32_t AError, std::wstring AReason = {})
{
    return {TActionResult::Failed, AError, std::move(AReason)};
}

TActionOutcome Refused(TRefusal ARefusal)
{
    return {TActionResult::Refused, 0, std::move(ARefusal.Detail), std::nullopt, ARefusal.Kind};
}

// The control is unregistered in a process of its own unless it may not be executed.
TActionOutcome UnregisterControl(const std::wstring& APath, TRemovalSystem& ASystem)
{
    if (TRefusal Refusal = ASystem.RefusalReason(APath); Refusal.Refused()) {
        ASystem.Log(
            TRemovalLogLevel::Warn, L"Refused to load " + APath + L" for its unregistration: " + Refusal.Detail);
        return Refused(std::move(Refusal));
    }
    const TUnregisterOutcome Outcome = ASystem.UnregisterServer(APath);
    if (Outcome.Result == TUnregisterResult::Refused) {
        // The child's own check, just before the load, found what the one above did not.
        ASystem.Log(
            TRemovalLogLevel::Warn, L"Refused to load " + APath + L" for its unregistration: " + Outcome.Text());
        return Refused({TRefusalKind::Untrusted, Outcome.Text()});
    }
    const std::wstring Line = L"Unregistration of " + APath + L": " + Outcome.Text();
    switch (Outcome.Result) {
    case TUnregisterResult::Unregistered: ASystem.Log(TRemovalLogLevel::Info, Line); return Done;
    // What took the helper process down, or kept it from running, is an error of the
    // removal; a control that declines or does not fit is only worth a warning.
    case TUnregisterResult::Crashed:
    case TUnregisterResult::TimedOut:
    case TUnregisterResult::NotStarted:
    case TUnregisterResult::NoExitCode: ASystem.Log(TRemovalLogLevel::Error, Line); break;
    case TUnregisterResult::Refused: break;
    case TUnregisterResult::Failed:
    case TUnregisterResult::NotLoadable:
    case TUnregisterResult::NoEntryPoint: ASystem.Log(TRemovalLogLevel::Warn, Line); break;
    }
    const bool HasCode = Outcome.Result == TUnregisterResult::Failed || Outcome.Result == TUnregisterResult::Crashed ||
        Outcome.Result == TUnregisterResult::NotStarted || Outcome.Result == TUnregisterResult::NoExitCode;
    return Failed(HasCode ? Outcome.Code : 0, Outcome.Text());
}

TActionOutcome StartUninstaller(const TRemovalAction& AAction, TRemovalSystem& ASystem)
{
    const std::wstring& Path = AAction.Target;
    if (TRefusal Refusal = ASystem.RefusalReason(Path); Refusal.Refused()) {
        ASystem.Log(TRemovalLogLevel::Warn, L"Refused to start the uninstaller " + Path + L": " + Refusal.Detail);
        return Refused(std::move(Refusal));
    }
    const std::wstring Command = Path + L" " + AAction.Parameters;
    const TUninstallerRun Run = ASystem.RunUninstaller(Path, AAction.Parameters);
    if (!Run.Refusal.empty()) {
        // The file opened to start it failed the checks the path passed above.
        ASystem.Log(TRemovalLogLevel::Warn, L"Refused to start the uninstaller " + Path + L": " + Run.Refusal);
        return Refused({TRefusalKind::Untrusted, Run.Refusal});
    }
    if (Run.StartError != 0) {
        ASystem.Log(TRemovalLogLevel::Warn,
            L"Could not start the uninstaller " + Command + L" (error " + std::to_wstring(Run.StartError) + L")");
        return Failed(Run.StartError);
    }
    const std::wstring Limit = std::to_wstring(Run.LimitMs) + L" ms";
    if (Run.TimedOut) {
        std::wstring Reason = L"did not end within " + Limit + L" and was ended";
        ASystem.Log(TRemovalLogLevel::Error, L"The uninstaller " + Command + L" " + Reason);
        return Failed(0, std::move(Reason));
    }
    if (Run.ExitCodeError != 0) {
        std::wstring Reason = L"its exit code cannot be read (error " + std::to_wstring(Run.ExitCodeError) + L")";
        ASystem.Log(TRemovalLogLevel::Error, L"The uninstaller " + Command + L" ended, but " + Reason);
        return Failed(0, std::move(Reason));
    }
    const std::wstring Code = L"exit code " + std::to_wstring(Run.ExitCode);
    if (Run.LeftoversEnded) {
        std::wstring Reason = Code + L"; processes it started were still running after " + Limit + L" and were ended";
        ASystem.Log(TRemovalLogLevel::Error, L"The uninstaller " + Command + L" ended with " + Reason);
        return {TActionResult::Failed, 0, std::move(Reason), Run.ExitCode};
    }
    if (Run.ExitCode != 0) {
        ASystem.Log(TRemovalLogLevel::Warn, L"The uninstaller " + Command + L" ended with " + Code);
        return {TActionResult::Failed, 0, Code, Run.ExitCode};
    }
    ASystem.Log(TRemovalLogLevel::Info, L"The uninstaller " + Command + L" ended with " + Code);
    return {TActionResult::Done, 0, {}, Run.ExitCode};
}

// A found file that could not be deleted because it is held open goes at the next restart,
// when it passes the guards of a file to execute: the machine deletes it then as it finds
// it, so it must be the file the search found and one only trusted accounts can change.
TActionOutcome DeleteAtRestart(const std::wstring& APath, std::uint32_t AError, TRemovalSystem& ASystem)
{
    if (const TRefusal Refusal = ASystem.RefusalReason(APath); Refusal.Refused()) {
        ASystem.Log(TRemovalLogLevel::Warn, L"Refused to delete " + APath + L" at the next restart: " + Refusal.Detail);
        return Failed(AError);
    }
    std::wstring Holders = ASystem.FileHolders(APath);
    if (const std::uint32_t Error = ASystem.DeleteAtRestart(APath); Error != 0) {
        ASystem.Log(TRemovalLogLevel::Warn,
            L"Could not leave the deletion of " + APath + L" to the next restart (error " + std::to_wstring(Error) +
                L")");
        return Failed(AError);
    }
    ASystem.Log(TRemovalLogLevel::Info,
        L"Deletion of " + APath + L" left to the next restart" + (Holders.empty() ? L"" : L"; held by " + Holders));
    return {TActionResult::Scheduled, AError, std::move(Holders)};
}

TActionOutcome Execute(const TRemovalAction& AAction, TRemovalSystem& ASystem)
{
    switch (AAction.Step) {
    case TRemovalStep::UnregisterControl: {
        if (!ASystem.FileExists(AAction.Target))
            return Absent;
        TActionOutcome Outcome = UnregisterControl(AAction.Target, ASystem);
        ASystem.ProcessMessages();
        return Outcome;
    }
    case TRemovalStep::DeleteFoundFile: {
        if (!ASystem.FileExists(AAction.Target))
            return Absent;
        const std::uint32_t Error = ASystem.DeleteFoundFile(AAction.Target);
        ASystem.ProcessMessages();
        if (std::optional<std::wstring> Refusal = ASystem.TakeDeletionRefusal()) {
            ASystem.Log(TRemovalLogLevel::Warn, L"Refused to delete " + AAction.Target + L": " + *Refusal);
            // The deletion checks only that the path still leads to the file the search
            // found, as itself: what refuses it is a change since the search.
            return Refused({TRefusalKind::Changed, std::move(*Refusal)});
        }
        if (Error == 0)
            return Done;
        return ASystem.HeldOpen(AAction.Target, Error) ? DeleteAtRestart(AAction.Target, Error, ASystem)
                                                       : Failed(Error);
    }
    case TRemovalStep::DeleteKey: {
        const TKeyDeletion Deletion = ASystem.DeleteKey(AAction.Target, AAction.Root, AAction.View);
        switch (Deletion.Result) {
        case TKeyDeletionResult::Deleted: return Done;
        case TKeyDeletionResult::Absent: return Absent;
        case TKeyDeletionResult::Failed: break;
        }
        return Failed(Deletion.Error);
    }
    case TRemovalStep::StartUninstaller:
        if (!ASystem.FileExists(AAction.Target))
            return Absent;
        return StartUninstaller(AAction, ASystem);
    case TRemovalStep::ProfileNotLoaded:
        ASystem.Log(TRemovalLogLevel::Warn, L"User profile " + AAction.Target + L" not cleaned: " + AAction.Parameters);
        return Failed(0, AAction.Parameters);
    }
    return Failed(0, L"unknown step");
}

} // namespace

void ExecuteRemoval(const TRemovalPlan& APlan, TRemovalSystem& ASystem, const TRemovalObserver& AObserver)
{
    for (const TRemovalAction& Action : APlan.Actions) {
        const TActionOutcome Outcome = Execute(Action, ASystem);
        if (AObserver)
            AObserver(Action, Outcome);
    }
}

} // namespace kc::cleaner
