// A removal that can be undone and says what it did: every file and key is backed up
// before it is deleted, and every action's outcome becomes a line of report.txt. The
// wizard's Finish and the unattended run (/S) both run their plan through here.
//
// The backing up is a decorator of the removal's operating system: the executor
// (RemovalExecutor.h) stays as it is, and an item whose backup fails is not deleted. The
// report's lines come from the executor's observer. Both are portable; the backup into a
// removal folder and the whole run are Windows only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleaner/RemovalExecutor.h"
#include "cleaner/RemovalReport.h"

namespace kc::cleaner {

// Where the copies of what a removal deletes go.
class TRemovalBackup {
public:
    virtual ~TRemovalBackup() = default;
    // Saves a copy of the file about to be deleted: empty, or why it could not.
    virtual std::wstring BackUpFile(const std::wstring& APath) = 0;
    // The same, read from AOpenedFile, the file as the removal opened it for its deletion (a
    // Windows file handle); by default from the path.
    virtual std::wstring BackUpOpenedFile(const std::wstring& APath, void* /*AOpenedFile*/)
    {
        return BackUpFile(APath);
    }
    // Saves the key with everything below it, when it exists: empty (also for a key that
    // is not there), or why it could not.
    virtual std::wstring BackUpKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) = 0;
};

// What DeleteFoundFile and DeleteKey of a backing-up system return for an item left in
// place because its backup failed (a code with the customer bit, never a system error).
inline constexpr std::uint32_t BackupFailedCode = 0x20000001u;

// The removal's operating system with a backup before every deletion: a found file is
// copied (from the file the inner system opened for its deletion, where it opens one) and
// a key exported before the inner system deletes it; when that fails the item
// is not deleted, BackupFailedCode is returned and the failure is kept for the observer
// (TakeBackupFailure). Everything else goes to the inner system as it is.
class TBackingUpRemovalSystem : public TRemovalSystem {
public:
    TBackingUpRemovalSystem(TRemovalSystem& AInner, TRemovalBackup& ABackup)
        : FInner(AInner)
        , FBackup(ABackup)
    {
    }

    bool FileExists(const std::wstring& APath) override { return FInner.FileExists(APath); }
    TRefusal RefusalReason(const std::wstring& APath) override { return FInner.RefusalReason(APath); }
    // Backs up the keys given to BackUpKeysBeforeUnregistration first (those not yet saved);
    // when one of them cannot be saved the control is not unregistered, the outcome is
    // NotStarted with BackupFailedCode and the failure is kept for the observer.
    TUnregisterOutcome UnregisterServer(const std::wstring& APath) override;
    std::uint32_t DeleteFoundFile(const std::wstring& APath) override;
    // The copy made before the failed deletion stays: the file goes at the next restart.
    bool HeldOpen(const std::wstring& APath, std::uint32_t AError) override { return FInner.HeldOpen(APath, AError); }
    std::uint32_t DeleteAtRestart(const std::wstring& APath) override { return FInner.DeleteAtRestart(APath); }
    std::wstring FileHolders(const std::wstring& APath) override { return FInner.FileHolders(APath); }
    std::optional<std::wstring> TakeDeletionRefusal() override { return FInner.TakeDeletionRefusal(); }
    TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) override;
    TUninstallerRun RunUninstaller(const std::wstring& APath, const std::wstring& AParameters) override
    {
        return FInner.RunUninstaller(APath, AParameters);
    }
    void ProcessMessages() override { FInner.ProcessMessages(); }
    void Log(TRemovalLogLevel ALevel, const std::wstring& AText) override { FInner.Log(ALevel, AText); }

    // Why the last deletion was not attempted, once; nothing when its backup succeeded.
    std::optional<std::wstring> TakeBackupFailure();

    // A control's own unregistration deletes registry keys of its own accord, before the
    // plan's key actions come to back them up. Given the plan, every key it deletes is
    // backed up before the first control is unregistered, so an undo also brings back
    // what the unregistration took. Plans without a control export nothing early.
    void BackUpKeysBeforeUnregistration(const TRemovalPlan& APlan);

private:
    TRemovalSystem& FInner;
    TRemovalBackup& FBackup;
    std::vector<TRemovalAction> FEarlyKeys; // still to be backed up before an unregistration
    std::optional<std::wstring> FBackupFailure;
};

// The text of a Windows error code for the report ("Access is denied. (5)").
using TErrorText = std::function<std::wstring(std::uint32_t)>;

// The report line of one action's outcome: Done and Failed give the action's own line,
// Refused the refusal with its reason (the short text of its kind, then its detail), Scheduled the deletion left to the next restart
// with who holds the file, a failed backup (ABackupFailure) BackupFailed with
// why; an absent file or key gives none. AErrorText turns the Windows error codes of the
// failed deletions and starts into words.
std::optional<TReportEntry> ReportEntryOf(const TRemovalAction& AAction, const TActionOutcome& AOutcome,
    const std::optional<std::wstring>& ABackupFailure, const TErrorText& AErrorText);

// Runs APlan on ASystem with every outcome written to AReport (and the summary at the end).
// Nothing escapes: an error that stops the run (a report line that cannot be written
// among them, so that nothing is deleted that the report would not name) ends it there,
// goes into the report as its last line when the report can still take it, and makes the
// run incomplete. Returns that error; empty when the run went to its end.
std::wstring ExecuteReportedRemoval(
    const TRemovalPlan& APlan, TBackingUpRemovalSystem& ASystem, TRemovalReport& AReport, const TErrorText& AErrorText);

// The text of the exception being handled (call inside a catch block only).
std::wstring CurrentErrorText();

#ifdef _WIN32
// The backup into a removal's folder: files to files\ (BackUpFile), keys to keys.reg
// (TRegistryBackup), each recorded in manifest.txt (RemovalManifest.h), which is on disk
// before the call returns: an item whose record cannot be written is not deleted. The
// constructor makes manifest.txt (a new file) and throws when it cannot.
class TFolderRemovalBackup : public TRemovalBackup {
public:
    explicit TFolderRemovalBackup(std::wstring AFolder);
    ~TFolderRemovalBackup() override;
    std::wstring BackUpFile(const std::wstring& APath) override;
    // Copies from the opened file (a file handle, read from its start).
    std::wstring BackUpOpenedFile(const std::wstring& APath, void* AOpenedFile) override;
    std::wstring BackUpKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) override;

private:
    struct TKeys;
    std::wstring FFolder;
    std::unique_ptr<TKeys> FKeys;
};

struct TRecordedRemoval {
    // The removal ran: its folder was made and its report opened. Otherwise nothing was
    // changed and Error says why.
    bool Ran = false;
    // Why the removal did not run, or why it stopped before its end.
    std::wstring Error;
    // What report.json says (also when the removal did not run).
    TRunRecord Record;
    std::wstring Folder; // the removal's folder
    std::wstring Report; // its report.txt
    TRemovalCounts Counts;
    int ExitCode = 1; // ExitNothingLeft, ExitRestartRequired or ExitSomethingLeft
    // The message for an incomplete removal, or for one that a restart completes
    // (translated); empty when it was complete.
    std::wstring IncompleteMessage;
};

// The exit code of a removal run: that of its counts (RemovalExitCode) when it ran, and
// ExitSomethingLeft when it could not (nothing was removed, so everything found is left).
// The wizard's Finish and /S end with it.
int RecordedRemovalExitCode(const TRecordedRemoval& ARemoval);

// The search after a removal: what is still there (LeftAfterRemoval.h), given the files the
// removal left to the next restart.
using TSearchAfterRemoval = std::function<std::vector<TJsonAction>(const std::vector<std::wstring>& AScheduled)>;

// The removal as an administrator gets it: makes the removal's folder below RemovalsRoot()
// before anything is changed, then runs APlan on AInner with the backup and the report,
// the plan's classes keys added for the machine's classes in both views and for every
// user profile, the classes hives of the profiles nobody is logged on to loaded until the
// end (AddEveryClassesKey, TUserClassHives),
// then (when given, and the run went to its end) ASearchAfter, whose finds end report.txt
// and count against the exit code, and writes report.json (AMode: one of modes::) beside
// report.txt at the end. A search after that fails makes the run stopped on an error.
TRecordedRemoval RunRecordedRemoval(const TRemovalPlan& APlan, TRemovalSystem& AInner, std::wstring_view AMode,
    const TSearchAfterRemoval& ASearchAfter = {});

// This computer's name and the time now in UTC (ISO 8601), for report.json.
std::wstring MachineName();
std::wstring UtcNow();
#endif

} // namespace kc::cleaner
