/*
 * Writes the removal's and the undo's reports as UTF-8 text with a byte-order mark and CR LF line
 * ends. Each Add turns an entry into one translated line, writes and flushes it at once, counts
 * it, and records its kind, item, outcome and detail for report.json; Close appends the summary.
 * Construction throws when the file cannot be begun. The removal report keeps its stream after
 * Close, so AddLeftAfterRemoval can append what the later search found; the restore report drops
 * its stream on Close. Exit codes and closing messages come from the counts.
 */
#include "cleaner/RemovalReport.h"

#include <fstream>

#include "cleaner/CommandLine.h"
#include "cleaner/RemovalTexts.h"
#include "base/Exceptions.h"
#include "base/Utf.h"

using namespace kclog;

namespace kc::cleaner {

namespace {

// Written first so that readers take the report as UTF-8.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The text with every line end as CR LF (a lone CR or LF included).
std::string WithCrLf(std::wstring_view AText)
{
    std::string Out;
    const std::string Text = WideToUtf8(AText);
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        const char C = Text[Index];
        if (C == '\r' || C == '\n') {
            Out += "\r\n";
            // Scanning the UTF-8 bytes is sound because CR and LF never occur inside a multi-byte
            // sequence. A lone CR, a lone LF and a CR LF pair each become one CR LF; skipping the
            // LF of a pair keeps it from being doubled.
            if (C == '\r' && Index + 1 < Text.size() && Text[Index + 1] == '\n')
                ++Index;
        } else {
            Out += C;
        }
    }
    return Out;
}

// One line of a report: line breaks inside it become blanks, so every action keeps to
// its own line.
std::string OneLine(std::wstring_view AText)
{
    std::string Line = WideToUtf8(AText);
    // A CR LF inside the text becomes two blanks, and the single CR LF appended after the loop is
    // the line's only end.
    for (char& C : Line)
        if (C == '\r' || C == '\n')
            C = ' ';
    return Line + "\r\n";
}

// A path for an error message, as UTF-8.
std::string PathText(const std::filesystem::path& APath)
{
    // The char8_t bytes are copied unchanged so the path can join a std::string message.
    const std::u8string Text = APath.u8string();
    return std::string(Text.begin(), Text.end());
}

// An item or detail without the line end or blanks that system texts end with.
std::string Trimmed(std::wstring_view AText)
{
    // Only trailing CR, LF and blanks go; leading ones stay, and OneLine blanks any inner line
    // breaks.
    while (!AText.empty() && (AText.back() == L'\r' || AText.back() == L'\n' || AText.back() == L' '))
        AText.remove_suffix(1);
    return WideToUtf8(AText);
}

std::unique_ptr<std::ostream> OpenFile(const std::filesystem::path& APath)
{
    // Binary mode keeps the CR LF written here from being translated, and trunc replaces any
    // report already there.
    return std::make_unique<std::ofstream>(APath, std::ios::binary | std::ios::trunc);
}

void Open(std::ostream& AFile, const std::filesystem::path& APath)
{
    // The mark is written only if the file opened. A failed open, write or flush throws, so both
    // constructors fail instead of leaving a report with no file.
    if (AFile)
        AFile.write(ByteOrderMark.data(), static_cast<std::streamsize>(ByteOrderMark.size()));
    if (!AFile || !AFile.flush())
        throw EInOutError("Cannot create the report " + PathText(APath));
}

void Write(std::ostream& AFile, const std::filesystem::path& APath, const std::string& ABytes)
{
    AFile.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    // Flushing after every write puts each line on disk as soon as it is added, so earlier lines
    // survive a later failure.
    if (!AFile.flush())
        throw EInOutError("Cannot write to the report " + PathText(APath));
}

std::string Utf8(std::wstring_view AText)
{
    return WideToUtf8(AText);
}

} // namespace

std::wstring KeyDisplayName(TRegistryRoot ARoot, std::uint8_t AView, std::wstring_view AKey)
{
    std::wstring Name;
    switch (ARoot) {
    case TRegistryRoot::ClassesRoot: Name = L"HKEY_CLASSES_ROOT"; break;
    case TRegistryRoot::CurrentUser: Name = L"HKEY_CURRENT_USER"; break;
    case TRegistryRoot::LocalMachine: Name = L"HKEY_LOCAL_MACHINE"; break;
    case TRegistryRoot::Users: Name = L"HKEY_USERS"; break;
    case TRegistryRoot::None: break;
    }
    // The separator is added only when there are both a root and a key: None gives just the key,
    // and an empty key gives just the root. Example: LocalMachine, View64 and Software\X give
    // HKEY_LOCAL_MACHINE\Software\X, then the translated 64-bit view name in parentheses. Any view
    // value other than View64 or View32 gets the process view's name.
    if (!Name.empty() && !AKey.empty())
        Name += L'\\';
    Name += AKey;
    const std::wstring_view View = AView == View64 ? texts::View64Name
        : AView == View32                          ? texts::View32Name
                                                   : texts::ProcessViewName;
    return Name + L" (" + TranslatedText(View) + L")";
}

// --- Removal ------------------------------------------------------------------------------

namespace {

// The kind of item an action of the report acted on, for report.json.
std::wstring KindOf(const TReportEntry& AEntry)
{
    // An entry's own Kind wins. Otherwise the action decides, and any action not listed, such as
    // Deleted, Refused or Scheduled, counts as a file.
    if (!AEntry.Kind.empty())
        return AEntry.Kind;
    switch (AEntry.Action) {
    case TReportAction::Unregistered:
    case TReportAction::UnregisterFailed: return L"unregister";
    case TReportAction::KeyDeleted:
    case TReportAction::KeyDeleteFailed: return L"key";
    case TReportAction::UninstallerStarted:
    case TReportAction::UninstallerFailed: return L"uninstaller";
    case TReportAction::ProfileNotCleaned: return L"profile";
    default: return L"file";
    }
}

std::wstring_view OutcomeOf(TReportAction AAction)
{
    // Refused and Scheduled keep their own outcomes; every unlisted action, BackupFailed and
    // ProfileNotCleaned included, is failed.
    switch (AAction) {
    case TReportAction::Unregistered:
    case TReportAction::Deleted:
    case TReportAction::KeyDeleted:
    case TReportAction::UninstallerStarted: return outcomes::Done;
    case TReportAction::Refused: return outcomes::Refused;
    case TReportAction::Scheduled: return outcomes::Scheduled;
    default: return outcomes::Failed;
    }
}

} // namespace

TRemovalReport::TRemovalReport(const std::filesystem::path& AFile)
    : TRemovalReport(AFile, OpenFile(AFile))
{
}

// Accepts any output stream in place of the file OpenFile makes; Open throws if the stream is
// unusable.
TRemovalReport::TRemovalReport(const std::filesystem::path& AFile, std::unique_ptr<std::ostream> AStream)
    : FPath(AFile)
    , FFile(std::move(AStream))
{
    Open(*FFile, FPath);
}

TRemovalReport::~TRemovalReport()
{
    // Close throws when the summary cannot be written, and an exception leaving a destructor would
    // end the program.
    try {
        Close();
    } catch (...) {
        // The summary is lost; the lines before it are on disk.
    }
}

void TRemovalReport::Add(const TReportEntry& AEntry)
{
    // After Close the summary is already written, so a later action line would follow it.
    if (FClosed)
        throw EAssertionFailed("The removal's report is closed");
    const std::string Item = Trimmed(AEntry.Item);
    const std::string Detail = Trimmed(AEntry.Detail);
    std::wstring Line;
    switch (AEntry.Action) {
    case TReportAction::Unregistered:
        ++FCounts.Unregistered;
        Line = TranslatedText(texts::Unregistered, {Item});
        break;
    // Every failing action adds to Failed, while Refused and BackupFailed (NotBackedUp) keep
    // counts of their own.
    case TReportAction::UnregisterFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::UnregisterFailed, {Item, Detail});
        break;
    case TReportAction::Deleted:
        ++FCounts.Deleted;
        Line = TranslatedText(texts::Deleted, {Item});
        break;
    case TReportAction::DeleteFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::DeleteFailed, {Item, Detail});
        break;
    case TReportAction::KeyDeleted:
        ++FCounts.KeysDeleted;
        Line = TranslatedText(texts::KeyDeleted, {Item});
        break;
    case TReportAction::KeyDeleteFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::KeyDeleteFailed, {Item, Detail});
        break;
    case TReportAction::ProfileNotCleaned:
        ++FCounts.Failed;
        Line = TranslatedText(texts::ProfileNotCleaned, {Item, Detail});
        break;
    case TReportAction::UninstallerStarted:
        ++FCounts.UninstallersStarted;
        // With an exit code the line says the uninstaller ended and gives the code; without one it
        // says only that it started.
        Line = AEntry.ExitCode
            ? TranslatedText(texts::UninstallerEnded, {Item, static_cast<long long>(*AEntry.ExitCode)})
            : TranslatedText(texts::UninstallerStarted, {Item});
        break;
    case TReportAction::UninstallerFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::UninstallerFailed, {Item, Detail});
        break;
    case TReportAction::Refused:
        ++FCounts.Refused;
        Line = TranslatedText(texts::Refused, {Item, Detail});
        break;
    case TReportAction::BackupFailed:
        ++FCounts.NotBackedUp;
        Line = TranslatedText(texts::BackupFailed, {Item, Detail});
        break;
    case TReportAction::Scheduled:
        ++FCounts.Scheduled;
        Line = Detail.empty() ? TranslatedText(texts::Scheduled, {Item})
                              : TranslatedText(texts::ScheduledHeldBy, {Item, Detail});
        break;
    }
    std::wstring JsonDetail = AEntry.Detail;
    // For report.json an exit code replaces the detail: code 3 gives exit code 3.
    if (AEntry.Action == TReportAction::UninstallerStarted && AEntry.ExitCode)
        JsonDetail = L"exit code " + std::to_wstring(*AEntry.ExitCode);
    // The record keeps the untrimmed item and detail. The count and the record are made before the
    // write, so they stand even if the write throws.
    FActions.push_back({KindOf(AEntry), AEntry.Item, std::wstring(OutcomeOf(AEntry.Action)), std::move(JsonDetail)});
    Write(*FFile, FPath, OneLine(Line));
}

void TRemovalReport::AddAbsent(std::wstring AKind, std::wstring AItem)
{
    // An item found absent gets only a record, with no line and no count.
    FActions.push_back({std::move(AKind), std::move(AItem), std::wstring(outcomes::Absent), {}});
}

void TRemovalReport::AddError(std::wstring_view AError)
{
    // Stopped and the error are kept even after Close, but the line is written only while the
    // report is open.
    FCounts.Stopped = true;
    FError = AError;
    if (FClosed)
        return;
    Write(*FFile, FPath, OneLine(TranslatedText(texts::RunStopped, {Trimmed(AError)})));
}

void TRemovalReport::Close()
{
    if (FClosed)
        return;
    // The report is marked closed before the write, so a summary write that throws is not tried
    // again by the destructor.
    FClosed = true;
    const TRemovalCounts& C = FCounts;
    Write(*FFile, FPath,
        OneLine(TranslatedText(texts::RemovalSummary,
            {C.Unregistered, C.Deleted, C.KeysDeleted, C.UninstallersStarted, C.Refused, C.Failed, C.NotBackedUp})));
    // The file stays open for what the search after the removal finds.
}

void TRemovalReport::AddLeftAfterRemoval(const std::vector<TJsonAction>& ALeft)
{
    // Closing first puts the summary before the lines of what is left. A second call throws, so
    // the list is written only once.
    if (!FClosed)
        Close();
    if (FLeft)
        throw EAssertionFailed("The removal's report already says what is left");
    FLeft = ALeft;
    FCounts.Left = static_cast<int>(ALeft.size());
    std::string Lines;
    for (const TJsonAction& Item : ALeft)
        Lines += OneLine(TranslatedText(texts::LeftItem, {Trimmed(Item.Target)}));
    Lines += OneLine(TranslatedText(texts::LeftCount, {FCounts.Left}));
    if (!FFile)
        throw EInOutError("Cannot write to the report " + PathText(FPath));
    Write(*FFile, FPath, Lines);
}

int RemovalExitCode(const TRemovalCounts& ACounts)
{
    // An incomplete run wins; a complete one with scheduled deletions asks for a restart, and
    // otherwise nothing is left.
    if (!ACounts.Complete())
        return ExitSomethingLeft;
    return ACounts.Scheduled > 0 ? ExitRestartRequired : ExitNothingLeft;
}

int TRemovalReport::ExitCode() const
{
    return RemovalExitCode(FCounts);
}

std::wstring TRemovalReport::IncompleteMessage(const std::wstring& AFolder) const
{
    std::wstring Message =
        TranslatedText(texts::RemovalIncomplete, {FCounts.Failed, FCounts.Refused, FCounts.NotBackedUp, Utf8(AFolder)});
    // Each note is appended after a blank line, and only for a non-zero count.
    if (FCounts.Left > 0)
        Message += L"\n\n" + TranslatedText(texts::LeftNote, {FCounts.Left});
    if (FCounts.Scheduled > 0)
        Message += L"\n\n" + TranslatedText(texts::RestartNote, {FCounts.Scheduled});
    return Message;
}

std::wstring TRemovalReport::RestartMessage(const std::wstring& AFolder) const
{
    return TranslatedText(texts::RestartNeeded, {FCounts.Scheduled, Utf8(AFolder)});
}

// --- Restore ------------------------------------------------------------------------------

TRestoreReport::TRestoreReport(const std::filesystem::path& AFile)
    : FPath(AFile)
    , FFile(OpenFile(AFile))
{
    Open(*FFile, FPath);
}

TRestoreReport::~TRestoreReport()
{
    try {
        Close();
    } catch (...) {
        // The summary is lost; the lines before it are on disk.
    }
}

void TRestoreReport::Add(const TRestoreEntry& AEntry)
{
    if (FClosed)
        throw EAssertionFailed("The restore's report is closed");
    const std::string Item = Trimmed(AEntry.Item);
    const std::string Detail = Trimmed(AEntry.Detail);
    std::wstring Line;
    switch (AEntry.Action) {
    case TRestoreAction::FileRestored:
        ++FCounts.FilesRestored;
        Line = TranslatedText(texts::FileRestored, {Item});
        break;
    case TRestoreAction::FileKeptNewer:
        ++FCounts.FilesKeptNewer;
        Line = TranslatedText(texts::FileKeptNewer, {Item});
        break;
    case TRestoreAction::FileFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::FileRestoreFailed, {Item, Detail});
        break;
    case TRestoreAction::KeyRestored:
        ++FCounts.KeysRestored;
        Line = TranslatedText(texts::KeyRestored, {Item});
        break;
    case TRestoreAction::KeyFailed:
        ++FCounts.Failed;
        Line = TranslatedText(texts::KeyRestoreFailed, {Item, Detail});
        break;
    case TRestoreAction::BackupUnreadable:
        ++FCounts.Failed;
        Line = TranslatedText(texts::BackupUnreadable, {Item, Detail});
        break;
    // A refused restore counts as failed, but its record has the refused outcome and the kind
    // backup.
    case TRestoreAction::Refused:
        ++FCounts.Failed;
        Line = TranslatedText(texts::RestoreRefused, {Item, Detail});
        break;
    }
    // A file kept because it is newer is one the undo chose not to put back.
    const bool Key = AEntry.Action == TRestoreAction::KeyRestored || AEntry.Action == TRestoreAction::KeyFailed;
    const std::wstring_view Outcome =
        AEntry.Action == TRestoreAction::FileRestored || AEntry.Action == TRestoreAction::KeyRestored ? outcomes::Done
        : AEntry.Action == TRestoreAction::FileKeptNewer || AEntry.Action == TRestoreAction::Refused ? outcomes::Refused
                                                                                                     : outcomes::Failed;
    // BackupUnreadable and Refused get the kind backup, key actions get key, and the rest get
    // file; a file kept because it is newer gets the detail newer.
    FActions.push_back(
        {AEntry.Action == TRestoreAction::BackupUnreadable || AEntry.Action == TRestoreAction::Refused ? L"backup"
                : Key                                                                                  ? L"key"
                                                                                                       : L"file",
            AEntry.Item, std::wstring(Outcome),
            AEntry.Action == TRestoreAction::FileKeptNewer ? std::wstring(L"newer") : AEntry.Detail});
    Write(*FFile, FPath, OneLine(Line));
}

void TRestoreReport::AddError(std::wstring_view AError)
{
    FCounts.Stopped = true;
    FError = AError;
    if (FClosed)
        return;
    Write(*FFile, FPath, OneLine(TranslatedText(texts::RunStopped, {Trimmed(AError)})));
}

void TRestoreReport::Close()
{
    if (FClosed)
        return;
    FClosed = true;
    const TRestoreCounts& C = FCounts;
    Write(*FFile, FPath,
        OneLine(TranslatedText(texts::RestoreSummary, {C.FilesRestored, C.FilesKeptNewer, C.KeysRestored, C.Failed})));
    // Releasing the stream ends the file. AddError checks FClosed first, so it never writes
    // through the released stream.
    FFile.reset();
}

int TRestoreReport::ExitCode() const
{
    return FCounts.Complete() ? ExitNothingLeft : ExitSomethingLeft;
}

std::wstring TRestoreReport::Message(const std::wstring& AFolder) const
{
    if (FCounts.Complete())
        return TranslatedText(texts::RestoreDone, {FCounts.FilesRestored, FCounts.KeysRestored, Utf8(AFolder)});
    return TranslatedText(texts::RestoreIncomplete, {FCounts.Failed, FCounts.FilesKeptNewer, Utf8(AFolder)});
}

bool WriteReportText(const std::filesystem::path& AFile, std::wstring_view AText)
{
    // Returns false instead of throwing; a file that cannot be opened leaves a failed stream, and
    // the flush reports that.
    std::ofstream File(AFile, std::ios::binary | std::ios::trunc);
    std::string Bytes(ByteOrderMark);
    Bytes += WithCrLf(AText);
    // Example: a, LF, b becomes the mark, then a CR LF b CR LF; empty text gives the mark and one
    // CR LF.
    if (!Bytes.ends_with("\r\n"))
        Bytes += "\r\n";
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return static_cast<bool>(File.flush());
}

} // namespace kc::cleaner
