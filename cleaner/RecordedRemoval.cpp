#include "cleaner/RecordedRemoval.h"

#include <exception>
#include <utility>

#include "base/Utf.h"

#ifdef _WIN32
#include "cleaner/FileBackup.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RemovalFolder.h"
#endif

using namespace kclog;

namespace kc::cleaner {

std::uint32_t TBackingUpRemovalSystem::DeleteFoundFile(const std::wstring& APath)
{
    FBackupFailure.reset();
    if (std::wstring Error = FBackup.BackUpFile(APath); !Error.empty()) {
        FBackupFailure = std::move(Error);
        return BackupFailedCode;
    }
    return FInner.DeleteFoundFile(APath);
}

TKeyDeletion TBackingUpRemovalSystem::DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    FBackupFailure.reset();
    if (std::wstring Error = FBackup.BackUpKey(AKey, ARoot, AView); !Error.empty()) {
        FBackupFailure = std::move(Error);
        return {TKeyDeletionResult::Failed, BackupFailedCode};
    }
    return FInner.DeleteKey(AKey, ARoot, AView);
}

std::optional<std::wstring> TBackingUpRemovalSystem::TakeBackupFailure()
{
    return std::exchange(FBackupFailure, std::nullopt);
}

std::optional<TReportEntry> ReportEntryOf(const TRemovalAction& AAction, const TActionOutcome& AOutcome,
    const std::optional<std::wstring>& ABackupFailure, const TErrorText& AErrorText)
{
    if (AOutcome.Result == TActionResult::Absent)
        return std::nullopt;
    TReportEntry Entry;
    Entry.Item = AAction.Step == TRemovalStep::DeleteKey ? KeyDisplayName(AAction.Root, AAction.View, AAction.Target)
                                                         : AAction.Target;
    if (AOutcome.Result == TActionResult::Refused) {
        Entry.Action = TReportAction::Refused;
        Entry.Detail = AOutcome.Reason;
        return Entry;
    }
    const bool Done = AOutcome.Result == TActionResult::Done;
    if (!Done && ABackupFailure) {
        Entry.Action = TReportAction::BackupFailed;
        Entry.Detail = *ABackupFailure;
        return Entry;
    }
    switch (AAction.Step) {
    case TRemovalStep::UnregisterControl:
        Entry.Action = Done ? TReportAction::Unregistered : TReportAction::UnregisterFailed;
        // What the unregistration returned or crashed with, in words.
        if (!Done)
            Entry.Detail = AOutcome.Reason;
        return Entry;
    case TRemovalStep::DeleteFoundFile:
        Entry.Action = Done ? TReportAction::Deleted : TReportAction::DeleteFailed;
        break;
    case TRemovalStep::DeleteKey:
        Entry.Action = Done ? TReportAction::KeyDeleted : TReportAction::KeyDeleteFailed;
        break;
    case TRemovalStep::StartUninstaller:
        Entry.Action = Done ? TReportAction::UninstallerStarted : TReportAction::UninstallerFailed;
        if (Done)
            Entry.ExitCode = AOutcome.ExitCode;
        break;
    }
    if (!Done)
        Entry.Detail = AOutcome.Error != 0 && AErrorText ? AErrorText(AOutcome.Error) : AOutcome.Reason;
    return Entry;
}

void ExecuteReportedRemoval(
    const TRemovalPlan& APlan, TBackingUpRemovalSystem& ASystem, TRemovalReport& AReport, const TErrorText& AErrorText)
{
    ExecuteRemoval(APlan, ASystem, [&](const TRemovalAction& AAction, const TActionOutcome& AOutcome) {
        // The failure belongs to this action only when the action was a deletion.
        const std::optional<std::wstring> BackupFailure = ASystem.TakeBackupFailure();
        if (const auto Entry = ReportEntryOf(AAction, AOutcome, BackupFailure, AErrorText))
            AReport.Add(*Entry);
    });
    AReport.Close();
}

#ifdef _WIN32

struct TFolderRemovalBackup::TKeys {
    TRegistryBackup Backup;
};

TFolderRemovalBackup::TFolderRemovalBackup(std::wstring AFolder)
    : FFolder(std::move(AFolder))
    , FKeys(std::make_unique<TKeys>(TKeys{TRegistryBackup(FFolder + L"\\" + std::wstring(RegistryBackupFileName))}))
{
}

TFolderRemovalBackup::~TFolderRemovalBackup() = default;

std::wstring TFolderRemovalBackup::BackUpFile(const std::wstring& APath)
{
    TFileBackupOutcome Outcome = cleaner::BackUpFile(FFolder, APath);
    if (Outcome.Saved)
        return {};
    return Outcome.Error.empty() ? std::wstring(L"?") : Outcome.Error;
}

std::wstring TFolderRemovalBackup::BackUpKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    TKeyExportResult Result = FKeys->Backup.Add(AKey, ARoot, AView);
    if (Result.Result != TKeyExport::Failed)
        return {};
    return Result.Error.empty() ? std::wstring(L"?") : Result.Error;
}

TRecordedRemoval RunRecordedRemoval(const TRemovalPlan& APlan, TRemovalSystem& AInner)
{
    TRecordedRemoval Result;
    const std::wstring Root = RemovalsRoot();
    if (Root.empty()) {
        Result.Error = L"%LOCALAPPDATA%";
        return Result;
    }
    const TRemovalFolder Folder = CreateRemovalFolder(Root, CurrentLocalTime());
    if (!Folder.Error.empty()) {
        Result.Error = Folder.Error;
        return Result;
    }
    Result.Folder = Folder.Path;
    Result.Report = Folder.Path + L"\\" + std::wstring(TRemovalReport::FileName);
    std::optional<TRemovalReport> Report;
    try {
        Report.emplace(std::filesystem::path(Result.Report));
    } catch (const std::exception& E) {
        Result.Error = Result.Report + L": " + Utf8ToWide(E.what());
        return Result;
    }
    Result.Ran = true;
    TFolderRemovalBackup Backup(Folder.Path);
    TBackingUpRemovalSystem System(AInner, Backup);
    ExecuteReportedRemoval(APlan, System, *Report, [](std::uint32_t ACode) { return SystemErrorText(ACode); });
    Result.Counts = Report->Counts();
    Result.ExitCode = Report->ExitCode();
    if (!Result.Counts.Complete())
        Result.IncompleteMessage = Report->IncompleteMessage(Folder.Path);
    return Result;
}

#endif

} // namespace kc::cleaner
