#include "cleaner/RecordedRemoval.h"

#include <exception>
#include <utility>

#include "base/Utf.h"

#ifdef _WIN32
#include <windows.h>

#include "cleaner/FileBackup.h"
#include "cleaner/LeftAfterRemoval.h"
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

namespace {

std::wstring KindOf(TRemovalStep AStep)
{
    switch (AStep) {
    case TRemovalStep::UnregisterControl: return L"unregister";
    case TRemovalStep::DeleteFoundFile: return L"file";
    case TRemovalStep::DeleteKey: return L"key";
    case TRemovalStep::StartUninstaller: return L"uninstaller";
    }
    return L"file";
}

std::wstring ItemOf(const TRemovalAction& AAction)
{
    return AAction.Step == TRemovalStep::DeleteKey ? KeyDisplayName(AAction.Root, AAction.View, AAction.Target)
                                                   : AAction.Target;
}

} // namespace

std::wstring CurrentErrorText()
{
    try {
        throw;
    } catch (const std::exception& E) {
        // Never empty: an empty text would read as "no error".
        const std::wstring Text = Utf8ToWide(E.what());
        return Text.empty() ? std::wstring(L"?") : Text;
    } catch (...) {
        return L"?";
    }
}

std::optional<TReportEntry> ReportEntryOf(const TRemovalAction& AAction, const TActionOutcome& AOutcome,
    const std::optional<std::wstring>& ABackupFailure, const TErrorText& AErrorText)
{
    if (AOutcome.Result == TActionResult::Absent)
        return std::nullopt;
    TReportEntry Entry;
    Entry.Kind = KindOf(AAction.Step);
    Entry.Item = ItemOf(AAction);
    if (AOutcome.Result == TActionResult::Refused) {
        Entry.Action = TReportAction::Refused;
        Entry.Detail = AOutcome.Reason;
        return Entry;
    }
    if (AOutcome.Result == TActionResult::Scheduled) {
        Entry.Action = TReportAction::Scheduled;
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

std::wstring ExecuteReportedRemoval(
    const TRemovalPlan& APlan, TBackingUpRemovalSystem& ASystem, TRemovalReport& AReport, const TErrorText& AErrorText)
{
    std::wstring Error;
    try {
        ExecuteRemoval(APlan, ASystem, [&](const TRemovalAction& AAction, const TActionOutcome& AOutcome) {
            // The failure belongs to this action only when the action was a deletion.
            const std::optional<std::wstring> BackupFailure = ASystem.TakeBackupFailure();
            if (const auto Entry = ReportEntryOf(AAction, AOutcome, BackupFailure, AErrorText))
                AReport.Add(*Entry);
            else
                AReport.AddAbsent(KindOf(AAction.Step), ItemOf(AAction));
        });
    } catch (...) {
        Error = CurrentErrorText();
    }
    // The error's line and the summary, as far as the report can still take them (AddError
    // counts the run as stopped before it writes).
    try {
        if (!Error.empty())
            AReport.AddError(Error);
        AReport.Close();
    } catch (...) {
        if (Error.empty()) {
            Error = CurrentErrorText();
            try {
                AReport.AddError(Error);
            } catch (...) {
                // Counted; the line cannot be written.
            }
        }
    }
    return Error;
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

std::wstring MachineName()
{
    wchar_t Name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD Size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(Name, &Size) ? std::wstring(Name, Size) : std::wstring();
}

std::wstring UtcNow()
{
    SYSTEMTIME Now;
    GetSystemTime(&Now);
    return Iso8601Utc(Now.wYear, Now.wMonth, Now.wDay, Now.wHour, Now.wMinute, Now.wSecond);
}

TRecordedRemoval RunRecordedRemoval(
    const TRemovalPlan& APlan, TRemovalSystem& AInner, std::wstring_view AMode, const TSearchAfterRemoval& ASearchAfter)
{
    TRecordedRemoval Result;
    Result.Record.Mode = AMode;
    Result.Record.Machine = MachineName();
    Result.Record.Started = UtcNow();
    const auto NotRun = [&Result](std::wstring AError) {
        Result.Error = std::move(AError);
        Result.Record.Error = Result.Error;
        Result.Record.Finished = UtcNow();
        return Result;
    };
    const std::wstring Root = RemovalsRoot();
    if (Root.empty())
        return NotRun(L"%LOCALAPPDATA%");
    const TRemovalFolder Folder = CreateRemovalFolder(Root, CurrentLocalTime());
    if (!Folder.Error.empty())
        return NotRun(Folder.Error);
    Result.Folder = Folder.Path;
    Result.Report = Folder.Path + L"\\" + std::wstring(TRemovalReport::FileName);
    std::optional<TRemovalReport> Report;
    try {
        Report.emplace(std::filesystem::path(Result.Report));
    } catch (...) {
        return NotRun(Result.Report + L": " + CurrentErrorText());
    }
    Result.Ran = true;
    std::optional<TFolderRemovalBackup> Backup;
    try {
        Backup.emplace(Folder.Path);
    } catch (...) {
        // Nothing may be deleted without its backup.
        const std::wstring Error = CurrentErrorText();
        try {
            Report->AddError(Error);
            Report->Close();
        } catch (...) {
            // What the report holds is on disk.
        }
    }
    if (Backup) {
        TBackingUpRemovalSystem System(AInner, *Backup);
        Result.Error =
            ExecuteReportedRemoval(APlan, System, *Report, [](std::uint32_t ACode) { return SystemErrorText(ACode); });
    } else {
        Result.Error = Report->Error();
    }
    if (ASearchAfter && Result.Error.empty()) {
        try {
            Report->AddLeftAfterRemoval(ASearchAfter(ScheduledFiles(Report->Actions())));
        } catch (...) {
            Result.Error = CurrentErrorText();
            Report->AddError(Result.Error); // counted: the summary is written already
        }
    }
    Result.Counts = Report->Counts();
    Result.ExitCode = Report->ExitCode();
    if (!Result.Counts.Complete())
        Result.IncompleteMessage = Report->IncompleteMessage(Folder.Path);
    else if (Result.Counts.Scheduled > 0)
        Result.IncompleteMessage = Report->RestartMessage(Folder.Path);
    Result.Record.ExitCode = Result.ExitCode;
    Result.Record.Actions = Report->Actions();
    Result.Record.LeftAfterRemoval = Report->LeftAfterRemoval();
    Result.Record.Error = Result.Error;
    Result.Record.Finished = UtcNow();
    WriteJsonReport(std::filesystem::path(Folder.Path + L"\\" + std::wstring(JsonReportFileName)), Result.Record);
    return Result;
}

#endif

} // namespace kc::cleaner
