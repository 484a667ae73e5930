// The program's command line: the runs it asks for, the values it carries (quoted or not,
// backslashes as written), and every way it can be bad, with the message the user gets.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/Utf.h"
#include "cleaner/CommandLine.h"
#include "tests/cleaner/ShippedLanguage.h"

using namespace kc::cleaner;

namespace {

// Fixture for the tests whose expectations hold message or usage text, so each one starts from the
// same known language.
class CommandLine : public ::testing::Test {
protected:
    // Runs before each test body, so every test starts with no catalogue loaded and gets the
    // built-in Italian texts its expectations spell out; a test that needs another language
    // switches with UseShippedLanguage inside its body.
    void SetUp() override { kc::test::UseNoCatalogue(); }
};

// Builds a component choice with exactly the listed boxes set, so a row can name its expected
// components as pointers to members; every other member keeps what a default-constructed
// TComponentChoice holds. For example, Boxes({&C::Reader, &C::Olap28}) sets just those two, and an
// empty list gives the default choice.
TComponentChoice Boxes(std::initializer_list<bool TComponentChoice::*> ABoxes)
{
    TComponentChoice Choice;
    // Each pointer-to-member selects one bool field of the local choice; naming a box twice only
    // sets it twice.
    for (const auto Box : ABoxes)
        Choice.*Box = true;
    return Choice;
}

} // namespace

// Each row is a whole command line and everything the parser must make of it. Between them the
// rows cover case-insensitive switches, tabs, quotes around a whole argument or only its value, a
// trailing comma in the component list, and a backslash kept before a closing quote.
TEST_F(CommandLine, ReadsEveryRunAndItsValues)
{
    using C = TComponentChoice;
    const struct {
        std::wstring_view Arguments;
        TRunMode Mode;
        bool Silent;
        // An empty optional here means the switch was absent, and it is compared with the parsed
        // line's own optional, so a value the row does not list must not appear in the result.
        std::optional<TComponentChoice> Components;
        std::optional<std::wstring> Folder;
        std::optional<std::wstring> Report;
        // A plain string rather than an optional: empty in every row without /RESTORE, and taken
        // as written in the others, including the word latest in either case.
        std::wstring Restore;
    } Cases[] = {
        {L"", TRunMode::Wizard, false, {}, {}, {}, L""},
        {L"  \t ", TRunMode::Wizard, false, {}, {}, {}, L""},
        {L"/S", TRunMode::Unattended, true, {}, {}, {}, L""},
        {L"/s", TRunMode::Unattended, true, {}, {}, {}, L""},
        {L"/S /COMPONENTS=\"KeltoReader ActiveX, 2.8\"", TRunMode::Unattended, true, Boxes({&C::Reader, &C::Olap28}),
            {}, {}, L""},
        {L"/s /components=keltowebcomponents,2.1,2.3,2.4,2.5,2.7,", TRunMode::Unattended, true,
            Boxes({&C::WebComponents, &C::Olap21, &C::Olap23, &C::Olap24, &C::Olap25, &C::Olap27}), {}, {}, L""},
        {L"\"/COMPONENTS=KeltoReader ActiveX\" /S", TRunMode::Unattended, true, Boxes({&C::Reader}), {}, {}, L""},
        // A backslash before the closing quote stays a backslash.
        {L"/S /FOLDER=\"C:\\Program Files\\Kelto\\\"", TRunMode::Unattended, true, {}, L"C:\\Program Files\\Kelto\\",
            {}, L""},
        {L"/S\t/Folder=C:\\  ", TRunMode::Unattended, true, {}, L"C:\\", {}, L""},
        {L"/S /REPORT=\\\\server\\share\\reports\\pc42.txt", TRunMode::Unattended, true, {}, {},
            L"\\\\server\\share\\reports\\pc42.txt", L""},
        {L"/RESTORE=\"C:\\Users\\ad min\\AppData\\Local\\KeltoCleaner\\Removals\\2025-01-02_03-04-05\"",
            TRunMode::Restore, false, {}, {}, {},
            L"C:\\Users\\ad min\\AppData\\Local\\KeltoCleaner\\Removals\\2025-01-02_03-04-05"},
        {L"/restore=D:\\r /S /report=D:\\r.txt", TRunMode::Restore, true, {}, {}, L"D:\\r.txt", L"D:\\r"},
        // The machine's newest removal: the one word a /RESTORE takes instead of a path.
        {L"/RESTORE=latest /S", TRunMode::Restore, true, {}, {}, {}, L"latest"},
        {L"/RESTORE=\"LATEST\"", TRunMode::Restore, false, {}, {}, {}, L"LATEST"},
        {L"/?", TRunMode::Usage, false, {}, {}, {}, L""},
        {L"/S /? /REPORT=C:\\usage.txt", TRunMode::Usage, true, {}, {}, L"C:\\usage.txt", L""},
        // /DETECT searches as /S does and never shows a window.
        {L"/DETECT", TRunMode::Detect, true, {}, {}, {}, L""},
        {L"/detect /COMPONENTS=2.8 /FOLDER=C:\\Kelto /REPORT=C:\\r.JSON", TRunMode::Detect, true, Boxes({&C::Olap28}),
            L"C:\\Kelto", L"C:\\r.JSON", L""},
        {L"/S /DETECT", TRunMode::Detect, true, {}, {}, {}, L""},
        {L"/DETECT /?", TRunMode::Usage, true, {}, {}, {}, L""},
    };
    // Each row is parsed on its own. SCOPED_TRACE gets a narrowed copy made code unit by code
    // unit, which reads right only because every row here is plain ASCII.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Arguments.begin(), Case.Arguments.end()));
        const TCommandLine Line = ParseCommandLine(Case.Arguments);
        EXPECT_EQ(Line.Mode, Case.Mode);
        // A good command line carries an empty error whatever its mode, /? included.
        EXPECT_EQ(Line.Error, L"");
        EXPECT_EQ(Line.Silent, Case.Silent);
        EXPECT_EQ(Line.Components, Case.Components);
        EXPECT_EQ(Line.Folder, Case.Folder);
        EXPECT_EQ(Line.ReportCopy, Case.Report);
        EXPECT_EQ(Line.RestoreFolder, Case.Restore);
    }
}

// Nothing is ignored: each mistake makes the command line bad and says what is wrong.
TEST_F(CommandLine, EveryMistakeIsABadCommandLineWithItsReason)
{
    const struct {
        std::wstring_view Arguments;
        std::wstring_view Error;
    } Cases[] = {
        {L"/X", L"Opzione sconosciuta: /X"},
        {L"/S /SILENT", L"Opzione sconosciuta: /SILENT"},
        {L"/S /FOLDERS=C:\\", L"Opzione sconosciuta: /FOLDERS"},
        {L"-S", L"Argomento inatteso: -S"},
        {L"/S C:\\Kelto", L"Argomento inatteso: C:\\Kelto"},
        {L"/S \"\"", L"Argomento inatteso: \"\""},
        {L"/S=1", L"L'opzione /S non accetta un valore."},
        {L"/?=yes", L"L'opzione /? non accetta un valore."},
        {L"/S /FOLDER", L"L'opzione /FOLDER richiede un valore."},
        {L"/S /FOLDER=", L"L'opzione /FOLDER richiede un valore."},
        {L"/S /FOLDER=\"\"", L"L'opzione /FOLDER richiede un valore."},
        {L"/RESTORE", L"L'opzione /RESTORE richiede un valore."},
        {L"/S /REPORT", L"L'opzione /REPORT richiede un valore."},
        {L"/S /COMPONENTS= , ,", L"L'opzione /COMPONENTS richiede un valore."},
        {L"/S /s", L"L'opzione /S \u00e8 indicata pi\u00f9 di una volta."},
        {L"/S /FOLDER=C:\\ /folder=D:\\", L"L'opzione /FOLDER \u00e8 indicata pi\u00f9 di una volta."},
        {L"/RESTORE=C:\\r /FOLDER=C:\\", L"L'opzione /RESTORE non pu\u00f2 essere usata con /FOLDER."},
        {L"/RESTORE=C:\\r /S /COMPONENTS=2.1", L"L'opzione /RESTORE non pu\u00f2 essere usata con /COMPONENTS."},
        {L"/COMPONENTS=2.1", L"L'opzione /COMPONENTS pu\u00f2 essere usata solo con /S."},
        {L"/FOLDER=C:\\", L"L'opzione /FOLDER pu\u00f2 essere usata solo con /S."},
        {L"/REPORT=C:\\r.txt", L"L'opzione /REPORT pu\u00f2 essere usata solo con /S, /RESTORE o /?."},
        {L"/DETECT=yes", L"L'opzione /DETECT non accetta un valore."},
        {L"/DETECT /detect", L"L'opzione /DETECT \u00e8 indicata pi\u00f9 di una volta."},
        {L"/RESTORE=C:\\r /DETECT", L"L'opzione /RESTORE non pu\u00f2 essere usata con /DETECT."},
        {L"/DETECT /REPORT=report.json",
            L"L'opzione /REPORT richiede un percorso assoluto (C:\\... o \\\\server\\condivisione\\...): report.json"},
        {L"/S /COMPONENTS=2.2", L"Componente sconosciuto: 2.2"},
        {L"/S /COMPONENTS=2.8,KeltoReader", L"Componente sconosciuto: KeltoReader"},
        {L"/S /COMPONENTS=\"KeltoReader  ActiveX\"", L"Componente sconosciuto: KeltoReader  ActiveX"},
    };
    // Each row must give BadCommandLine with exactly the expected text. Rows show that a switch
    // typed in lower case is reported in upper case, as with /S /s, and that a quoted empty
    // argument is reported with its quotes.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Arguments.begin(), Case.Arguments.end()));
        const TCommandLine Line = ParseCommandLine(Case.Arguments);
        EXPECT_EQ(Line.Mode, TRunMode::BadCommandLine);
        EXPECT_EQ(Line.Error, Case.Error);
    }
}

// A bad unattended command line still says where its usage is to go and that nothing may
// be shown, and the message puts the reason before the usage.
TEST_F(CommandLine, ABadCommandLineKeepsSilenceAndReportPath)
{
    // /BOGUS comes last, so /S and /REPORT are read before the mistake, and the bad line still
    // keeps both.
    const TCommandLine Line = ParseCommandLine(L"/S /REPORT=C:\\logs\\kc.txt /BOGUS");
    EXPECT_EQ(Line.Mode, TRunMode::BadCommandLine);
    EXPECT_TRUE(Line.Silent);
    EXPECT_EQ(Line.ReportCopy, L"C:\\logs\\kc.txt");
    const std::wstring Message = CommandLineMessage(Line);
    // rfind with a start of 0 matches only at the beginning: the reason, a blank line, then the
    // usage heading.
    EXPECT_EQ(Message.rfind(L"Riga di comando non valida: Opzione sconosciuta: /BOGUS\n\nUso:\n", 0), 0u)
        << "starts with the reason";
    // The tail must equal the whole usage text, so the message is the reason followed by the full,
    // unshortened usage.
    EXPECT_EQ(Message.substr(Message.size() - UsageText().size()), UsageText());
    // For /? the message is the usage alone, with no reason in front of it.
    EXPECT_EQ(CommandLineMessage(ParseCommandLine(L"/?")), UsageText());
}

// /FOLDER, /REPORT and /RESTORE take only paths that do not depend on the folder or drive
// the program was started in. A relative one makes the command line bad and the message
// names the switch; a relative /REPORT is not kept either, so that not even the message
// of the bad command line is written where it points.
TEST_F(CommandLine, PathsMustBeAbsolute)
{
    // Rows pair a path with whether IsAbsolutePath accepts it. Going by the rows, only a drive
    // letter followed by a backslash, or two backslashes followed by a server and a share, counts;
    // C:report.txt, \report.txt, 1:\x and a server without a share do not.
    const struct {
        std::wstring_view Path;
        bool Absolute;
    } Paths[] = {
        {L"C:\\", true},
        {L"d:\\Kelto\\report.txt", true},
        {L"Z:\\a b\\..\\c", true},
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\reports\\pc42.txt", true},
        {L"report.txt", false},
        {L"..\\x", false},
        {L".\\Removals\\2025-01-02_03-04-05", false},
        {L"C:report.txt", false},
        {L"C:", false},
        {L"\\report.txt", false},
        {L"1:\\x", false},
        {L"\\\\server", false},
        {L"\\\\server\\", false},
        {L"\\\\\\share\\x", false},
    };
    for (const auto& Case : Paths) {
        EXPECT_EQ(IsAbsolutePath(Case.Path), Case.Absolute) << std::string(Case.Path.begin(), Case.Path.end());
        // Each path is tried with all three switches. /FOLDER and /REPORT get /S in front, because
        // without it they fail with the "solo con /S" message first; /RESTORE needs no /S.
        for (const std::wstring_view Switch : {L"/FOLDER", L"/REPORT", L"/RESTORE"}) {
            // The path is quoted so that one with a space, such as Z:\a b\..\c, stays a single
            // argument.
            const std::wstring Arguments = std::wstring(Switch == L"/RESTORE" ? L"" : L"/S ") + std::wstring(Switch) +
                L"=\"" + std::wstring(Case.Path) + L"\"";
            SCOPED_TRACE(std::string(Arguments.begin(), Arguments.end()));
            const TCommandLine Line = ParseCommandLine(Arguments);
            if (Case.Absolute) {
                EXPECT_NE(Line.Mode, TRunMode::BadCommandLine);
                EXPECT_EQ(Line.Error, L"");
                // Picks the field the switch fills. An absent optional becomes an empty string,
                // which no accepted row path equals.
                EXPECT_EQ(Switch == L"/FOLDER" ? Line.Folder.value_or(L"")
                        : Switch == L"/REPORT" ? Line.ReportCopy.value_or(L"")
                                               : Line.RestoreFolder,
                    Case.Path);
            } else {
                EXPECT_EQ(Line.Mode, TRunMode::BadCommandLine);
                EXPECT_EQ(Line.Error,
                    L"L'opzione " + std::wstring(Switch) +
                        L" richiede un percorso assoluto (C:\\... o \\\\server\\condivisione\\...): " +
                        std::wstring(Case.Path));
                // This holds for every switch: a relative /REPORT is dropped, and /FOLDER or
                // /RESTORE lines never had a report.
                EXPECT_FALSE(Line.ReportCopy.has_value()) << "nothing is written to a relative path";
                // Silent comes only from the /S that the /FOLDER and /REPORT lines carry, and a
                // bad line keeps it.
                EXPECT_EQ(Line.Silent, Switch != L"/RESTORE");
            }
        }
    }
    // For /FOLDER and /REPORT "latest" is a relative path like any other, and so are its
    // near-misses for /RESTORE.
    for (const wchar_t* Arguments :
        {L"/S /FOLDER=latest", L"/S /REPORT=latest", L"/RESTORE=latest\\", L"/RESTORE=.\\latest", L"/RESTORE=latest2"})
        EXPECT_EQ(ParseCommandLine(Arguments).Mode, TRunMode::BadCommandLine) << kclog::WideToUtf8(Arguments);
    // A relative /REPORT beside a good one's mistake: the first mistake is the reason.
    EXPECT_EQ(ParseCommandLine(L"/S /REPORT=r.txt /BOGUS").Error.rfind(L"L'opzione /REPORT richiede", 0), 0u);
}

// The usage ends with what the paths must be, in the line ends of the usage it follows.
TEST_F(CommandLine, UsageSaysThePathsMustBeAbsolute)
{
    // With no catalogue, the usage ends with the exit codes and then the path rule, and its lines
    // end in a bare LF.
    const std::wstring Italian = UsageText();
    EXPECT_TRUE(Italian.ends_with(
        L"rimozione.\n/?: mostra questo testo.\n\nCodici di uscita: 0 non resta nulla della "
        L"suite; 1 qualcosa non \u00e8 riuscito o non \u00e8 stato eseguito (vedere il resoconto), "
        L"con /DETECT resta qualcosa della suite; 2 riga di comando non valida; 3 programma avviato "
        L"senza i diritti di amministratore; 1618 un'altra esecuzione \u00e8 in corso, non \u00e8 "
        L"stato fatto nulla; 3010 la rimozione sar\u00e0 completata al prossimo riavvio del computer.\n\nI percorsi di /FOLDER, /REPORT e /RESTORE devono essere assoluti (C:\\... o "
        L"\\\\server\\condivisione\\...); la cartella di /FOLDER deve esistere."))
        << std::string(Italian.begin(), Italian.end());
    // Switches to the shipped English catalogue, whose texts use CR LF line ends.
    kc::test::UseShippedLanguage("en");
    const std::wstring English = UsageText();
    EXPECT_TRUE(English.ends_with(
        L"1618 another run is in progress, nothing was done; 3010 the removal is completed at the next restart of the "
        L"computer.\r\n\r\nThe paths of /FOLDER, /REPORT and /RESTORE must be "
        L"absolute (C:\\... or \\\\server\\share\\...); the folder of /FOLDER must exist."));
    // Every LF in the English usage must follow a CR. At - 1 never goes below zero here, because
    // the text begins with "Usage:\r\n" and so its first LF is not at index 0.
    for (std::size_t At = English.find(L'\n'); At != std::wstring::npos; At = English.find(L'\n', At + 1))
        EXPECT_EQ(English[At - 1], L'\r') << "at " << At;
}

// The same mistakes are reported in the active catalogue's language, while the switch and the bad
// value are quoted as they were given.
TEST_F(CommandLine, MessagesFollowTheLanguage)
{
    kc::test::UseShippedLanguage("en");
    EXPECT_EQ(ParseCommandLine(L"/X").Error, L"Unknown switch: /X");
    EXPECT_EQ(ParseCommandLine(L"/S /COMPONENTS=2.2").Error, L"Unknown component: 2.2");
    EXPECT_EQ(ParseCommandLine(L"/S /REPORT=report.txt").Error,
        L"The switch /REPORT needs an absolute path (C:\\... or \\\\server\\share\\...): report.txt");
    // Besides the messages, the usage heading itself is translated and ends with CR LF.
    EXPECT_EQ(UsageText().rfind(L"Usage:\r\n", 0), 0u) << "translated, with the catalogue's CR LF";
    kc::test::UseShippedLanguage("de");
    EXPECT_EQ(ParseCommandLine(L"/S /FOLDER").Error, L"Die Option /FOLDER erfordert einen Wert.");
}

// A plain TEST without the fixture, because ArgumentsOf returns no translated text. It drops the
// first token, whether quoted or bare, with the blanks after it, and returns the rest as written,
// its quotes included.
TEST(CommandLineArguments, TheProgramsNameIsDropped)
{
    EXPECT_EQ(ArgumentsOf(L"\"C:\\Program Files\\Kelto\\KeltoCleaner.exe\" /S /FOLDER=\"C:\\a b\""),
        L"/S /FOLDER=\"C:\\a b\"");
    EXPECT_EQ(ArgumentsOf(L"KeltoCleaner.exe   /S"), L"/S");
    // A program name alone, quoted or not, leaves no arguments.
    EXPECT_EQ(ArgumentsOf(L"\"KeltoCleaner.exe\""), L"");
    EXPECT_EQ(ArgumentsOf(L"KeltoCleaner"), L"");
}

// An unattended run searches as the wizard would with the same choices.
TEST_F(CommandLine, UnattendedSearchIsTheWizardsSearch)
{
    // The second argument of SearchChoiceOf becomes Is64BitSystem, as the true and false calls
    // below show. A plain /S gives the wizard's fast search, which is not advanced.
    const TSearchChoice Fast = SearchChoiceOf(ParseCommandLine(L"/S"), true);
    EXPECT_FALSE(Fast.Advanced);
    EXPECT_TRUE(Fast.Is64BitSystem);

    // Components alone make the search advanced without limiting it to a folder. Here the listed
    // versions turn on the Olap20 and Olap30 boxes and leave Olap40 off.
    const TSearchChoice Components =
        SearchChoiceOf(ParseCommandLine(L"/S /COMPONENTS=2.3,2.7,KeltoWebComponents"), false);
    EXPECT_TRUE(Components.Advanced);
    EXPECT_FALSE(Components.LimitSearch);
    EXPECT_TRUE(Components.Olap20 && Components.Olap30 && Components.WebComponents);
    EXPECT_FALSE(Components.Olap40 || Components.Reader || Components.Is64BitSystem);
    // With 2.8 on a 64-bit system, SearchSteps yields two steps, one for each system folder.
    EXPECT_EQ(SearchSteps(SearchChoiceOf(ParseCommandLine(L"/S /COMPONENTS=2.8"), true)).size(), 2u)
        << "the 2.8 engine in both system folders";

    // A folder alone limits the search to that folder and sets no engine box.
    const TSearchChoice Folder = SearchChoiceOf(ParseCommandLine(L"/S /FOLDER=D:\\Apps"), true);
    EXPECT_TRUE(Folder.Advanced && Folder.LimitSearch);
    EXPECT_FALSE(Folder.Olap20 || Folder.Olap30 || Folder.Olap40);

    // Both: the search in the folder for the chosen components only.
    const TCommandLine Both = ParseCommandLine(L"/S /COMPONENTS=2.8 /FOLDER=D:\\Apps");
    // ASSERT stops the test on a bad parse, printing its error, before SearchChoiceOf can use it.
    ASSERT_EQ(Both.Mode, TRunMode::Unattended) << Both.Error;
    const TSearchChoice InFolder = SearchChoiceOf(Both, true);
    // With both switches, the search is limited to the folder, and from the components only the
    // 2.8 engine is chosen, shown here as Olap40.
    EXPECT_TRUE(InFolder.Advanced && InFolder.LimitSearch && InFolder.Olap40);
    EXPECT_FALSE(InFolder.Olap20 || InFolder.Olap30 || InFolder.Reader || InFolder.WebComponents);
}
