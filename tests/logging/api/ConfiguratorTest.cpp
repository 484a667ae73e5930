// The property configurator: loggers, message types, user levels and appender structures
// from configuration text, and the diagnostics it writes; configuring the library again on
// the same files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/api/PropertyConfigurator.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LoggerDispenser.h"
#include "logging/output/ClientThreadAppender.h"
#include "logging/output/SharedThreadAppender.h"

using namespace kclog;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture for the property configurator. Each test starts with a freshly initialized logger
// dispenser and a diagnostics capture in a temporary directory. The loggers, structures and
// diagnostic lines a test inspects therefore come only from its own configuration.
class Configurator : public logtest::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // Tests that configure more than once call Initialize again themselves, so that
        // Structure(Root(), 0) refers to the structure of the latest pass.
        TLoggerDispenser::Initialize();
    }
    void TearDown() override { TLoggerDispenser::FreeAll(); }

    // Loads the text through a stream into TProperties, as a file would be read, and configures
    // from it. AConnection is the caller's connection string; only the DefaultDb test passes one.
    void Configure(const std::string& AText, std::string_view AConnection = "")
    {
        TProperties props;
        std::istringstream in(AText);
        props.Load(in);
        TPropertyConfigurator::DoConfigure(props, AConnection);
    }
    // The root logger is the one the dispenser returns for the empty name; the
    // LogLibrary.defaultLogger keys configure it.
    static TLogger& Root() { return *TLoggerDispenser::GetNamedLogger(""); }
    // Lists the logger's appender structures by name in their stored order. For the root logger
    // this follows the order of the definition list, with the refused structures left out.
    static std::vector<std::string> StructureNames(const TLogger& ALogger)
    {
        std::vector<std::string> names;
        for (int i = 0; i < ALogger.GetAppenderStructures().Count(); ++i)
            names.push_back(ALogger.GetAppenderStructures().GetItems(i)->GetName());
        return names;
    }
    // Precondition: AIndex is below the structure count. Where the count could differ, the tests
    // first check it through StructureNames with ASSERT_THAT.
    static const TAppenderStructure& Structure(const TLogger& ALogger, int AIndex)
    {
        return *ALogger.GetAppenderStructures().GetItems(AIndex);
    }

    logtest::TempDir FDir;
    // Declared after FDir because members are constructed in declaration order, so the directory
    // exists before the capture is given it; destruction runs the other way.
    logtest::DiagnosticsCapture FDiagnostics{FDir};
};

// A definition reads as "level, appender names". The appender keys become a structure whose
// property lines keep only what the file appender type takes. Append=yes is absent because only a
// true value is copied (next test). The lower-case "layout" key is stored as Layout.Type.
TEST_F(Configurator, RootLoggerGetsLevelAndFileStructure)
{
    Configure("LogLibrary.defaultLogger=INFO, F\n"
              "LogLibrary.appender.F=TFileAppender\n"
              "LogLibrary.appender.F.File=app.log\n"
              "LogLibrary.appender.F.layout=TSimpleLayout\n"
              "LogLibrary.appender.F.Append=yes\n");
    EXPECT_EQ(Root().GetLevel(), INFO);
    ASSERT_THAT(StructureNames(Root()), ElementsAre("F"));
    EXPECT_EQ(Structure(Root(), 0).GetAppenderType(), "TFileAppender");
    EXPECT_THAT(Structure(Root(), 0).GetPropertyLines(), ElementsAre("File=app.log", "Layout.Type=TSimpleLayout"));
    EXPECT_FALSE(Root().IsOperational()) << "configuring builds no appender";
}

TEST_F(Configurator, BooleanFileOptionsAreCopiedOnlyWhenTrue)
{
    struct Case {
        const char* value;
        bool copied;
    };
    // The check is for the word true in any case: "TRUE" and "true" are copied verbatim, while
    // "yes" and "1" are dropped entirely rather than stored as false.
    for (const Case& c : {Case{"TRUE", true}, Case{"true", true}, Case{"yes", false}, Case{"1", false}}) {
        TLoggerDispenser::Initialize();
        // The definition begins with a comma, so it sets no level and only attaches F.
        Configure(std::string("LogLibrary.defaultLogger=, F\nLogLibrary.appender.F=TFileAppender\n") +
            "LogLibrary.appender.F.Append=" + c.value + "\nLogLibrary.appender.F.AppDir=" + c.value +
            "\nLogLibrary.appender.F.AFilePerThread=" + c.value);
        const TAppenderStructure& s = Structure(Root(), 0);
        for (const char* option : {"Append", "AppDir", "AFilePerThread"})
            EXPECT_EQ(s.GetProperty(option), c.copied ? c.value : "") << option << "=" << c.value;
    }
}

// An unknown level word is reported and leaves the logger at ALL, but the rest of the definition
// is still processed. The empty item between ", ," is skipped, so "bad" gets F and G.
TEST_F(Configurator, LevelItemIsOptionalAndAnUnknownLevelIsReported)
{
    Configure("LogLibrary.defaultLogger=, F\n"
              "LogLibrary.logger.bad=verbose, F, , G\n"
              "LogLibrary.appender.F=TFileAppender\n"
              "LogLibrary.appender.G=TRollingFileAppender\n");
    EXPECT_EQ(Root().GetLevel(), ALL) << "a definition that begins with ',' sets no level";
    EXPECT_THAT(StructureNames(Root()), ElementsAre("F"));
    TLogger& bad = *TLoggerDispenser::GetNamedLogger("bad");
    EXPECT_EQ(bad.GetLevel(), ALL);
    EXPECT_THAT(StructureNames(bad), ElementsAre("F", "G")) << "the appenders are still read";
    EXPECT_THAT(
        FDiagnostics.Lines(), ::testing::Contains("### ERROR: Unable to find logger for level verbose to logger bad"));
}

TEST_F(Configurator, NamedLoggersMessageTypesAndKeyPrefixes)
{
    Configure("LogLibrary.logger.db=DEBUG, F\n"
              "LogLibrary.logger.db.MessageTypes=SQL, IO\n"
              "LogLibrary.logger.db.sub=DEBUG\n"
              "loglibrary.logger.x=DEBUG\n"
              "loglibrary.defaultlogger=WARN\n"
              "LogLibrary.defaultLogger.MessageTypes=${t}\n"
              "t=NET\n"
              "LogLibrary.logger.Root=ERROR\n"
              "LogLibrary.appender.F=TFileAppender\n");
    // Asking for "DB" finds the logger defined as "db": the level and structures set on it are
    // visible, so logger names match regardless of case.
    TLogger& db = *TLoggerDispenser::GetNamedLogger("DB");
    EXPECT_EQ(db.GetLevel(), DEBUG);
    // The MessageTypes value is split at commas and trimmed: "SQL, IO" becomes "SQL" and "IO".
    EXPECT_THAT(db.GetMessageTypes(), ElementsAre("SQL", "IO"));
    EXPECT_THAT(StructureNames(db), ElementsAre("F"));
    EXPECT_THAT(Root().GetMessageTypes(), ElementsAre("${t}")) << "message types are not expanded";
    EXPECT_EQ(Root().GetLevel(), ERROR) << "the root definition (WARN) then the logger key named root";

    // Only db and the root logger exist: neither "db.sub" nor the lower-case logger prefix
    // created one (GetNamedLogger would create them dormant with level ALL).
    EXPECT_EQ(TLoggerDispenser::GetNamedLogger("x")->GetLevel(), ALL);
    EXPECT_EQ(TLoggerDispenser::GetNamedLogger("db.sub")->GetLevel(), ALL);
}

// A Backtrace key sets the logger's backtrace capacity, with surrounding spaces trimmed (" 8 "
// gives 8). BacktraceTrigger names the level in any case ("warn" gives WARN); without one the
// trigger is ERROR. A capacity that is not a number gives 0 and no trigger. An unknown trigger
// name falls back to ERROR. Both cases are reported as warnings.
TEST_F(Configurator, BacktraceFromTheLoggersKeys)
{
    Configure("LogLibrary.defaultLogger=INFO\n"
              "LogLibrary.defaultLogger.Backtrace=64\n"
              "LogLibrary.logger.db=DEBUG\n"
              "LogLibrary.logger.db.Backtrace= 8 \n"
              "LogLibrary.logger.db.BacktraceTrigger=warn\n"
              "LogLibrary.logger.bad=DEBUG\n"
              "LogLibrary.logger.bad.Backtrace=many\n"
              "LogLibrary.logger.odd=DEBUG\n"
              "LogLibrary.logger.odd.Backtrace=4\n"
              "LogLibrary.logger.odd.BacktraceTrigger=loud\n"
              "LogLibrary.logger.plain=DEBUG\n");
    struct Case {
        TLogger& logger;
        int capacity;
        const TLevel* trigger;
    };
    // "plain" shows the default: with no Backtrace key the capacity stays 0 and the trigger stays
    // null, so no backtrace is kept.
    const Case cases[] = {
        {Root(), 64, ERROR},
        {*TLoggerDispenser::GetNamedLogger("db"), 8, WARN},
        {*TLoggerDispenser::GetNamedLogger("bad"), 0, nullptr},
        {*TLoggerDispenser::GetNamedLogger("odd"), 4, ERROR},
        {*TLoggerDispenser::GetNamedLogger("plain"), 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.logger.GetBacktraceCapacity(), c.capacity) << c.logger.GetName();
        EXPECT_EQ(c.logger.GetBacktraceTrigger(), c.trigger) << c.logger.GetName();
    }
    EXPECT_THAT(FDiagnostics.Lines(),
        ::testing::Contains(
            "# WARN: Backtrace of LogLibrary.logger.bad must be a whole number from 0 to 100000, not \"many\": no "
            "backtrace kept"));
    EXPECT_THAT(FDiagnostics.Lines(),
        ::testing::Contains("# WARN: Unknown BacktraceTrigger level \"loud\" for LogLibrary.logger.odd: ERROR used"));
}

// Variables such as ${lvl} are expanded both in logger definitions and in user debug levels.
// internalDebug=TRUE adds the INFO and DEBUG progress lines checked below.
TEST_F(Configurator, DefinitionsAndUserLevelsExpandVariables)
{
    Configure("LogLibrary.internalDebug=TRUE\n"
              "lvl=WARN\n"
              "LogLibrary.defaultLogger=${lvl}, F\n"
              "LogLibrary.appender.F=TFileAppender\n"
              "LogLibrary.userDebugLevel.mario=debug\n"
              "LogLibrary.userDebugLevel.luigi=${lvl}\n"
              "LogLibrary.userDebugLevel.=DEBUG\n"
              "LogLibrary.userDebugLevel.peach=loud\n");
    EXPECT_EQ(Root().GetLevel(), WARN);
    // The user name matches in any case ("MARIO" finds mario), and the stored threshold is the
    // level's own name: "debug" is returned as "DEBUG".
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold("MARIO"), "DEBUG");
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold("luigi"), "WARN");
    // An unknown level ("loud") stores no threshold, so the lookup gives the empty string.
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold("peach"), "");
    auto lines = FDiagnostics.Lines();
    EXPECT_THAT(lines, ::testing::Contains("INFO: Assigned debug level debug to user mario"));
    // The line ends in "user " because the key "LogLibrary.userDebugLevel." names an empty user.
    EXPECT_THAT(lines, ::testing::Contains("### ERROR: Unknown debug level DEBUG or empty user "));
    EXPECT_THAT(lines, ::testing::Contains("### ERROR: Unknown debug level loud or empty user peach"));
    EXPECT_THAT(lines, ::testing::Contains("INFO: Assigned default debug level WARN to logger ROOT"));
    // With internalDebug on, the closing line is always the last one written.
    EXPECT_EQ(lines.back(), "DEBUG: Finished configuring.");
}

// Which options a structure keeps depends on its appender type. The stored order is fixed by the
// configurator, not by the text: R's AsynchronousLogging comes first although it is written after
// File. Options foreign to the type are dropped: Title for a pattern layout, MaxBackupIndex for a
// plain file appender, File for a database appender.
TEST_F(Configurator, AppenderOptionsAreReadByType)
{
    Configure("LogLibrary.defaultLogger=ALL, R, F, M, X, D, N, Q\n"
              "LogLibrary.appender.R=TRollingFileAppender\n"
              "LogLibrary.appender.R.MaxBackupIndex=3\n"
              "LogLibrary.appender.R.MaxFileSize=1M\n"
              "LogLibrary.appender.R.File=r.log\n"
              "LogLibrary.appender.R.AsynchronousLogging=true\n"
              "LogLibrary.appender.R.layout=TPatternLayout\n"
              "LogLibrary.appender.R.layout.Pattern=%p %m\n"
              "LogLibrary.appender.R.layout.Title=ignored for a pattern\n"
              "LogLibrary.appender.F=TFileAppender\n"
              "LogLibrary.appender.F.MaxBackupIndex=3\n"
              "LogLibrary.appender.F.layout=thtmllayout\n"
              "LogLibrary.appender.F.layout.Title=My log\n"
              "LogLibrary.appender.F.SharedOutputLogging=TRUE\n"
              "LogLibrary.appender.M=MyFileAppender\n"
              "LogLibrary.appender.X=TDBAppenderX\n"
              "LogLibrary.appender.D=TDBAppender\n"
              "LogLibrary.appender.D.ClearLogWhen=sometimes\n"
              "LogLibrary.appender.D.LogInserter=TADOLogInserter\n"
              "LogLibrary.appender.D.LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=x.db\n"
              "LogLibrary.appender.D.File=not for databases\n"
              "LogLibrary.appender.N=TDBAppender\n"
              "LogLibrary.appender.N.LogInserter=TOracleLogInserter\n"
              "LogLibrary.appender.Q=TDBAppender\n"
              "LogLibrary.appender.Q.LogInserter=tsqliteloginserter\n"
              "LogLibrary.appender.Q.LogInserter.SQLite.DatabasePathname=q.db\n"
              "LogLibrary.appender.Q.LogInserter.SQLite.DatabaseInAppDir=True\n");
    // X (unknown appender type) and N (unknown log inserter) are refused and missing from the
    // list, while the other five keep their definition order.
    ASSERT_THAT(StructureNames(Root()), ElementsAre("R", "F", "M", "D", "Q"));
    EXPECT_THAT(Structure(Root(), 0).GetPropertyLines(),
        ElementsAre("AsynchronousLogging=true", "MaxBackupIndex=3", "MaxFileSize=1M", "File=r.log",
            "Layout.Type=TPatternLayout", "Layout.Pattern=%p %m"));
    EXPECT_THAT(Structure(Root(), 1).GetPropertyLines(),
        ElementsAre("SharedOutputLogging=TRUE", "Layout.Type=thtmllayout", "Layout.Title=My log"));
    // "MyFileAppender" is not a known class name, yet it is accepted because it contains
    // "FileAppender".
    EXPECT_EQ(Structure(Root(), 2).GetAppenderType(), "MyFileAppender") << "any type containing FileAppender passes";
    // ClearLogWhen is copied without checking its value ("sometimes"). The ADO connection string
    // keeps its own "=" and ";" because the value starts after the key's first "=".
    EXPECT_THAT(Structure(Root(), 3).GetPropertyLines(),
        ElementsAre("ClearLogWhen=sometimes", "LogInserter.Type=TADOLogInserter",
            "LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=x.db"));
    // The inserter type is stored in the case it was written ("tsqliteloginserter") and still
    // accepted.
    EXPECT_THAT(Structure(Root(), 4).GetPropertyLines(),
        ElementsAre("LogInserter.Type=tsqliteloginserter", "LogInserter.SQLite.DatabasePathname=q.db",
            "LogInserter.SQLite.DatabaseInAppDir=True"));
    // Each refused structure gives two lines: first the reason, then the name of the structure
    // that could not be built.
    auto errors = FDiagnostics.LinesWith("### ERROR: ");
    EXPECT_THAT(errors,
        ElementsAre("### ERROR: Unknown appender type 'TDBAppenderX'",
            "### ERROR: Could not instantiate appender structure named \"X\".",
            "### ERROR: Unknown logInserter type 'TOracleLogInserter'",
            "### ERROR: Could not instantiate appender structure named \"N\"."));
}

// With DefaultDb=TRUE the connection string written in the file is never kept. Without a
// connection from the caller the property is left out; with one, the caller's string takes its
// place.
TEST_F(Configurator, DefaultDbTakesTheCallersConnectionString)
{
    const std::string text = "LogLibrary.defaultLogger=, D\n"
                             "LogLibrary.appender.D=TDBAppender\n"
                             "LogLibrary.appender.D.LogInserter=TADOLogInserter\n"
                             "LogLibrary.appender.D.LogInserter.ADO.ConnectionString=explicit\n"
                             "LogLibrary.appender.D.LogInserter.ADO.DefaultDb=TRUE\n";
    Configure(text);
    EXPECT_FALSE(Structure(Root(), 0).HasProperty("LogInserter.ADO.ConnectionString"));
    // The dispenser is reset so that index 0 holds the second pass's structure, not the first one.
    TLoggerDispenser::Initialize();
    Configure(text, "Driver=x;Db=y");
    EXPECT_EQ(Structure(Root(), 0).GetProperty("LogInserter.ADO.ConnectionString"), "Driver=x;Db=y");
}

TEST_F(Configurator, MissingRootDefinitionAndMissingFileAreReported)
{
    // Even with internalDebug=false, warnings and errors are written: the exact list below holds
    // only those lines. Here the text has no root definition, which gives the first warning.
    Configure("LogLibrary.internalDebug=false\n");
    const std::string missing = FDir.File("absent.properties");
    // A missing file gives two errors: one for the failed read, then one saying the file is
    // ignored. The root logger keeps no structures.
    TPropertyConfigurator::DoConfigure(missing, "");
    EXPECT_THAT(FDiagnostics.Lines(),
        ElementsAre("# WARN: Could not find root logger information.",
            "### ERROR: Could not read configuration file [" + missing + "] File not found",
            "### ERROR: Ignoring configuration file [" + missing + "]"));
    EXPECT_THAT(StructureNames(Root()), IsEmpty());
}

TEST_F(Configurator, ConfiguresFromAFile)
{
    const std::string file = FDir.File("log.properties");
    // The path is built from the UTF-8 bytes of the name. The file is written in binary mode so
    // its CRLF line ends reach the reader unchanged; the comment line and the CR must both be
    // ignored for TRACE and F to be read.
    std::ofstream(std::filesystem::path(std::u8string(file.begin(), file.end())), std::ios::binary)
        << "# comment\r\nLogLibrary.defaultLogger=TRACE, F\r\nLogLibrary.appender.F=TFileAppender\r\n";
    TPropertyConfigurator::DoConfigure(file, "");
    EXPECT_EQ(Root().GetLevel(), TRACE);
    EXPECT_THAT(StructureNames(Root()), ElementsAre("F"));
}

// --- configuring the library through its facade ---------------------------------------

class ConfiguringTheLibrary : public logtest::LibraryConfigurationTest { };

// Configuring again closes the outputs of the earlier configuration (footers written, files
// released) before the new one opens the same file; a logger that a caller kept is the same
// logger and writes with the new configuration.
TEST_F(ConfiguringTheLibrary, AgainOnTheSameFileClosesTheEarlierOutputFirst)
{
    // The same check runs for a plain appender and for the shared and asynchronous wrappings, each
    // with its own file. An empty wrapping string adds no key.
    for (const char* wrapping : {"", "SharedOutputLogging", "AsynchronousLogging"}) {
        SCOPED_TRACE(wrapping);
        const std::string log = FDir.File(std::string("app") + wrapping + ".htm");
        std::string conf = "LogLibrary.defaultLogger=INFO, H\n"
                           "LogLibrary.appender.H=TFileAppender\n"
                           "LogLibrary.appender.H.File=" +
            log +
            "\n"
            "LogLibrary.appender.H.Append=true\n"
            "LogLibrary.appender.H.layout=THTMLLayout\n";
        if (*wrapping)
            conf += std::string("LogLibrary.appender.H.") + wrapping + "=true\n";
        Load(conf);
        TLogLibrary::Info("first configuration");
        // The logger pointer is taken before the second Load, to show that reconfiguring keeps the
        // same logger object.
        TLogger* earlier = TLogLibrary::GetCurrentLogger();
        Load(conf);
        TLogLibrary::Info("second configuration");
        EXPECT_EQ(earlier, TLogLibrary::GetCurrentLogger());
        earlier->Info("through the earlier logger");
        // One appender, not two: the second configuration replaced the earlier appender instead of
        // adding to it.
        EXPECT_EQ(earlier->AppenderCount(), 1);
        // Freeing the library closes the outputs, so the second footer is written before the file
        // is read.
        TLogLibrary::FreeAll();

        const std::string html = logtest::ReadFile(log);
        const std::size_t first = html.find("first configuration");
        const std::size_t footer = html.find("</html>");
        const std::size_t second = html.find("second configuration");
        ASSERT_NE(first, std::string::npos) << html;
        ASSERT_NE(second, std::string::npos) << html;
        EXPECT_LT(first, footer);
        EXPECT_LT(footer, second) << "the first configuration's footer comes before the second's lines";
        // The first "<html>" after the first footer is also the last one in the file, so the
        // second output wrote exactly one header of its own there.
        EXPECT_EQ(html.find("<html>", footer), html.rfind("<html>")) << "the second output starts with its header";
        // find returns npos when the text is absent, and npos is larger than any position, so this
        // check alone would pass without the line. The next check proves the line is there.
        EXPECT_GT(html.find("through the earlier logger"), second) << html;
        EXPECT_NE(html.find("through the earlier logger"), std::string::npos) << html;
    }
}

// The diagnostics go where the application or the configuration file says (the file's key
// first), beside the executable otherwise, and to the default when the chosen file cannot
// be created; an error is in the file at once, before the library is freed.
TEST_F(ConfiguringTheLibrary, DiagnosticsFileWhereTheApplicationOrTheConfigurationSays)
{
    // The fallback name is read before any name is chosen, so it is the default place.
    const std::string byFile = FDir.File("by-file.log");
    const std::string byApplication = FDir.File("by-application.log");
    const std::string fallback = TLogLibrary::DiagnosticsFileName();
    const std::string badAppender = "LogLibrary.defaultLogger=INFO, X\nLogLibrary.appender.X=TNoSuchAppender\n";
    struct TChosen {
        // Clears the application's choice when the test ends, however it ends, so later tests
        // start with the default.
        ~TChosen() { TLogLibrary::SetDiagnosticsFileName(""); }
    } chosen;
    struct Case {
        std::string application; // SetDiagnosticsFileName
        std::string key;         // LogLibrary.diagnosticsFile
        std::string expected;
    };
    // The key in the configuration wins over the application's name; with neither set, the default
    // place is used.
    const Case cases[] = {
        {"", byFile, byFile},
        {byApplication, "", byApplication},
        {byApplication, byFile, byFile},
        {"", "", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application + " / " + c.key);
        TLogLibrary::SetDiagnosticsFileName(c.application);
        // The unknown appender type guarantees one error line to look for in the chosen file.
        Load((c.key.empty() ? "" : "LogLibrary.diagnosticsFile=" + c.key + "\n") + badAppender);
        EXPECT_EQ(TLogLibrary::DiagnosticsFileName(), c.expected);
        EXPECT_NE(
            logtest::ReadFile(c.expected).find("### ERROR: Unknown appender type 'TNoSuchAppender'"), std::string::npos)
            << "reported at once, while the diagnostics are open";
        TLogLibrary::FreeAll();
        // Both chosen files are removed after each case, so the next case cannot find an earlier
        // case's error line in them.
        std::filesystem::remove(std::filesystem::path(std::u8string(byFile.begin(), byFile.end())));
        std::filesystem::remove(std::filesystem::path(std::u8string(byApplication.begin(), byApplication.end())));
    }

    // A bare name lies in the work directory.
    TLogLibrary::SetDiagnosticsFileName("bare.LogLibrary.log");
    TLogLibrary::ForceCurrentWorkDirectory(FDir.File(""));
    // The bare diagnostics name is resolved against the forced work directory, which is the
    // temporary directory here.
    TLogLibrary::BasicConfiguration(FDir.File("basic.log"), INFO, false);
    EXPECT_EQ(TLogLibrary::DiagnosticsFileName(), FDir.File("bare.LogLibrary.log"));
    EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "bare.LogLibrary.log"));
    TLogLibrary::FreeAll();

    // A file that cannot be created: the default place, which says so.
    // (Written with the system's own separator, as the library writes the name back.)
    const std::string unreachable = FDir.File((std::filesystem::path("no-such-folder") / "d.log").string());
    TLogLibrary::SetDiagnosticsFileName(unreachable);
    Load(badAppender);
    // The unreachable file falls back to the default place, and that fallback file itself records
    // the warning naming the file it could not create.
    EXPECT_EQ(TLogLibrary::DiagnosticsFileName(), fallback);
    const std::string text = logtest::ReadFile(fallback);
    EXPECT_NE(text.find("# WARN: Cannot create the diagnostics file '" + unreachable + "', writing them here"),
        std::string::npos)
        << text;
}

// An HTML layout honours the mark-up markers only when its appender's configuration says
// "layout.AllowMarkup=true" (any case); without it they are text like any other.
TEST_F(ConfiguringTheLibrary, HtmlMarkupOnlyWhereTheConfigurationAllowsIt)
{
    const std::string trusted = FDir.File("trusted.htm"), plain = FDir.File("plain.htm");
    Load("LogLibrary.defaultLogger=INFO, T, P\n"
         "LogLibrary.appender.T=TFileAppender\n"
         "LogLibrary.appender.T.File=" +
        trusted +
        "\n"
        "LogLibrary.appender.T.layout=THTMLLayout\n"
        "LogLibrary.appender.T.layout.AllowMarkup=TRUE\n"
        "LogLibrary.appender.P=TFileAppender\n"
        "LogLibrary.appender.P.File=" +
        plain +
        "\n"
        "LogLibrary.appender.P.layout=THTMLLayout\n");
    // The markers stand for a "<b>" tag. In the file whose layout allows mark-up they become that
    // tag, while the "&" is still escaped as "&amp;". In the other file they stay literal text.
    TLogLibrary::Info("--@@lt@@--b--@@gt@@--bold & more");
    TLogLibrary::FreeAll();
    EXPECT_NE(logtest::ReadFile(trusted).find("\"><b>bold &amp; more</td>"), std::string::npos)
        << logtest::ReadFile(trusted);
    EXPECT_NE(logtest::ReadFile(plain).find("\">--@@lt@@--b--@@gt@@--bold &amp; more</td>"), std::string::npos)
        << logtest::ReadFile(plain);
}

// A backup count outside 0..2^31-1 leaves that appender out; the others still write.
TEST_F(ConfiguringTheLibrary, BackupCountOutOfRangeLeavesTheAppenderOut)
{
    const std::string rolling = FDir.File("r.log"), plain = FDir.File("f.log");
    // 4294967297 is 2^32 + 1, above the largest backup count, so R is refused and its file is
    // never created, while F is built and writes.
    Load("LogLibrary.defaultLogger=INFO, R, F\n"
         "LogLibrary.appender.R=TRollingFileAppender\n"
         "LogLibrary.appender.R.File=" +
        rolling +
        "\n"
        "LogLibrary.appender.R.MaxBackupIndex=4294967297\n"
        "LogLibrary.appender.F=TFileAppender\n"
        "LogLibrary.appender.F.File=" +
        plain + "\n");
    // The line is logged before the appenders are counted because they are built for the first
    // line.
    TLogLibrary::Info("kept");
    ASSERT_EQ(TLogLibrary::GetCurrentLogger()->AppenderCount(), 1);
    EXPECT_EQ(TLogLibrary::GetCurrentLogger()->GetAppenderAt(0)->GetName(), "F");
    TLogLibrary::FreeAll();
    EXPECT_FALSE(logtest::FileExists(rolling));
    EXPECT_NE(logtest::ReadFile(plain).find("kept"), std::string::npos);
}

// The queue options written in a configuration file reach the asynchronous appender.
TEST_F(ConfiguringTheLibrary, QueueOptionsFromTheFileBoundTheAsynchronousQueue)
{
    const std::string bounded = FDir.File("bounded.log"), open = FDir.File("open.log");
    // B sets a limit of 5 and the lower-case policy "dropnewest", which maps to DropNewest. U sets
    // no queue options, so its limit stays 0, which means no limit.
    Load("LogLibrary.defaultLogger=INFO, B, U\n"
         "LogLibrary.appender.B=TFileAppender\n"
         "LogLibrary.appender.B.File=" +
        bounded +
        "\n"
        "LogLibrary.appender.B.AsynchronousLogging=true\n"
        "LogLibrary.appender.B.QueueLimit=5\n"
        "LogLibrary.appender.B.QueueFullPolicy=dropnewest\n"
        "LogLibrary.appender.U=TFileAppender\n"
        "LogLibrary.appender.U.File=" +
        open +
        "\n"
        "LogLibrary.appender.U.AsynchronousLogging=true\n");
    TLogLibrary::Info("the appenders are made for the first line");
    TLogger* logger = TLogLibrary::GetCurrentLogger();
    ASSERT_EQ(logger->AppenderCount(), 2);
    // An asynchronous appender shows up on the logger as a client thread appender; its server
    // holds the queue settings. The cast gives null for any other appender, so the ASSERT_NE
    // checks below also prove the wrapping happened.
    auto server = [&](int AIndex) {
        auto* client = dynamic_cast<TClientThreadAppender*>(logger->GetAppenderAt(AIndex));
        return client ? client->GetServerThreadAppender() : nullptr;
    };
    ASSERT_NE(server(0), nullptr);
    ASSERT_NE(server(1), nullptr);
    EXPECT_EQ(server(0)->GetQueueLimit(), 5u);
    EXPECT_EQ(server(0)->GetQueueFullPolicy(), TQueueFullPolicy::DropNewest);
    EXPECT_EQ(server(1)->GetQueueLimit(), 0u) << "no limit unless one is set";
}

TEST(ConfiguratorBasic, BasicStructureIsAnAppendingFileAppender)
{
    // The test has no fixture, so it initializes the library units itself before compiling a
    // structure.
    InitializeLogLibraryUnits();
    // The basic structure is named BASIC and always appends; the boolean options are written out
    // as True and False. A ".htm" name selects THTMLLayout, and the second argument is passed true
    // here.
    auto html = TPropertyConfigurator::CompileBasicFileAppenderStructure("x.htm", true);
    EXPECT_EQ(html->GetAppenderType(), "TFileAppender");
    EXPECT_EQ(html->GetName(), "BASIC");
    EXPECT_THAT(html->GetPropertyLines(),
        ElementsAre("File=x.htm", "Append=True", "AppDir=False", "AFilePerThread=False", "Layout.Type=THTMLLayout"));
    // An empty file name adds no File line, and the false argument gives TSimpleLayout.
    auto plain = TPropertyConfigurator::CompileBasicFileAppenderStructure("", false);
    EXPECT_THAT(plain->GetPropertyLines(),
        ElementsAre("Append=True", "AppDir=False", "AFilePerThread=False", "Layout.Type=TSimpleLayout"));
}

} // namespace
