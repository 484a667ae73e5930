/*
 * Runs a removal that backs up before it deletes and records everything it does.
 * TBackingUpRemovalSystem wraps another removal system: before each deletion or unregistration it
 * saves the file or keys through TFolderRemovalBackup, which writes the copies and a registry
 * export into the removal folder and names each in a manifest. ReportEntryOf turns each action's
 * outcome into a report line, and ExecuteReportedRemoval drives the plan and closes the report
 * even when an action throws. RunRecordedRemoval ties these together: it creates the folder and
 * report, runs the removal, optionally searches again and writes report.json from the report's
 * final state.
 */
#include "cleaner/RecordedRemoval.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/Exceptions.h"
#include "base/Utf.h"
#include "cleaner/CommandLine.h"

#ifdef _WIN32
#include <windows.h>

#include "cleaner/FileBackup.h"
#include "cleaner/LeftAfterRemoval.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalManifest.h"
#include "cleaner/UserClassHives.h"
#include "platform/win32/Handles.h"
#endif

using namespace kclog;

namespace kc::cleaner {

std::uint32_t TBackingUpRemovalSystem::DeleteFoundFile(const std::wstring& APath)
{
    // Clearing first keeps a failure left by an earlier action from being attached to this one.
    FBackupFailure.reset();
    // The inner system calls back with the file it opened, or null; returning BackupFailedCode
    // hands the backup failure back to it, and the text stays here for the report.
    return FInner.DeleteFoundFileSaved(APath, [&](void* AOpenedFile) -> std::uint32_t {
        std::wstring Error = AOpenedFile ? FBackup.BackUpOpenedFile(APath, AOpenedFile) : FBackup.BackUpFile(APath);
        if (Error.empty())
            return 0;
        FBackupFailure = std::move(Error);
        return BackupFailedCode;
    });
}

TKeyDeletion TBackingUpRemovalSystem::DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    FBackupFailure.reset();
    // The key is saved before the inner deletion; when saving fails, the inner deletion is never
    // called.
    if (std::wstring Error = FBackup.BackUpKey(AKey, ARoot, AView); !Error.empty()) {
        FBackupFailure = std::move(Error);
        return {TKeyDeletionResult::Failed, BackupFailedCode};
    }
    return FInner.DeleteKey(AKey, ARoot, AView);
}

TUnregisterOutcome TBackingUpRemovalSystem::UnregisterServer(const std::wstring& APath)
{
    FBackupFailure.reset();
    std::vector<TRemovalAction> Failed;
    std::wstring Failure;
    // Every key the unregistration could remove is saved first. Only those that failed stay in
    // FEarlyKeys, so a later call retries them alone and does not export the saved ones again.
    for (const TRemovalAction& Key : FEarlyKeys) {
        if (std::wstring Error = FBackup.BackUpKey(Key.Target, Key.Root, Key.View); !Error.empty()) {
            // Only the first failure's text is kept, prefixed with the key's display name.
            if (Failure.empty())
                Failure = KeyDisplayName(Key.Root, Key.View, Key.Target) + L": " + Error;
            Failed.push_back(Key);
        }
    }
    FEarlyKeys = std::move(Failed);
    if (!Failure.empty()) {
        // What the unregistration would delete could not all be saved: it does not run.
        FBackupFailure = std::move(Failure);
        return {TUnregisterResult::NotStarted, BackupFailedCode};
    }
    return FInner.UnregisterServer(APath);
}

void TBackingUpRemovalSystem::BackUpKeysBeforeUnregistration(const TRemovalPlan& APlan)
{
    // The list is rebuilt on each call; a plan without an UnregisterControl action leaves it
    // empty, so UnregisterServer saves nothing beforehand.
    FEarlyKeys.clear();
    const bool HasControl = std::any_of(APlan.Actions.begin(), APlan.Actions.end(),
        [](const TRemovalAction& AAction) { return AAction.Step == TRemovalStep::UnregisterControl; });
    if (!HasControl)
        return;
    for (const TRemovalAction& Action : APlan.Actions)
        if (Action.Step == TRemovalStep::DeleteKey)
            FEarlyKeys.push_back(Action);
}

std::optional<std::wstring> TBackingUpRemovalSystem::TakeBackupFailure()
{
    // Hands the failure over and clears it, so each failure is read once.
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
    case TRemovalStep::ProfileNotLoaded: return L"profile";
    }
    // Reached only for a value outside the enumeration.
    return L"file";
}

std::wstring ItemOf(const TRemovalAction& AAction)
{
    // Keys are named as the text report names them; every other step uses its target as it is.
    return AAction.Step == TRemovalStep::DeleteKey ? KeyDisplayName(AAction.Root, AAction.View, AAction.Target)
                                                   : AAction.Target;
}

} // namespace

// Must be called inside a catch handler: the bare throw rethrows the exception in flight so its
// type can be tested. The UTF-8 message is widened.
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
    // Absent yields no entry; the caller records it through AddAbsent instead.
    if (AOutcome.Result == TActionResult::Absent)
        return std::nullopt;
    TReportEntry Entry;
    Entry.Kind = KindOf(AAction.Step);
    Entry.Item = ItemOf(AAction);
    if (AOutcome.Result == TActionResult::Refused) {
        Entry.Action = TReportAction::Refused;
        Entry.Detail = RefusalReportText(AOutcome.Refusal, AOutcome.Reason);
        return Entry;
    }
    if (AOutcome.Result == TActionResult::Scheduled) {
        Entry.Action = TReportAction::Scheduled;
        Entry.Detail = AOutcome.Reason;
        return Entry;
    }
    const bool Done = AOutcome.Result == TActionResult::Done;
    // A failed step with a pending backup failure is reported as a backup failure, with the
    // backup's text in place of any system error.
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
    case TRemovalStep::ProfileNotLoaded: Entry.Action = TReportAction::ProfileNotCleaned; break;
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
        // ExecuteRemoval calls this once per action, in turn, so the backup failure taken here is
        // the one set by that action.
        ExecuteRemoval(APlan, ASystem, [&](const TRemovalAction& AAction, const TActionOutcome& AOutcome) {
            // The failure belongs to this action only when the action was a deletion.
            const std::optional<std::wstring> BackupFailure = ASystem.TakeBackupFailure();
            if (const auto Entry = ReportEntryOf(AAction, AOutcome, BackupFailure, AErrorText))
                AReport.Add(*Entry);
            else
                AReport.AddAbsent(KindOf(AAction.Step), ItemOf(AAction));
        });
    } catch (...) {
        // An exception stops the remaining actions; its text becomes the run's error.
        Error = CurrentErrorText();
    }
    // The error's line and the summary, as far as the report can still take them (AddError
    // counts the run as stopped before it writes).
    try {
        // The report is closed on both paths, so its summary is written after a thrown action too.
        if (!Error.empty())
            AReport.AddError(Error);
        AReport.Close();
    } catch (...) {
        // If closing throws after a removal that had no error, that becomes the error; an earlier
        // error is kept as the one returned.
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

// Keeps the registry export and the open manifest together; the backup holds it through FKeys.
struct TFolderRemovalBackup::TKeys {
    TRegistryBackup Backup;
    kclog::win32::UniqueFileHandle Manifest;

    // Appends to manifest.txt and flushes it: empty, or why it could not.
    std::wstring Record(const std::string& ALine)
    {
        DWORD Written = 0;
        // A short write counts as a failure, and the flush after each line puts the line on disk
        // before the deletion it allows.
        if (!WriteFile(Manifest.get(), ALine.data(), static_cast<DWORD>(ALine.size()), &Written, nullptr) ||
            Written != ALine.size() || !FlushFileBuffers(Manifest.get())) {
            const DWORD Error = GetLastError();
            // With no code set, ERROR_WRITE_FAULT is used so the text always names a cause.
            return std::wstring(ManifestFileName) + L": " + SystemErrorText(Error ? Error : ERROR_WRITE_FAULT);
        }
        return {};
    }
};

// CREATE_NEW fails when a manifest is already there, so an existing one is never overwritten. A
// failed open or header write throws, and RunRecordedRemoval then deletes nothing.
TFolderRemovalBackup::TFolderRemovalBackup(std::wstring AFolder)
    : FFolder(std::move(AFolder))
    , FKeys(std::make_unique<TKeys>(TKeys{TRegistryBackup(FFolder + L"\\" + std::wstring(RegistryBackupFileName)),
          kclog::win32::UniqueFileHandle(CreateFileW((FFolder + L"\\" + std::wstring(ManifestFileName)).c_str(),
              GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))}))
{
    if (!FKeys->Manifest)
        throw Exception(WideToUtf8(std::wstring(ManifestFileName) + L": " + SystemErrorText(GetLastError())));
    if (const std::wstring Error = FKeys->Record(ManifestHeader()); !Error.empty())
        throw Exception(WideToUtf8(Error));
}

TFolderRemovalBackup::~TFolderRemovalBackup() = default;

std::wstring TFolderRemovalBackup::BackUpFile(const std::wstring& APath)
{
    // The qualified name calls the free function, not this member; an empty error becomes "?", so
    // a failure is never read as success.
    TFileBackupOutcome Outcome = cleaner::BackUpFile(FFolder, APath);
    if (!Outcome.Saved)
        return Outcome.Error.empty() ? std::wstring(L"?") : Outcome.Error;
    // The file is deleted only once the manifest names its copy.
    return FKeys->Record(ManifestLine(TManifestFile{Outcome.Relative, APath, Outcome.Size, Outcome.Sha256}));
}

std::wstring TFolderRemovalBackup::BackUpOpenedFile(const std::wstring& APath, void* AOpenedFile)
{
    TFileBackupOutcome Outcome = cleaner::BackUpOpenedFile(FFolder, APath, AOpenedFile);
    if (!Outcome.Saved)
        return Outcome.Error.empty() ? std::wstring(L"?") : Outcome.Error;
    // The file is deleted only once the manifest names its copy.
    return FKeys->Record(ManifestLine(TManifestFile{Outcome.Relative, APath, Outcome.Size, Outcome.Sha256}));
}

std::wstring TFolderRemovalBackup::BackUpKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    // The export's size before and after shows whether Add wrote anything; a key that did not grow
    // it gets no manifest line, and one that did is recorded with the new total size and digest.
    const std::uint64_t Before = FKeys->Backup.Size();
    TKeyExportResult Result = FKeys->Backup.Add(AKey, ARoot, AView);
    if (Result.Result == TKeyExport::Failed)
        return Result.Error.empty() ? std::wstring(L"?") : Result.Error;
    if (FKeys->Backup.Size() == Before)
        return {}; // nothing new in keys.reg
    return FKeys->Record(ManifestLine(TManifestKeys{FKeys->Backup.Size(), FKeys->Backup.Digest()}));
}

std::wstring MachineName()
{
    wchar_t Name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD Size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success Size holds the name's length without its null; on failure the name is empty.
    return GetComputerNameW(Name, &Size) ? std::wstring(Name, Size) : std::wstring();
}

std::wstring UtcNow()
{
    SYSTEMTIME Now;
    GetSystemTime(&Now);
    // GetSystemTime gives UTC, which matches the Z suffix.
    return Iso8601Utc(Now.wYear, Now.wMonth, Now.wDay, Now.wHour, Now.wMinute, Now.wSecond);
}

int RecordedRemovalExitCode(const TRecordedRemoval& ARemoval)
{
    // A run that never started its removal reports ExitSomethingLeft, whatever ExitCode holds.
    return ARemoval.Ran ? ARemoval.ExitCode : ExitSomethingLeft;
}

TRecordedRemoval RunRecordedRemoval(
    const TRemovalPlan& APlan, TRemovalSystem& AInner, std::wstring_view AMode, const TSearchAfterRemoval& ASearchAfter)
{
    TRecordedRemoval Result;
    Result.Record.Mode = AMode;
    Result.Record.Machine = MachineName();
    Result.Record.Started = UtcNow();
    // Used for each failure before the removal starts: the error goes into both the result and the
    // record, Ran stays false and no report.json is written.
    const auto NotRun = [&Result](std::wstring AError) {
        Result.Error = std::move(AError);
        Result.Record.Error = Result.Error;
        Result.Record.Finished = UtcNow();
        return Result;
    };
    const std::wstring Root = RemovalsRoot();
    // An empty root is reported by the variable's name.
    if (Root.empty())
        return NotRun(L"%ProgramData%");
    const TRemovalFolder Folder = CreateRemovalFolder(Root, CurrentLocalTime());
    if (!Folder.Error.empty())
        return NotRun(Folder.Error);
    Result.Folder = Folder.Path;
    Result.Report = Folder.Path + L"\\" + std::wstring(TRemovalReport::FileName);
    std::optional<TRemovalReport> Report;
    try {
        // Creating the report may throw; then nothing else is done and nothing is deleted.
        Report.emplace(std::filesystem::path(Result.Report));
    } catch (...) {
        return NotRun(Result.Report + L": " + CurrentErrorText());
    }
    // From here on the run counts as started and report.json is written at the end.
    Result.Ran = true;
    std::optional<TFolderRemovalBackup> Backup;
    try {
        // Without a backup the removal does not run: the error goes into the report, which is
        // closed, and the report's error becomes the result's.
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
    // Every profile's classes: the hives of the profiles nobody is logged on to stay loaded
    // through the removal, its backup and the search after it.
    const TUserClassHives Hives(TUserClassHives::TMode::LoadProfiles);
    TRemovalPlan Plan = APlan;
    // The plan is copied so the caller's stays unchanged; the classes keys of every profile found
    // in the hives are added to the copy.
    AddEveryClassesKey(Plan, Hives.Places(), Is64BitWindows());
    if (Backup) {
        TBackingUpRemovalSystem System(AInner, *Backup);
        System.BackUpKeysBeforeUnregistration(Plan);
        Result.Error =
            ExecuteReportedRemoval(Plan, System, *Report, [](std::uint32_t ACode) { return SystemErrorText(ACode); });
    } else {
        Result.Error = Report->Error();
    }
    // The search after runs only when the removal ended without error; it is given the scheduled
    // files so they are not counted as left.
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
    // An incomplete run gets the incomplete message; a complete one with files left to the restart
    // gets the restart message instead.
    if (!Result.Counts.Complete())
        Result.IncompleteMessage = Report->IncompleteMessage(Folder.Path);
    else if (Result.Counts.Scheduled > 0)
        Result.IncompleteMessage = Report->RestartMessage(Folder.Path);
    Result.Record.ExitCode = Result.ExitCode;
    Result.Record.Actions = Report->Actions();
    Result.Record.LeftAfterRemoval = Report->LeftAfterRemoval();
    Result.Record.Error = Result.Error;
    Result.Record.Finished = UtcNow();
    // The write's result is not checked, so the exit code and error do not depend on report.json.
    WriteJsonReport(std::filesystem::path(Folder.Path + L"\\" + std::wstring(JsonReportFileName)), Result.Record);
    return Result;
}

#endif

} // namespace kc::cleaner
