// The reports: report.txt and restore.txt as bytes (UTF-8 mark, CR LF, one line per
// outcome in the order given, the summary), in the chosen language, with counts that give
// the exit code and the message after the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "cleaner/CommandLine.h"
#include "cleaner/RemovalReport.h"
#include "cleaner/RemovalTexts.h"
#include "tests/cleaner/ShippedLanguage.h"
#include "base/Exceptions.h"
#include "base/Utf.h"

using namespace kclog;

using namespace kc::cleaner;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, so report files from one test or from an earlier run
// never meet another's.
class RemovalReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test that follows expects Italian texts after this call; only
        // SpeaksTheChosenLanguage switches to a shipped language.
        kc::test::UseNoCatalogue();
        // A folder name outside ASCII: the reports are written where the user's profile is,
        // whatever its name.
        Folder = fs::temp_directory_path() / fs::path(u8"kc-report-\u00e8\u4e2d-");
        // A random suffix keeps runs that share the temporary directory apart; a folder left
        // behind by a failed run is not reused.
        Folder += std::to_string(std::random_device{}());
        fs::create_directories(Folder);
    }
    // Removes the folder whether or not the test passed.
    void TearDown() override
    {
        // The error_code overload of remove_all reports failure here instead of throwing, so a
        // report file still held open cannot make TearDown throw.
        std::error_code Ignored;
        fs::remove_all(Folder, Ignored);
    }

    std::string Read(const fs::path& AFile)
    {
        // Binary mode returns the bytes as written, so the byte-order mark and every CR LF reach
        // the comparisons untranslated.
        std::ifstream In(AFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    fs::path Folder;
};

// Shared by several tests so their expected texts can be built from the same path.
const std::wstring Ocx = L"C:\\windows\\system32\\Shared\\CCubeX20.ocx";
const std::wstring Uninstaller = L"C:\\Program Files (x86)\\Kelto\\uninstallKeltoReader_ActiveX.exe";

// One outcome of each kind, in the order a removal does them.
const std::vector<TReportEntry> Removal = {
    {TReportAction::Unregistered, Ocx, L"", {}},
    {TReportAction::Deleted, Ocx, L"", {}},
    {TReportAction::UnregisterFailed, L"C:\\k\\KeltoReader.ocx", L"crashed with exception 0xC0000005", {}},
    {TReportAction::DeleteFailed, L"C:\\k\\KeltoReader.ocx", L"Access denied. (5)\r\n", {}},
    {TReportAction::BackupFailed, L"C:\\k\\Citt\u00e0 \u4e2d.ocx", L"Sharing violation. (32)", {}},
    {TReportAction::KeyDeleted, L"HKEY_CLASSES_ROOT\\CLSID\\{X} (vista a 32 bit)", L"", {}},
    {TReportAction::KeyDeleteFailed, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\kelto (vista predefinita)",
        L"Access denied. (5)", {}},
    {TReportAction::Refused, Uninstaller, L"Everyone (S-1-1-0) may write", {}},
    {TReportAction::UninstallerStarted, Uninstaller, L"", {}},
    {TReportAction::UninstallerStarted, Uninstaller, L"", 3221225477u},
    {TReportAction::UninstallerFailed, Uninstaller, L"The file cannot be found. (2)", {}},
};

} // namespace

// The counts come from the kinds of outcome. Failed is 4: UnregisterFailed, DeleteFailed,
// KeyDeleteFailed and UninstallerFailed. BackupFailed counts only in NotBackedUp, and both
// UninstallerStarted entries count as started.
TEST_F(RemovalReport, WritesOneLinePerOutcomeAndTheSummary)
{
    const fs::path File = Folder / fs::path(TRemovalReport::FileName);
    {
        TRemovalReport Report(File);
        for (const TReportEntry& Entry : Removal)
            Report.Add(Entry);
        Report.Close();
        const TRemovalCounts& C = Report.Counts();
        EXPECT_EQ(C.Unregistered, 1);
        EXPECT_EQ(C.Deleted, 1);
        EXPECT_EQ(C.KeysDeleted, 1);
        EXPECT_EQ(C.UninstallersStarted, 2);
        EXPECT_EQ(C.Refused, 1);
        EXPECT_EQ(C.Failed, 4);
        EXPECT_EQ(C.NotBackedUp, 1);
        // Any failure, refusal or item not backed up makes the exit code ExitSomethingLeft.
        EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft);
    }
    // Each detail follows the path in parentheses. The DeleteFailed detail "Access denied.
    // (5)\r\n" loses its trailing line break, so it cannot split the line. The exit code appears
    // only for the entry whose optional holds 3221225477.
    const std::string Expected = WideToUtf8(
        L"\uFEFF"
        L"Deregistrato: C:\\windows\\system32\\Shared\\CCubeX20.ocx\r\n"
        L"Eliminato: C:\\windows\\system32\\Shared\\CCubeX20.ocx\r\n"
        L"Deregistrazione non riuscita: C:\\k\\KeltoReader.ocx (crashed with exception 0xC0000005)\r\n"
        L"Eliminazione non riuscita: C:\\k\\KeltoReader.ocx (Access denied. (5))\r\n"
        L"Copia di sicurezza non riuscita, elemento non rimosso: C:\\k\\Citt\u00e0 \u4e2d.ocx (Sharing violation. (32))\r\n"
        L"Chiave eliminata: HKEY_CLASSES_ROOT\\CLSID\\{X} (vista a 32 bit)\r\n"
        L"Eliminazione della chiave non riuscita: HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\kelto (vista predefinita) "
        L"(Access denied. (5))\r\n"
        L"Non eseguito perch\u00e9 non sicuro: C:\\Program Files (x86)\\Kelto\\uninstallKeltoReader_ActiveX.exe "
        L"(Everyone (S-1-1-0) may write)\r\n"
        L"Programma di disinstallazione avviato: C:\\Program Files (x86)\\Kelto\\uninstallKeltoReader_ActiveX.exe\r\n"
        L"Programma di disinstallazione avviato: C:\\Program Files (x86)\\Kelto\\uninstallKeltoReader_ActiveX.exe "
        L"(codice di uscita 3221225477)\r\n"
        L"Avvio del programma di disinstallazione non riuscito: C:\\Program Files (x86)\\Kelto\\"
        L"uninstallKeltoReader_ActiveX.exe (The file cannot be found. (2))\r\n"
        L"Riepilogo: deregistrati 1, file eliminati 1, chiavi eliminate 1, programmi di disinstallazione avviati 2, "
        L"non eseguiti perch\u00e9 non sicuri 1, non riusciti 4, non rimossi senza copia di sicurezza 1.\r\n");
    // Read after the block closes, so the file is compared with the report already gone.
    EXPECT_EQ(Read(File), Expected);
}

// A run cut short still leaves its lines: each is on disk once added; the summary comes
// when the report goes, and nothing can be added after it.
TEST_F(RemovalReport, LinesAreOnDiskAsTheyComeAndTheSummaryClosesIt)
{
    const fs::path File = Folder / "report.txt";
    {
        TRemovalReport Report(File);
        Report.Add({TReportAction::Deleted, Ocx, L"", {}});
        // The line is on disk straight after Add, before any Close or destruction, so a run cut
        // short keeps what it did.
        EXPECT_EQ(Read(File),
            "\xEF\xBB\xBF"
            "Eliminato: " +
                WideToUtf8(Ocx) + "\r\n");
        // A single deletion leaves nothing behind, so the exit code is ExitNothingLeft and the
        // counts are complete.
        EXPECT_EQ(Report.ExitCode(), ExitNothingLeft);
        EXPECT_TRUE(Report.Counts().Complete());
    }
    // The summary appears only once the report is destroyed at the end of the block above.
    EXPECT_NE(Read(File).find("\r\nRiepilogo: deregistrati 0, file eliminati 1, "), std::string::npos);

    TRemovalReport Report(File);
    Report.Close();
    // After Close the report is finished: adding a line is an assertion failure, not a silent
    // append after the summary.
    EXPECT_THROW(Report.Add({TReportAction::Deleted, Ocx, L"", {}}), EAssertionFailed);
    // The constructor does not create missing parent folders; it throws EInOutError.
    EXPECT_THROW(TRemovalReport(Folder / "missing" / "report.txt"), EInOutError);
}

// A refusal alone keeps the run from being complete, and the message after the run gives
// the counts and the folder.
TEST_F(RemovalReport, TheMessageAfterAnIncompleteRun)
{
    TRemovalReport Report(Folder / "report.txt");
    // One refusal with no failure is enough to give ExitSomethingLeft.
    Report.Add({TReportAction::Refused, Uninstaller, L"why", {}});
    EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft);
    // The message is for the screen, not the file, so it uses plain LF. It lists failed, refused
    // and not backed up (0, 1, 0 here), then the folder passed in.
    EXPECT_EQ(Report.IncompleteMessage(L"C:\\Users\\a\\AppData\\Local\\KeltoCleaner\\Removals\\2025-01-02_03-04-05"),
        L"La rimozione \u00e8 terminata, ma non tutto \u00e8 andato a buon fine: non riusciti 0, non eseguiti "
        L"perch\u00e9 non sicuri 1, non rimossi senza copia di sicurezza 0.\n\nIl resoconto e la copia di "
        L"sicurezza sono nella cartella:\nC:\\Users\\a\\AppData\\Local\\KeltoCleaner\\Removals\\2025-01-02_03-04-05");
}

// The report follows the language of the run.
TEST_F(RemovalReport, SpeaksTheChosenLanguage)
{
    kc::test::UseShippedLanguage("en");
    const fs::path File = Folder / "report.txt";
    {
        TRemovalReport Report(File);
        // KeyDisplayName follows the language too: View32 gives "(32-bit view)" here but "(vista a
        // 32 bit)" in Italian.
        Report.Add({TReportAction::KeyDeleted, KeyDisplayName(TRegistryRoot::LocalMachine, View32, L"SOFTWARE\\Kelto"),
            L"", {}});
        // An exit code of 0 is still printed, "(exit code 0)", because the optional holds a value;
        // only an empty optional leaves it out.
        Report.Add({TReportAction::UninstallerStarted, Uninstaller, L"", 0u});
    }
    EXPECT_EQ(Read(File),
        WideToUtf8(L"\uFEFF"
                   L"Key deleted: HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelto (32-bit view)\r\n"
                   L"Uninstaller started: " +
            Uninstaller +
            L" (exit code 0)\r\n"
            L"Summary: unregistered 0, files deleted 0, keys deleted 1, uninstallers started 1, "
            L"not run as unsafe 0, failed 0, not removed for want of a backup 0.\r\n"));
}

TEST_F(RemovalReport, KeysAreNamedWithRootAndView)
{
    // The root is written out in full, and ProcessView is named "vista predefinita" rather than a
    // bit width.
    EXPECT_EQ(KeyDisplayName(TRegistryRoot::ClassesRoot, ProcessView, L"CLSID\\{X}"),
        L"HKEY_CLASSES_ROOT\\CLSID\\{X} (vista predefinita)");
    EXPECT_EQ(KeyDisplayName(TRegistryRoot::CurrentUser, ProcessView, L"SOFTWARE\\classes\\.kelto"),
        L"HKEY_CURRENT_USER\\SOFTWARE\\classes\\.kelto (vista predefinita)");
    EXPECT_EQ(KeyDisplayName(TRegistryRoot::LocalMachine, View64, L"SOFTWARE\\Classes\\TypeLib\\{X}"),
        L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\TypeLib\\{X} (vista a 64 bit)");
    // The subkey is kept as given: a Wow6432Node path under View32 is not rewritten or shortened.
    EXPECT_EQ(KeyDisplayName(TRegistryRoot::ClassesRoot, View32, L"Wow6432Node\\CLSID\\{X}"),
        L"HKEY_CLASSES_ROOT\\Wow6432Node\\CLSID\\{X} (vista a 32 bit)");
}

TEST_F(RemovalReport, RestoreReportCountsWhatCameBack)
{
    const fs::path File = Folder / fs::path(TRestoreReport::FileName);
    TRestoreReport Report(File);
    Report.Add({TRestoreAction::FileRestored, Ocx, L""});
    Report.Add({TRestoreAction::KeyRestored, L"HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Kelto", L""});
    // Only files and keys restored, so nothing is left.
    EXPECT_EQ(Report.ExitCode(), ExitNothingLeft);
    EXPECT_EQ(Report.Message(L"D:\\r"),
        L"Il ripristino \u00e8 terminato: file ripristinati 1, chiavi ripristinate 1.\n\n"
        L"Il resoconto \u00e8 nella cartella:\nD:\\r");
    // A file kept because it is newer counts as not restored, so the exit code changes even
    // without any failure.
    Report.Add({TRestoreAction::FileKeptNewer, L"C:\\k\\x.ocx", L""});
    EXPECT_EQ(Report.ExitCode(), ExitSomethingLeft) << "a file kept in place did not come back";
    Report.Add({TRestoreAction::FileFailed, L"C:\\k\\y.ocx", L"Access denied. (5)"});
    Report.Add({TRestoreAction::KeyFailed, L"HKEY_CURRENT_USER\\k", L"Access denied. (5)"});
    // An unreadable backup counts as a failure, and its line puts the detail after a colon, not in
    // parentheses.
    Report.Add(
        {TRestoreAction::BackupUnreadable, L"D:\\r\\keys.reg", L"line 3: key deletions ([-key]) are not supported"});
    Report.Close();
    // Failed is 3: FileFailed, KeyFailed and BackupUnreadable. The message also gives the
    // kept-newer count, 1.
    EXPECT_EQ(Report.Message(L"D:\\r"),
        L"Il ripristino \u00e8 terminato, ma non tutto \u00e8 stato ripristinato: non riusciti 3, file non "
        L"ripristinati perch\u00e9 pi\u00f9 recenti 1.\n\nIl resoconto \u00e8 nella cartella:\nD:\\r");
    // The summary order differs from the message: files restored, kept newer, keys restored,
    // failed.
    EXPECT_EQ(Read(File),
        WideToUtf8(L"\uFEFF"
                   L"Ripristinato: " +
            Ocx +
            L"\r\n"
            L"Chiave ripristinata: HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Kelto\r\n"
            L"Non ripristinato, il file presente \u00e8 pi\u00f9 recente: C:\\k\\x.ocx\r\n"
            L"Ripristino non riuscito: C:\\k\\y.ocx (Access denied. (5))\r\n"
            L"Ripristino della chiave non riuscito: HKEY_CURRENT_USER\\k (Access denied. (5))\r\n"
            L"Il file D:\\r\\keys.reg non \u00e8 leggibile: line 3: key deletions ([-key]) are not "
            L"supported\r\n"
            L"Riepilogo: file ripristinati 1, file non ripristinati perch\u00e9 pi\u00f9 recenti 1, "
            L"chiavi ripristinate 1, non riusciti 3.\r\n"));
}

// The usage (or a refusal to run) for the path of /REPORT: the report's form, with every
// line end as CR LF whether the text came from a catalogue or not.
TEST_F(RemovalReport, TextFilesForTheReportPath)
{
    const fs::path File = Folder / "usage.txt";
    // Both LF and CR LF in the input become CR LF, the blank line survives as an empty CR LF line,
    // and a final CR LF is added after "fine".
    ASSERT_TRUE(WriteReportText(File, L"Uso:\nuna riga\r\naltra\n\nfine"));
    EXPECT_EQ(Read(File), "\xEF\xBB\xBFUso:\r\nuna riga\r\naltra\r\n\r\nfine\r\n");
    // Unlike the TRemovalReport constructor, a missing folder gives false here rather than an
    // exception.
    EXPECT_FALSE(WriteReportText(Folder / "missing" / "usage.txt", L"x"));
}
