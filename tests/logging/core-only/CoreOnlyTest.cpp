// The core of the library linked alone, without the database and exception-tracking
// parts: a configuration that names the database appender is told so as for any appender
// type the library does not have, the other appenders work, and a logged exception carries
// no call stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/config/Instantiator.h"
#include "logging/api/PropertyConfigurator.h"
#include "logging/event/CallStackSource.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LoggerDispenser.h"

using namespace kclog;

namespace {

using ::testing::ElementsAre;

// Fixture for the core-only tests: each test gets an initialized dispenser and instantiator, which
// are freed again after it.
class CoreOnly : public logtest::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        TLoggerDispenser::Initialize();
        TInstantiator::Initialize();
    }
    void TearDown() override
    {
        TLoggerDispenser::FreeAll();
        TInstantiator::FreeAll();
    }
    void Configure(const std::string& AText)
    {
        TProperties props;
        std::istringstream in(AText);
        props.Load(in);
        TPropertyConfigurator::DoConfigure(props, "");
    }

    logtest::TempDir FDir;
};

TEST_F(CoreOnly, DatabaseAppenderIsReportedAsAnUnknownType)
{
    // The exact class name, a lower-case spelling and a made-up type must all be reported the same
    // way.
    for (const std::string type : {"TDBAppender", "tdbappender", "TNoSuchAppender"}) {
        SCOPED_TRACE(type);
        // Initialized again on each pass, because every pass frees the dispenser at its end.
        TLoggerDispenser::Initialize();
        const std::string out = FDir.File(type + ".log");
        logtest::DiagnosticsCapture diagnostics(FDir);
        // D names the database appender and F a file appender whose pattern is only the message.
        // The file should therefore contain exactly the text logged.
        Configure("LogLibrary.defaultLogger=INFO, D, F\n"
                  "LogLibrary.appender.D=" +
            type +
            "\n"
            "LogLibrary.appender.D.LogInserter=TADOLogInserter\n"
            "LogLibrary.appender.D.LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=" +
            FDir.File("log.db") +
            "\n"
            "LogLibrary.appender.F=TFileAppender\n"
            "LogLibrary.appender.F.File=" +
            out +
            "\n"
            "LogLibrary.appender.F.layout=TPatternLayout\n"
            "LogLibrary.appender.F.layout.Pattern=%m\n");
        TLogger& root = *TLoggerDispenser::GetNamedLogger("");
        EXPECT_EQ(root.GetAppenderStructures().Count(), 1) << "only the file appender is configured";
        root.Info("written");
        // The loggers are freed before the log file and the diagnostics are read.
        TLoggerDispenser::FreeAll();
        EXPECT_THAT(diagnostics.LinesWith("### ERROR: "),
            ElementsAre("### ERROR: Unknown appender type '" + type + "'",
                "### ERROR: Could not instantiate appender structure named \"D\"."));
        EXPECT_EQ(logtest::ReadFile(out), "written\r\n");
        // The database options under D were never used, so no database file may appear.
        EXPECT_FALSE(logtest::FileExists(FDir.File("log.db")));
    }
}

// Built from a structure rather than read from a property file, the database appender is an
// unknown type as well, asynchronous or not: nothing is built, nothing is shared.
TEST_F(CoreOnly, DatabaseStructureBuildsNothing)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    // The structure is built directly, without a property file. AsynchronousLogging would
    // otherwise ask for a shared asynchronous wrapper.
    TAppenderStructure db("TDBAppender", "D");
    db.SetProperty("AsynchronousLogging", "true");
    EXPECT_EQ(TInstantiator::InstantiateAppender(db, "", false, false), nullptr);
    EXPECT_FALSE(TInstantiator::HasSharedAppender("D_SharedServerThread"));
    EXPECT_THAT(diagnostics.LinesWith("### ERROR: "), ElementsAre("### ERROR: Unknown 'TDBAppender'"));
}

TEST_F(CoreOnly, LoggedExceptionsCarryNoCallStack)
{
    // With only the core linked, no call-stack source is set.
    EXPECT_EQ(GetCallStackSource(), nullptr);
    const std::string file = FDir.File("errors.log");
    TLogLibrary::BasicConfiguration(file, Levels::Info, false);
    try {
        throw std::runtime_error("disk gone");
    } catch (const std::exception& e) {
        TLogLibrary::Error("copy failed", &e);
    }
    TLogLibrary::FreeAll();
    const std::string text = logtest::ReadFile(file);
    // Only the text from " - ERROR " onward is compared, which skips the start of the line.
    const std::size_t event = text.find(" - ERROR ");
    ASSERT_NE(event, std::string::npos) << text;
    EXPECT_EQ(text.substr(event),
        " - ERROR      - #### copy failed\r\n"
        "###std::runtime_error: disk gone\r\n"
        "###Stack trace:\r\n"
        "   Callstack unavailable\r\n"
        "\r\n");
    EXPECT_EQ(TLogger::GetCallStack(0), "Callstack unavailable");
}

} // namespace
