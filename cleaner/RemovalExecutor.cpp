#include "cleaner/RemovalExecutor.h"

namespace kc::cleaner {

namespace {

const TActionOutcome Done{TActionResult::Done};
const TActionOutcome Absent{TActionResult::Absent};

TActionOutcome Failed(std::uint32_t AError, std::wstring AReason = {})
{
    return {TActionResult::Failed, AError, std::move(AReason)};
}

// The control is unregistered in a process of its own unless it may not be executed.
TActionOutcome UnregisterControl(const std::wstring& APath, TRemovalSystem& ASystem)
{
    if (std::wstring Reason = ASystem.RefusalReason(APath); !Reason.empty()) {
        ASystem.Log(TRemovalLogLevel::Warn, L"Refused to load " + APath + L" for its unregistration: " + Reason);
        return {TActionResult::Refused, 0, std::move(Reason)};
    }
    const TUnregisterOutcome Outcome = ASystem.UnregisterServer(APath);
    const std::wstring Line = L"Unregistration of " + APath + L": " + Outcome.Text();
    switch (Outcome.Result) {
    case TUnregisterResult::Unregistered: ASystem.Log(TRemovalLogLevel::Info, Line); return Done;
    // What took the helper process down, or kept it from running, is an error of the
    // removal; a control that declines or does not fit is only worth a warning.
    case TUnregisterResult::Crashed:
    case TUnregisterResult::TimedOut:
    case TUnregisterResult::NotStarted: ASystem.Log(TRemovalLogLevel::Error, Line); break;
    case TUnregisterResult::Failed:
    case TUnregisterResult::NotLoadable:
    case TUnregisterResult::NoEntryPoint: ASystem.Log(TRemovalLogLevel::Warn, Line); break;
    }
    const bool HasCode = Outcome.Result == TUnregisterResult::Failed || Outcome.Result == TUnregisterResult::Crashed ||
        Outcome.Result == TUnregisterResult::NotStarted;
    return Failed(HasCode ? Outcome.Code : 0, Outcome.Text());
}

TActionOutcome StartUninstaller(const TRemovalAction& AAction, TRemovalSystem& ASystem)
{
    const std::wstring& Path = AAction.Target;
    if (std::wstring Reason = ASystem.RefusalReason(Path); !Reason.empty()) {
        ASystem.Log(TRemovalLogLevel::Warn, L"Refused to start the uninstaller " + Path + L": " + Reason);
        return {TActionResult::Refused, 0, std::move(Reason)};
    }
    const std::wstring Command = Path + L" " + AAction.Parameters;
    if (const std::uint32_t Error = ASystem.StartUninstaller(Path, AAction.Parameters); Error != 0) {
        ASystem.Log(TRemovalLogLevel::Warn,
            L"Could not start the uninstaller " + Command + L" (error " + std::to_wstring(Error) + L")");
        return Failed(Error);
    }
    ASystem.Log(TRemovalLogLevel::Info, L"Started the uninstaller " + Command);
    return Done;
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
        return Error == 0 ? Done : Failed(Error);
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
