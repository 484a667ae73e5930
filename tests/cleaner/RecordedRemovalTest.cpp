// The removal with backup and report, over a recording system and backup: every file and
// key is backed up right before it is deleted, an item whose backup fails is left alone
// and reported, and report.txt gets each outcome's line in the order done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "cleaner/CommandLine.h"
#include "cleaner/LeftAfterRemoval.h"
#include "cleaner/RecordedRemoval.h"
#include "tests/cleaner/ShippedLanguage.h"
#include "base/Utf.h"

using namespace kclog;

using namespace kc::cleaner;
namespace fs = std::filesystem;

namespace {

using TCalls = std::vector<std::wstring>;

// Files exist while in Files; keys exist while in Keys; everything acting is written down.
class TSystem : public TRemovalSystem {
public:
    // Holds a reference to a log the test owns. The log is usually shared with a TBackup, so the
    // calls of both land in one vector in the order they happen. The vector must outlive the
    // system.
    explicit TSystem(TCalls& ACalls)
        : Calls(ACalls)
    {
    }
    // The state the removal acts on. A successful DeleteFoundFile erases the path from Files and a
    // successful DeleteKey erases the name from Keys, so later existence checks see the change.
    std::set<std::wstring> Files, Keys;
    // Path to the refusal RefusalReason hands back. Any path not listed gets a default TRefusal.
    std::map<std::wstring, TRefusal> Refusals;
    // Per-path codes. With DeleteErrors, DeleteFoundFile returns the code and leaves the file in
    // Files. With StartErrors, RunUninstaller reports a start error instead of running. ExitCodes
    // gives a started uninstaller's exit code, which is 0 for any path not listed.
    std::map<std::wstring, std::uint32_t> DeleteErrors, StartErrors, ExitCodes;
    TCalls& Calls;

    bool FileExists(const std::wstring& APath) override { return Files.count(APath) > 0; }
    TRefusal RefusalReason(const std::wstring& APath) override
    {
        // count is checked first, so operator[] never inserts a default entry for a path that was
        // not configured.
        return Refusals.count(APath) ? Refusals[APath] : TRefusal();
    }
    // Every unregistration succeeds with code 0. It is only written to the log.
    TUnregisterOutcome UnregisterServer(const std::wstring& APath) override
    {
        Calls.push_back(L"unregister " + APath);
        return {TUnregisterResult::Unregistered, 0};
    }
    // The call is logged before the error lookup, so a failed deletion still appears in Calls; on
    // an error the path stays in Files.
    std::uint32_t DeleteFoundFile(const std::wstring& APath) override
    {
        Calls.push_back(L"delete " + APath);
        if (DeleteErrors.count(APath))
            return DeleteErrors[APath];
        Files.erase(APath);
        return 0;
    }
    // Root and view are ignored. A name missing from Keys yields a default TKeyDeletion, which the
    // first test expects to be reported as "absent" (K3).
    TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot, std::uint8_t) override
    {
        Calls.push_back(L"delete key " + AKey);
        return Keys.erase(AKey) ? TKeyDeletion{TKeyDeletionResult::Deleted, 0} : TKeyDeletion{};
    }
    // The parameters are ignored. A listed start error takes precedence over any exit code;
    // otherwise the run reports ExitCodes' value or 0, e.g. C:\w.exe gives 5 and C:\v.exe gives 0.
    TUninstallerRun RunUninstaller(const std::wstring& APath, const std::wstring&) override
    {
        Calls.push_back(L"start " + APath);
        if (StartErrors.count(APath))
            return {.StartError = StartErrors[APath]};
        return {.ExitCode = ExitCodes.count(APath) ? ExitCodes[APath] : 0};
    }
    // Nothing to pump or log in these tests; both are no-ops.
    void ProcessMessages() override { }
    void Log(TRemovalLogLevel, const std::wstring&) override { }
};

// Writes each backup attempt into the same log as TSystem, so the test can check that every backup
// comes before its deletion. An empty string means the copy succeeded; any other text is the
// failure reason.
class TBackup : public TRemovalBackup {
public:
    explicit TBackup(TCalls& ACalls)
        : Calls(ACalls)
    {
    }
    // Files and keys share this map, keyed by path or key name; for example C:\b.ocx and K2 in the
    // first test.
    std::map<std::wstring, std::wstring> Failures; // item -> why
    TCalls& Calls;

    std::wstring BackUpFile(const std::wstring& APath) override
    {
        Calls.push_back(L"back up " + APath);
        return Failures.count(APath) ? Failures[APath] : std::wstring();
    }
    // Root and view are ignored; only the key name is logged and looked up.
    std::wstring BackUpKey(const std::wstring& AKey, TRegistryRoot, std::uint8_t) override
    {
        Calls.push_back(L"back up key " + AKey);
        return Failures.count(AKey) ? Failures[AKey] : std::wstring();
    }
};

// Key deletions get HKEY_LOCAL_MACHINE and the 32-bit view, which is why the expected texts read
// "HKEY_LOCAL_MACHINE\K1 (vista a 32 bit)". Uninstallers get "/S". Every other field keeps
// TRemovalAction's defaults.
TRemovalAction Action(TRemovalStep AStep, const std::wstring& ATarget)
{
    TRemovalAction A;
    A.Step = AStep;
    A.Target = ATarget;
    if (AStep == TRemovalStep::DeleteKey) {
        A.Root = TRegistryRoot::LocalMachine;
        A.View = View32;
    }
    if (AStep == TRemovalStep::StartUninstaller)
        A.Parameters = L"/S";
    return A;
}

// Binary mode keeps "\r\n" and the leading byte-order mark exactly as written, so the byte
// comparisons below are not affected by newline translation.
std::string Read(const fs::path& AFile)
{
    std::ifstream In(AFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

} // namespace

TEST(RecordedRemoval, BacksUpEachItemBeforeItGoesAndReportsEveryOutcomeInOrder)
{
    kc::test::UseNoCatalogue();
    // The random number in the folder name keeps concurrent or leftover runs from sharing a
    // folder.
    const fs::path Folder = fs::temp_directory_path() / ("kc-recorded-" + std::to_string(std::random_device{}()));
    fs::create_directories(Folder);

    TCalls Calls;
    TSystem Inner(Calls);
    TBackup Backup(Calls);
    // Scenario traced below. a.ocx succeeds. b.ocx is refused for unregistration and its backup
    // fails. c.dll is backed up but its deletion fails with 5. gone.dll and K3 do not exist. K1
    // succeeds. K2's backup fails. u.exe cannot start. v.exe exits 0 and w.exe exits 5.
    Inner.Files = {L"C:\\a.ocx", L"C:\\b.ocx", L"C:\\c.dll", L"C:\\u.exe", L"C:\\v.exe", L"C:\\w.exe"};
    Inner.Keys = {L"K1", L"K2"};
    Inner.Refusals[L"C:\\b.ocx"] = {TRefusalKind::OthersMayChange, L"Everyone may write"};
    Inner.DeleteErrors[L"C:\\c.dll"] = 5;
    Inner.StartErrors[L"C:\\u.exe"] = 2;
    Inner.ExitCodes[L"C:\\w.exe"] = 5;
    Backup.Failures[L"C:\\b.ocx"] = L"Sharing violation. (32)";
    Backup.Failures[L"K2"] = L"Access is denied. (5)";

    TRemovalPlan Plan;
    Plan.Actions = {
        Action(TRemovalStep::UnregisterControl, L"C:\\a.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\a.ocx"),
        Action(TRemovalStep::UnregisterControl, L"C:\\b.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\b.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\c.dll"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\gone.dll"),
        Action(TRemovalStep::DeleteKey, L"K1"),
        Action(TRemovalStep::DeleteKey, L"K2"),
        Action(TRemovalStep::DeleteKey, L"K3"),
        Action(TRemovalStep::StartUninstaller, L"C:\\u.exe"),
        Action(TRemovalStep::StartUninstaller, L"C:\\v.exe"),
        Action(TRemovalStep::StartUninstaller, L"C:\\w.exe"),
    };
    const fs::path File = Folder / "report.txt";
    {
        // Report and System live in this block, so the report is destroyed before the file is read
        // below; the summary line checked after the block must be in the file by then.
        TRemovalReport Report(File);
        // Wraps Inner so that each file and key goes to Backup first and reaches Inner only if its
        // copy succeeded.
        TBackingUpRemovalSystem System(Inner, Backup);
        // The error-text function turns a bare code into "error N", which shows up as the detail
        // of c.dll and u.exe.
        ExecuteReportedRemoval(
            Plan, System, Report, [](std::uint32_t ACode) { return L"error " + std::to_wstring(ACode); });
        const TRemovalCounts& C = Report.Counts();
        EXPECT_EQ(C.Deleted, 1);
        EXPECT_EQ(C.KeysDeleted, 1);
        EXPECT_EQ(C.Refused, 1);
        // Failed is c.dll, u.exe and w.exe. The two items whose backup failed, b.ocx and K2, count
        // under NotBackedUp instead, and K3's absence counts under neither.
        EXPECT_EQ(C.Failed, 3); // an uninstaller's exit code other than 0 is a failure
        EXPECT_EQ(C.NotBackedUp, 2);
        EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft);

        // report.json's actions: every action of the plan, the absent ones too, in order.
        std::vector<std::wstring> Json;
        // Flattens each action to "kind outcome target", adding " / detail" when there is one, so
        // a single vector comparison checks order and content.
        for (const TJsonAction& A : Report.Actions())
            Json.push_back(A.Kind + L" " + A.Outcome + L" " + A.Target + (A.Detail.empty() ? L"" : L" / " + A.Detail));
        const std::vector<std::wstring> ExpectedJson = {
            L"unregister done C:\\a.ocx",
            L"file done C:\\a.ocx",
            // The short reason the results page showed, then the detail.
            L"unregister refused C:\\b.ocx / modificabile da altri utenti: Everyone may write",
            L"file failed C:\\b.ocx / Sharing violation. (32)",
            L"file failed C:\\c.dll / error 5",
            L"file absent C:\\gone.dll",
            L"key done HKEY_LOCAL_MACHINE\\K1 (vista a 32 bit)",
            L"key failed HKEY_LOCAL_MACHINE\\K2 (vista a 32 bit) / Access is denied. (5)",
            L"key absent HKEY_LOCAL_MACHINE\\K3 (vista a 32 bit)",
            L"uninstaller failed C:\\u.exe / error 2",
            L"uninstaller done C:\\v.exe / exit code 0",
            L"uninstaller failed C:\\w.exe / exit code 5",
        };
        EXPECT_EQ(Json, ExpectedJson);
    }

    // Every deletion is preceded by its backup; a failed backup keeps the item from the
    // system; a file that is not there is neither backed up nor deleted.
    const TCalls Expected = {
        L"unregister C:\\a.ocx",
        L"back up C:\\a.ocx",
        L"delete C:\\a.ocx",
        L"back up C:\\b.ocx",
        L"back up C:\\c.dll",
        L"delete C:\\c.dll",
        L"back up key K1",
        L"delete key K1",
        L"back up key K2",
        L"back up key K3",
        L"delete key K3",
        L"start C:\\u.exe",
        L"start C:\\v.exe",
        L"start C:\\w.exe",
    };
    // K3 is backed up and its deletion is tried even though it is not in Keys, whereas gone.dll, a
    // missing file, produces no call at all. b.ocx is never unregistered because it was refused,
    // and never deleted because its backup failed.
    EXPECT_EQ(Calls, Expected);
    // Items whose backup failed must still exist on the recording system.
    EXPECT_TRUE(Inner.Files.count(L"C:\\b.ocx") && Inner.Keys.count(L"K2"));

    const std::string Report = Read(File);
    // The expected file starts with a byte-order mark and uses CRLF line ends. Absent items
    // (gone.dll, K3) have no line here, although report.json lists them.
    const std::string Lines = WideToUtf8(
        L"\uFEFF"
        L"Deregistrato: C:\\a.ocx\r\n"
        L"Eliminato: C:\\a.ocx\r\n"
        L"Non eseguito perch\u00e9 non sicuro: C:\\b.ocx (modificabile da altri utenti: Everyone may write)\r\n"
        L"Copia di sicurezza non riuscita, elemento non rimosso: C:\\b.ocx (Sharing violation. (32))\r\n"
        L"Eliminazione non riuscita: C:\\c.dll (error 5)\r\n"
        L"Chiave eliminata: HKEY_LOCAL_MACHINE\\K1 (vista a 32 bit)\r\n"
        L"Copia di sicurezza non riuscita, elemento non rimosso: HKEY_LOCAL_MACHINE\\K2 (vista a 32 bit) "
        L"(Access is denied. (5))\r\n"
        L"Avvio del programma di disinstallazione non riuscito: C:\\u.exe (error 2)\r\n"
        L"Programma di disinstallazione avviato: C:\\v.exe (codice di uscita 0)\r\n"
        L"Avvio del programma di disinstallazione non riuscito: C:\\w.exe (exit code 5)\r\n");
    // Compares only the prefix, because the summary lines follow the per-item lines.
    EXPECT_EQ(Report.substr(0, Lines.size()), Lines);
    // The summary's counts are 1 unregistered (a.ocx), 1 file (a.ocx) and 1 key (K1).
    EXPECT_NE(Report.find("Riepilogo: deregistrati 1, file eliminati 1, chiavi eliminate 1"), std::string::npos);

    // The error_code overload keeps a failed cleanup from throwing and failing an otherwise
    // passing test.
    std::error_code Ignored;
    fs::remove_all(Folder, Ignored);
}

// A failure of the inner system after a good backup is the system's failure, not the
// backup's; a control's failed unregistration reports what happened in words.
namespace {

// A system that opens each file once for its deletion, as the Windows one does: the copy
// must be read from what it opened, and a file it refuses is neither copied nor deleted.
class TOpeningSystem : public TSystem {
public:
    using TSystem::TSystem;
    // A path listed here is refused at the moment it is opened; the value is the reason
    // TakeDeletionRefusal returns.
    std::map<std::wstring, std::wstring> Swapped; // path -> why the opened file is refused
    // The pending refusal reason, handed out once and then cleared.
    std::optional<std::wstring> Refusal;

    // A swapped path is refused before ASave runs, so it is neither copied nor deleted. Otherwise
    // ASave receives the address of a string naming the opened file. A nonzero save error is
    // returned unchanged and stops the deletion; a zero result falls through to the logging,
    // erasing DeleteFoundFile.
    std::uint32_t DeleteFoundFileSaved(const std::wstring& APath, const TSaveBeforeDeletion& ASave) override
    {
        if (Swapped.count(APath)) {
            Refusal = Swapped[APath];
            return DeletionRefusedCode;
        }
        std::wstring Opened = L"opened " + APath;
        if (const std::uint32_t Error = ASave(&Opened); Error != 0)
            return Error;
        return DeleteFoundFile(APath);
    }
    // std::exchange returns the reason and resets it, so a second call yields nullopt until the
    // next refusal.
    std::optional<std::wstring> TakeDeletionRefusal() override { return std::exchange(Refusal, std::nullopt); }
};

class TOpenedBackup : public TBackup {
public:
    using TBackup::TBackup;
    // Casts the pointer back to the std::wstring that TOpeningSystem passed in. The logged "from
    // opened …" therefore proves that the copy used what the deletion opened.
    std::wstring BackUpOpenedFile(const std::wstring& APath, void* AOpenedFile) override
    {
        Calls.push_back(L"back up " + APath + L" from " + *static_cast<std::wstring*>(AOpenedFile));
        return Failures.count(APath) ? Failures[APath] : std::wstring();
    }
};

} // namespace

TEST(RecordedRemoval, TheCopyComesFromTheFileTheDeletionOpened)
{
    TCalls Calls;
    TOpeningSystem Inner(Calls);
    TOpenedBackup Backup(Calls);
    Inner.Files = {L"C:\\a.ocx", L"C:\\s.ocx", L"C:\\f.ocx"};
    Inner.Swapped[L"C:\\s.ocx"] = L"C:\\s.ocx is no longer the file the search found";
    Backup.Failures[L"C:\\f.ocx"] = L"disk full";
    TBackingUpRemovalSystem System(Inner, Backup);

    // A normal file is copied from the opened file, then deleted, and leaves no backup failure
    // behind.
    EXPECT_EQ(System.DeleteFoundFile(L"C:\\a.ocx"), 0u);
    EXPECT_FALSE(System.TakeBackupFailure());
    // A swapped file returns DeletionRefusedCode and no backup failure. Its reason is passed
    // through the wrapper's TakeDeletionRefusal.
    EXPECT_EQ(System.DeleteFoundFile(L"C:\\s.ocx"), DeletionRefusedCode);
    EXPECT_FALSE(System.TakeBackupFailure());
    EXPECT_EQ(System.TakeDeletionRefusal(), L"C:\\s.ocx is no longer the file the search found");
    // When the copy fails, the wrapper answers BackupFailedCode and keeps "disk full" for
    // TakeBackupFailure; the inner deletion is never reached.
    EXPECT_EQ(System.DeleteFoundFile(L"C:\\f.ocx"), BackupFailedCode);
    EXPECT_EQ(System.TakeBackupFailure(), L"disk full");
    EXPECT_EQ(Calls,
        (TCalls{L"back up C:\\a.ocx from opened C:\\a.ocx", L"delete C:\\a.ocx",
            L"back up C:\\f.ocx from opened C:\\f.ocx"}));
    // Only a.ocx went; the refused file and the file that could not be copied both remain.
    EXPECT_EQ(Inner.Files, (std::set<std::wstring>{L"C:\\s.ocx", L"C:\\f.ocx"}));
}

TEST(RecordedRemoval, ReportLineOfEachOutcome)
{
    kc::test::UseNoCatalogue();
    const TErrorText Text = [](std::uint32_t ACode) { return L"error " + std::to_wstring(ACode); };
    const TRemovalAction Ocx = Action(TRemovalStep::UnregisterControl, L"C:\\x.ocx");
    // A failed unregistration with its own text keeps that text as the detail; the code is not
    // passed through Text.
    const auto Crash = ReportEntryOf(Ocx, {TActionResult::Failed, 0xC0000005u, L"crashed"}, std::nullopt, Text);
    ASSERT_TRUE(Crash);
    EXPECT_EQ(Crash->Action, TReportAction::UnregisterFailed);
    EXPECT_EQ(Crash->Detail, L"crashed");

    const TRemovalAction Delete = Action(TRemovalStep::DeleteFoundFile, L"C:\\x.ocx");
    // A failed deletion with an empty text gets Text(32), giving "error 32".
    const auto Failed = ReportEntryOf(Delete, {TActionResult::Failed, 32, L""}, std::nullopt, Text);
    ASSERT_TRUE(Failed);
    EXPECT_EQ(Failed->Action, TReportAction::DeleteFailed);
    EXPECT_EQ(Failed->Detail, L"error 32");
    // An Absent result gives no report entry, for files and for keys alike.
    EXPECT_FALSE(ReportEntryOf(Delete, {TActionResult::Absent}, std::nullopt, Text));
    EXPECT_FALSE(ReportEntryOf(Action(TRemovalStep::DeleteKey, L"K"), {TActionResult::Absent}, std::nullopt, Text));
}

namespace {

// A stream buffer that takes ALimit bytes, then fails every write, as a report on a full
// or vanished disk does.
class TFailingBuffer : public std::streambuf {
public:
    // ALimit is the total number of bytes accepted over the buffer's life.
    explicit TFailingBuffer(std::size_t ALimit)
        : FLimit(ALimit)
    {
    }
    // Every byte accepted so far, in order; the test compares it with what should have reached the
    // disk.
    std::string Taken;

protected:
    // All or nothing. A write that would pass FLimit takes no bytes and returns 0, which the
    // ostream treats as a failed write. In the test the limit is 3 + 21 = 24: the byte-order mark
    // and "Eliminato: C:\1.dll\r\n" fill it exactly, and the next 21-byte line is refused whole.
    std::streamsize xsputn(const char* AData, std::streamsize ACount) override
    {
        if (Taken.size() + static_cast<std::size_t>(ACount) > FLimit)
            return 0;
        Taken.append(AData, static_cast<std::size_t>(ACount));
        return ACount;
    }
    // With no put area set, single characters arrive here. An eof argument is answered with
    // success; any other character goes through the same limit as xsputn.
    int_type overflow(int_type AChar) override
    {
        if (traits_type::eq_int_type(AChar, traits_type::eof()))
            return traits_type::not_eof(AChar);
        const char C = traits_type::to_char_type(AChar);
        return xsputn(&C, 1) == 1 ? AChar : traits_type::eof();
    }

private:
    std::size_t FLimit;
};

class TFailingStream : public std::ostream {
public:
    explicit TFailingStream(std::size_t ALimit)
        : std::ostream(nullptr)
        , Buffer(ALimit)
    {
        // Buffer is constructed after the ostream base, so its address can only be installed here.
        // rdbuf also clears the bad state left by the null buffer.
        rdbuf(&Buffer);
    }
    // Public so that the test can read Taken after the report has taken ownership of the stream.
    TFailingBuffer Buffer;
};

} // namespace

// A report line that cannot be written stops the removal there: nothing more is deleted
// that the report would not name, the run counts as incomplete (exit code 1) and the error
// is kept for report.json. Nothing escapes the run.
TEST(RecordedRemoval, AReportThatCannotBeWrittenStopsTheDeletions)
{
    kc::test::UseNoCatalogue();
    TCalls Calls;
    TSystem Inner(Calls);
    TBackup Backup(Calls);
    Inner.Files = {L"C:\\1.dll", L"C:\\2.dll", L"C:\\3.dll"};
    TRemovalPlan Plan;
    for (const wchar_t* File : {L"C:\\1.dll", L"C:\\2.dll", L"C:\\3.dll"})
        Plan.Actions.push_back(Action(TRemovalStep::DeleteFoundFile, File));

    // The byte-order mark and the first line fit; the second line does not.
    const std::size_t Limit = 3 + WideToUtf8(L"Eliminato: C:\\1.dll\r\n").size();
    // Limit is 24 bytes, as traced in xsputn. The first line fits, and the second file's line
    // fails.
    auto Stream = std::make_unique<TFailingStream>(Limit);
    // Keeps a reference before ownership moves into the report; it stays valid while Report lives.
    TFailingStream& Out = *Stream;
    // The report writes to the given stream. The name "report.txt" is the one the error text below
    // is expected to contain.
    TRemovalReport Report(fs::path("report.txt"), std::move(Stream));
    TBackingUpRemovalSystem System(Inner, Backup);
    std::wstring Error;
    EXPECT_NO_THROW(Error = ExecuteReportedRemoval(Plan, System, Report, {}));

    EXPECT_NE(Error.find(L"report.txt"), std::wstring::npos) << std::string(Error.begin(), Error.end());
    // C:\2.dll was already deleted when its line failed to be written. The run stops there, so
    // C:\3.dll is never backed up or deleted.
    const TCalls Expected = {L"back up C:\\1.dll", L"delete C:\\1.dll", L"back up C:\\2.dll", L"delete C:\\2.dll"};
    EXPECT_EQ(Calls, Expected) << "the third file is not touched";
    EXPECT_TRUE(Inner.Files.count(L"C:\\3.dll"));
    // Only the mark and the first line got through; the rejected line left no partial bytes.
    EXPECT_EQ(Out.Buffer.Taken, WideToUtf8(L"\uFEFFEliminato: C:\\1.dll\r\n"));
    EXPECT_TRUE(Report.Counts().Stopped);
    EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft);
    // The error returned by the run is the one the report keeps for report.json.
    EXPECT_EQ(Report.Error(), Error);
}

// An error inside the removal (here the system throwing) ends it with its line before the
// summary; what was done before stays reported.
TEST(RecordedRemoval, AnErrorEndsTheRunWithItsLineAndTheSummary)
{
    kc::test::UseNoCatalogue();
    // Throws on the second action, after a file deletion has already been reported.
    class TThrowingSystem : public TSystem {
    public:
        using TSystem::TSystem;
        TKeyDeletion DeleteKey(const std::wstring&, TRegistryRoot, std::uint8_t) override
        {
            throw std::runtime_error("registry gone");
        }
    };
    TCalls Calls;
    TThrowingSystem Inner(Calls);
    TBackup Backup(Calls);
    Inner.Files = {L"C:\\1.dll"};
    TRemovalPlan Plan;
    Plan.Actions = {Action(TRemovalStep::DeleteFoundFile, L"C:\\1.dll"), Action(TRemovalStep::DeleteKey, L"K1"),
        Action(TRemovalStep::StartUninstaller, L"C:\\u.exe")};
    const fs::path File = fs::temp_directory_path() / ("kc-stopped-" + std::to_string(std::random_device{}()) + ".txt");
    {
        TRemovalReport Report(File);
        TBackingUpRemovalSystem System(Inner, Backup);
        // The exception's message becomes the returned error, and no exception leaves the call.
        EXPECT_EQ(ExecuteReportedRemoval(Plan, System, Report, {}), L"registry gone");
        EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft);
        // Only the file's action is recorded. The key that threw and the uninstaller after it are
        // not.
        ASSERT_EQ(Report.Actions().size(), 1u);
    }
    // Nothing in the plan runs after the error.
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), L"start C:\\u.exe"), 0);
    const std::string Text = Read(File);
    // The order is the completed deletion's line, then the interruption line, then the summary.
    EXPECT_NE(Text.find("Eliminato: C:\\1.dll\r\nEsecuzione interrotta da un errore: registry gone\r\nRiepilogo: "),
        std::string::npos)
        << Text;
    fs::remove(File);
}

namespace {

// The recording system, able to tell a file held open and to leave it to the next restart.
class THoldingSystem : public TSystem {
public:
    using TSystem::TSystem;
    // The text FileHolders returns for any path.
    std::wstring Holders;
    // Only error code 32 counts as held open, matching the DeleteErrors set in the test.
    bool HeldOpen(const std::wstring&, std::uint32_t AError) override { return AError == 32; }
    // Logs the scheduling and always succeeds.
    std::uint32_t DeleteAtRestart(const std::wstring& APath) override
    {
        Calls.push_back(L"at restart " + APath);
        return 0;
    }
    std::wstring FileHolders(const std::wstring&) override { return Holders; }
};

} // namespace

// A file held open is backed up before the deletion that fails, then left to the next
// restart: its own report line, outcome "scheduled", and a run that needs a restart (3010)
// as long as nothing else is wrong. The report ends with what the search after it found.
TEST(RecordedRemoval, AFileHeldOpenIsBackedUpThenLeftToTheNextRestart)
{
    kc::test::UseNoCatalogue();
    TCalls Calls;
    THoldingSystem Inner(Calls);
    TBackup Backup(Calls);
    // C:\other.inf fails the same way but is not in the plan, so it is expected never to be
    // touched.
    Inner.Files = {L"C:\\held.inf", L"C:\\other.inf", L"C:\\a.dll"};
    Inner.DeleteErrors[L"C:\\held.inf"] = 32;
    Inner.DeleteErrors[L"C:\\other.inf"] = 32;
    Inner.Holders = L"notepad.exe (1234)";
    TRemovalPlan Plan;
    for (const wchar_t* File : {L"C:\\a.dll", L"C:\\held.inf"})
        Plan.Actions.push_back(Action(TRemovalStep::DeleteFoundFile, File));
    const fs::path File = fs::temp_directory_path() / ("kc-held-" + std::to_string(std::random_device{}()) + ".txt");
    {
        TRemovalReport Report(File);
        TBackingUpRemovalSystem System(Inner, Backup);
        // An empty string means the run was not stopped.
        EXPECT_EQ(ExecuteReportedRemoval(Plan, System, Report, {}), L"");
        EXPECT_EQ(Report.Counts().Scheduled, 1);
        // Only the held file is listed, not C:\a.dll, which was deleted.
        EXPECT_EQ(ScheduledFiles(Report.Actions()), (std::vector<std::wstring>{L"C:\\held.inf"}));
        ASSERT_EQ(Report.Actions().size(), 2u);
        EXPECT_EQ(Report.Actions()[1].Outcome, L"scheduled");
        // The detail of the scheduled action is the holders text, "notepad.exe (1234)".
        EXPECT_EQ(Report.Actions()[1].Detail, L"notepad.exe (1234)");
        EXPECT_EQ(Report.ExitCode(), ExitRestartRequired);
        // An empty list of leftovers keeps the restart exit code; the report still gets a "Rimasti
        // dopo la rimozione: 0" line, which is checked at the end.
        Report.AddLeftAfterRemoval({});
        EXPECT_EQ(Report.ExitCode(), ExitRestartRequired);
        EXPECT_NE(Report.RestartMessage(L"C:\\R").find(L"file in uso 1."), std::wstring::npos);
    }
    // The held file is copied before the deletion that fails, and only then scheduled for the
    // restart.
    EXPECT_EQ(Calls,
        (TCalls{L"back up C:\\a.dll", L"delete C:\\a.dll", L"back up C:\\held.inf", L"delete C:\\held.inf",
            L"at restart C:\\held.inf"}));
    const std::string Text = Read(File);
    EXPECT_NE(Text.find(WideToUtf8(L"Eliminato: C:\\a.dll\r\n"
                                   L"File in uso, sar\u00e0 eliminato al prossimo riavvio: C:\\held.inf "
                                   L"(aperto da notepad.exe (1234))\r\nRiepilogo: ")),
        std::string::npos)
        << Text;
    EXPECT_TRUE(Text.ends_with("non rimossi senza copia di sicurezza 0.\r\nRimasti dopo la rimozione: 0\r\n")) << Text;
    fs::remove(File);
}

// The exit code of a removal from what its report holds.
TEST(RecordedRemoval, ExitCodeOfEachOutcome)
{
    kc::test::UseNoCatalogue();
    const TReportEntry Deleted{TReportAction::Deleted, L"C:\\a.dll"};
    const TReportEntry Scheduled{TReportAction::Scheduled, L"C:\\held.inf"};
    const TReportEntry Failed{TReportAction::DeleteFailed, L"C:\\b.dll", L"error 5"};
    const TReportEntry Refused{TReportAction::Refused, L"C:\\open\\c.ocx", L"Everyone may write"};
    const std::vector<TJsonAction> NothingLeft;
    const std::vector<TJsonAction> KeyLeft = {{L"key", L"HKEY_CLASSES_ROOT\\Kelto.Doc", L"", L""}};
    // Each row gives the report entries, what the later search found and the exit code expected. A
    // scheduled file gives ExitRestartRequired only when nothing failed, was refused or was left.
    const struct {
        const char* Name;
        std::vector<TReportEntry> Entries;
        std::vector<TJsonAction> Left;
        int ExitCode;
    } Cases[] = {
        {"all done", {Deleted}, NothingLeft, ExitNothingLeft},
        {"nothing found", {}, NothingLeft, ExitNothingLeft},
        {"one scheduled", {Deleted, Scheduled}, NothingLeft, ExitRestartRequired},
        {"scheduled and failed", {Scheduled, Failed}, NothingLeft, ExitSomethingLeft},
        {"scheduled and refused", {Scheduled, Refused}, NothingLeft, ExitSomethingLeft},
        {"left after removal", {Deleted}, KeyLeft, ExitSomethingLeft},
        {"scheduled and left after removal", {Scheduled}, KeyLeft, ExitSomethingLeft},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case gets a fresh report writing to an in-memory stream.
        TRemovalReport Report(fs::path("report.txt"), std::make_unique<std::ostringstream>());
        for (const TReportEntry& Entry : Case.Entries)
            Report.Add(Entry);
        Report.AddLeftAfterRemoval(Case.Left);
        EXPECT_EQ(Report.ExitCode(), Case.ExitCode);
        // The free function over the counts must agree with the report's own exit code.
        EXPECT_EQ(RemovalExitCode(Report.Counts()), Case.ExitCode);
    }
}

// What the search after a removal finds is what is left: its files once each, its
// uninstallers, the keys that exist; a file left to the next restart is expected there.
TEST(RecordedRemoval, WhatTheSearchAfterTheRemovalFindsIsLeft)
{
    kc::test::UseNoCatalogue();
    // Compares lengths first, then each character after towupper, so "C:\HELD.inf" matches
    // "C:\held.inf".
    const TSameFileName SameName = [](const std::wstring& A, const std::wstring& B) {
        return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](wchar_t X, wchar_t Y) {
            return std::towupper(X) == std::towupper(Y);
        });
    };
    TRemovalPlan Again;
    Again.Actions = {
        Action(TRemovalStep::UnregisterControl, L"C:\\open\\c.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\open\\c.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\HELD.inf"),    // left to the restart as C:\held.inf
        Action(TRemovalStep::DeleteFoundFile, L"C:\\open\\C.OCX"), // listed twice
        Action(TRemovalStep::DeleteKey, L"K1"),
        Action(TRemovalStep::DeleteKey, L"K2"),
        Action(TRemovalStep::StartUninstaller, L"C:\\Kelto\\unins000.exe"),
    };
    // The predicate says which planned keys still exist, here only K2. c.ocx appears once although
    // it is planned three times, once with a differently cased path. C:\HELD.inf is dropped
    // because it matches the file left to the restart, and K1 is dropped because it no longer
    // exists.
    const std::vector<TJsonAction> Left = LeftAfterRemoval(
        Again, {L"C:\\held.inf"}, [](const TRemovalAction& AKey) { return AKey.Target == L"K2"; }, SameName);
    std::vector<std::wstring> Named;
    for (const TJsonAction& Item : Left)
        Named.push_back(Item.Kind + L" " + Item.Target);
    EXPECT_EQ(Named,
        (std::vector<std::wstring>{L"file C:\\open\\c.ocx", L"key HKEY_LOCAL_MACHINE\\K2 (vista a 32 bit)",
            L"uninstaller C:\\Kelto\\unins000.exe"}));

    // The report's last lines name each and count them.
    std::ostringstream* Out = nullptr;
    {
        // Keeps a raw pointer to read the text while the report, which now owns the stream, is
        // alive.
        auto Stream = std::make_unique<std::ostringstream>();
        Out = Stream.get();
        TRemovalReport Report(fs::path("report.txt"), std::move(Stream));
        Report.AddLeftAfterRemoval(Left);
        // Left counts the three items named in Left.
        EXPECT_EQ(Report.Counts().Left, 3);
        ASSERT_TRUE(Report.LeftAfterRemoval());
        EXPECT_EQ(Report.LeftAfterRemoval()->size(), 3u);
        const std::string Text = Out->str();
        EXPECT_TRUE(
            Text.ends_with(WideToUtf8(L"Ancora presente dopo la rimozione: C:\\open\\c.ocx\r\n"
                                      L"Ancora presente dopo la rimozione: HKEY_LOCAL_MACHINE\\K2 (vista a 32 bit)\r\n"
                                      L"Ancora presente dopo la rimozione: C:\\Kelto\\unins000.exe\r\n"
                                      L"Rimasti dopo la rimozione: 3\r\n")))
            << Text;
        // The message for an incomplete run carries the same count as the report's last line.
        EXPECT_NE(Report.IncompleteMessage(L"C:\\R").find(L"Rimasti dopo la rimozione: 3."), std::wstring::npos);
    }
}

// A control's unregistration deletes keys of its own: with the plan given, every key the
// plan deletes is backed up before the first control is unregistered, and a key whose
// backup fails keeps every control from being unregistered until it is saved.
TEST(RecordedRemoval, KeysAreBackedUpBeforeTheFirstUnregistration)
{
    kc::test::UseNoCatalogue();
    TRemovalPlan Plan;
    Plan.Actions = {Action(TRemovalStep::UnregisterControl, L"C:\\a.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\a.ocx"), Action(TRemovalStep::UnregisterControl, L"C:\\b.ocx"),
        Action(TRemovalStep::DeleteFoundFile, L"C:\\b.ocx"), Action(TRemovalStep::DeleteKey, L"K1"),
        Action(TRemovalStep::DeleteKey, L"K2")};
    {
        TCalls Calls;
        TSystem Inner(Calls);
        TBackup Backup(Calls);
        Inner.Files = {L"C:\\a.ocx", L"C:\\b.ocx"};
        Inner.Keys = {L"K1", L"K2"};
        TRemovalReport Report(fs::path("report.txt"), std::make_unique<std::ostringstream>());
        TBackingUpRemovalSystem System(Inner, Backup);
        // Called before the run, with the whole plan, so that the keys can be saved before any
        // control's own unregistration could remove them.
        System.BackUpKeysBeforeUnregistration(Plan);
        ExecuteReportedRemoval(Plan, System, Report, {});
        // Each key is copied twice: once up front, before a.ocx is unregistered, and again right
        // before its own deletion.
        const TCalls Expected = {L"back up key K1", L"back up key K2", L"unregister C:\\a.ocx", L"back up C:\\a.ocx",
            L"delete C:\\a.ocx", L"unregister C:\\b.ocx", L"back up C:\\b.ocx", L"delete C:\\b.ocx", L"back up key K1",
            L"delete key K1", L"back up key K2", L"delete key K2"};
        EXPECT_EQ(Calls, Expected);
        EXPECT_EQ(Report.Counts().NotBackedUp, 0);
    }
    {
        TCalls Calls;
        TSystem Inner(Calls);
        TBackup Backup(Calls);
        Inner.Files = {L"C:\\a.ocx", L"C:\\b.ocx"};
        // K2's copy fails. Keys is empty here, yet the test still expects the copies to be tried.
        Backup.Failures[L"K2"] = L"Access is denied. (5)";
        TRemovalReport Report(fs::path("report.txt"), std::make_unique<std::ostringstream>());
        TBackingUpRemovalSystem System(Inner, Backup);
        System.BackUpKeysBeforeUnregistration(Plan);
        ExecuteReportedRemoval(Plan, System, Report, {});
        // With K2 unsaved, neither control is unregistered.
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), L"unregister C:\\a.ocx"), 0);
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), L"unregister C:\\b.ocx"), 0);
        // K1 is saved once before the first control; K2 is tried again before the second.
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), L"back up key K2"), 3);
        std::vector<std::wstring> Unregistrations;
        for (const TJsonAction& A : Report.Actions())
            if (A.Kind == L"unregister")
                Unregistrations.push_back(A.Outcome + L" " + A.Detail);
        // Each control's failure detail names the unsaved key followed by its backup error.
        const std::vector<std::wstring> ExpectedLines(
            2, L"failed HKEY_LOCAL_MACHINE\\K2 (vista a 32 bit): Access is denied. (5)");
        EXPECT_EQ(Unregistrations, ExpectedLines);
    }
    // Without a control nothing is exported early.
    TCalls Calls;
    TSystem Inner(Calls);
    TBackup Backup(Calls);
    TRemovalPlan KeysOnly;
    KeysOnly.Actions = {Action(TRemovalStep::DeleteKey, L"K1")};
    TRemovalReport Report(fs::path("report.txt"), std::make_unique<std::ostringstream>());
    TBackingUpRemovalSystem System(Inner, Backup);
    // The plan has no control, so nothing is exported up front and K1 is copied only once, right
    // before its deletion.
    System.BackUpKeysBeforeUnregistration(KeysOnly);
    ExecuteReportedRemoval(KeysOnly, System, Report, {});
    const TCalls Expected = {L"back up key K1", L"delete key K1"};
    EXPECT_EQ(Calls, Expected);
}
