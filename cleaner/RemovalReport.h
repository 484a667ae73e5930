// The reports an administrator reads after the cleaner has run: report.txt, one line per
// action of a removal in the order they were done and a closing summary, and restore.txt,
// the same for the undo of a removal. Both are UTF-8 with a byte-order mark and CR LF line
// ends, in the program's language (every line is a translated text with the paths, reasons
// and counts put in). Each line is on disk as soon as it is added, so a run that is cut short
// still leaves what it did. Every outcome is also kept, for report.json (JsonReport.h).
//
// Portable: whoever carries out the removal feeds the report one outcome at a time, and the
// counts it keeps give the exit code and the message shown after the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/JsonReport.h"
#include "cleaner/RegistryKeyRemoval.h"

namespace kc::cleaner {

// --- Removal ------------------------------------------------------------------------------

enum class TReportAction {
    Unregistered,       // a control's own unregistration ran and succeeded
    UnregisterFailed,   // it ran and failed, crashed, hung, or could not be started
    Deleted,            // a found file was deleted
    DeleteFailed,       // the system refused to delete it
    KeyDeleted,         // a registry key was deleted with its sub-tree
    KeyDeleteFailed,    // it could not be deleted
    UninstallerStarted, // an uninstaller was started
    UninstallerFailed,  // it could not be started
    Refused,            // a found file was not run because it is not safe to (it may still be deleted)
    BackupFailed,       // the item could not be backed up, so it was not removed
    Scheduled,          // a found file held open: it goes at the next restart (Detail: who holds it, or empty)
    ProfileNotCleaned,  // a user profile's classes hive could not be loaded (Item: its identifier)
};

struct TReportEntry {
    TReportAction Action = TReportAction::Deleted;
    // The file's path, or the key as KeyDisplayName writes it.
    std::wstring Item;
    // The failed actions: the Windows error text or what happened; Refused: the reason.
    std::wstring Detail;
    // UninstallerStarted: the uninstaller's exit code, when the run waited for it.
    std::optional<std::uint32_t> ExitCode;
    // The kind of item for report.json (unregister, file, key, uninstaller); taken from
    // the action when empty (a refusal is then a file's).
    std::wstring Kind;
};

struct TRemovalCounts {
    int Unregistered = 0;
    int Deleted = 0;
    int KeysDeleted = 0;
    int UninstallersStarted = 0;
    int Refused = 0;
    int Failed = 0;      // every *Failed action but BackupFailed, and ProfileNotCleaned
    int NotBackedUp = 0; // BackupFailed
    int Scheduled = 0;   // files left to the next restart
    // What the search found again after the removal (AddLeftAfterRemoval), files left to
    // the next restart aside.
    int Left = 0;

    // The run stopped on an error before its end (TRemovalReport::AddError).
    bool Stopped = false;

    // Nothing failed, was refused or was left for want of a backup, the run went to its end
    // and the search after it found nothing left. Files left to the next restart do not
    // count against it: they are expected to be there until then.
    bool Complete() const { return Refused == 0 && Failed == 0 && NotBackedUp == 0 && Left == 0 && !Stopped; }
};

// The exit code of a removal with these counts: ExitSomethingLeft when it is incomplete,
// otherwise ExitRestartRequired when files were left to the next restart, ExitNothingLeft
// when nothing was.
int RemovalExitCode(const TRemovalCounts& ACounts);

// A key as the report names it: root, path and view, as in
// "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...} (32-bit view)" (the view translated).
std::wstring KeyDisplayName(TRegistryRoot ARoot, std::uint8_t AView, std::wstring_view AKey);

class TRemovalReport {
public:
    static constexpr std::wstring_view FileName = L"report.txt";

    // Creates (or replaces) the report file. Throws EInOutError when it cannot.
    explicit TRemovalReport(const std::filesystem::path& AFile);
    // The report written to AStream instead, AFile being only its name in messages.
    TRemovalReport(const std::filesystem::path& AFile, std::unique_ptr<std::ostream> AStream);
    // Writes the summary when Close has not.
    ~TRemovalReport();
    TRemovalReport(const TRemovalReport&) = delete;
    TRemovalReport& operator=(const TRemovalReport&) = delete;

    // One action's outcome, written at once as one line (line breaks in the item or the
    // detail become blanks). Throws EInOutError when the line cannot be written.
    void Add(const TReportEntry& AEntry);
    // An action that found nothing to act on: no line, only its place in report.json.
    void AddAbsent(std::wstring AKind, std::wstring AItem);
    // The run stopped on an error: one line saying why (before the summary), and the run
    // is incomplete. Throws EInOutError when the line cannot be written.
    void AddError(std::wstring_view AError);
    // Writes the summary line with the counts; no action may be added after it. Only the
    // first call writes.
    void Close();
    // After the summary: what the same search found again once the removal was over (kind
    // and target; files left to the next restart already left out), one line per item and
    // then the count as the report's last line; report.json lists them too. Throws
    // EInOutError when a line cannot be written.
    void AddLeftAfterRemoval(const std::vector<TJsonAction>& ALeft);

    const TRemovalCounts& Counts() const { return FCounts; }
    // Every outcome so far, in order, as report.json lists them; the error of AddError.
    const std::vector<TJsonAction>& Actions() const { return FActions; }
    const std::wstring& Error() const { return FError; }
    const std::filesystem::path& Path() const { return FPath; }
    // What AddLeftAfterRemoval was given; nothing when the search after the removal did not run.
    const std::optional<std::vector<TJsonAction>>& LeftAfterRemoval() const { return FLeft; }
    // RemovalExitCode of the counts.
    int ExitCode() const;
    // The message shown after an incomplete removal: the counts and the folder AFolder
    // where the report and the backup are, with what was left after it and what goes at
    // the next restart when there is any. Translated.
    std::wstring IncompleteMessage(const std::wstring& AFolder) const;
    // The message shown after a removal that is complete but for files left to the next
    // restart: their count and the folder. Translated.
    std::wstring RestartMessage(const std::wstring& AFolder) const;

private:
    std::filesystem::path FPath;
    std::unique_ptr<std::ostream> FFile;
    TRemovalCounts FCounts;
    std::vector<TJsonAction> FActions;
    std::optional<std::vector<TJsonAction>> FLeft;
    std::wstring FError;
    bool FClosed = false;
};

// --- Restore ------------------------------------------------------------------------------

enum class TRestoreAction {
    FileRestored,     // a backed-up file is back where it was
    FileKeptNewer,    // the file in its place is newer than the backup, and was kept
    FileFailed,       // the file could not be copied back
    KeyRestored,      // a key of keys.reg was written back with its values
    KeyFailed,        // it could not be
    BackupUnreadable, // keys.reg could not be read at all (Item: the file)
    Refused,          // the removal folder does not vouch for the item: not put back (Detail: why)
};

struct TRestoreEntry {
    TRestoreAction Action = TRestoreAction::FileRestored;
    std::wstring Item;   // the file's original path, the key's path, or keys.reg
    std::wstring Detail; // FileFailed, KeyFailed, BackupUnreadable, Refused: why
};

struct TRestoreCounts {
    int FilesRestored = 0;
    int FilesKeptNewer = 0;
    int KeysRestored = 0;
    int Failed = 0;       // FileFailed, KeyFailed, BackupUnreadable and Refused
    bool Stopped = false; // the undo stopped on an error before its end

    bool Complete() const { return FilesKeptNewer == 0 && Failed == 0 && !Stopped; }
};

class TRestoreReport {
public:
    static constexpr std::wstring_view FileName = L"restore.txt";

    explicit TRestoreReport(const std::filesystem::path& AFile);
    ~TRestoreReport();
    TRestoreReport(const TRestoreReport&) = delete;
    TRestoreReport& operator=(const TRestoreReport&) = delete;

    void Add(const TRestoreEntry& AEntry);
    // As TRemovalReport::AddError.
    void AddError(std::wstring_view AError);
    void Close();

    const TRestoreCounts& Counts() const { return FCounts; }
    const std::vector<TJsonAction>& Actions() const { return FActions; }
    const std::wstring& Error() const { return FError; }
    const std::filesystem::path& Path() const { return FPath; }
    // ExitNothingLeft when everything came back, ExitSomethingLeft otherwise.
    int ExitCode() const;
    // The message shown after the undo: the counts and the folder AFolder of the report.
    std::wstring Message(const std::wstring& AFolder) const;

private:
    std::filesystem::path FPath;
    std::unique_ptr<std::ostream> FFile;
    TRestoreCounts FCounts;
    std::vector<TJsonAction> FActions;
    std::wstring FError;
    bool FClosed = false;
};

// Writes AText as a file of its own in the reports' form (UTF-8 with a byte-order mark, CR
// LF line ends): the usage or a refusal to run, for the report path a caller gave. False
// when the file cannot be written.
bool WriteReportText(const std::filesystem::path& AFile, std::wstring_view AText);

} // namespace kc::cleaner
