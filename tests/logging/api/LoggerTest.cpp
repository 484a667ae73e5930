// The logger: acceptance, lazy building of appenders, delivery, user thresholds, the
// first-file-appender queries and the call stacks of logged exceptions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "platform/exctrack/ExceptionTracking.h"
#include "logging/config/Instantiator.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/Logger.h"
#include "logging/api/LoggerDispenser.h"
#include "platform/ado/ADODB.h"

using namespace kclog;

// Throws from a frame of its own, so that the recorded stack names it: external linkage (the
// symbol is visible to the stack symboliser), and no cold partition or tail call that
// would move the throw out of the named function.
void KcLoggerTestThrower(int ADepth);
[[gnu::noinline, gnu::optimize("no-reorder-blocks-and-partition", "no-optimize-sibling-calls")]] void
KcLoggerTestThrower(int ADepth)
{
    // Each level of ADepth adds one frame of this function above the throw; 2 gives three nested
    // calls.
    if (ADepth > 0) {
        KcLoggerTestThrower(ADepth - 1);
        return;
    }
    throw std::runtime_error("boom");
}

// Throws another exception from a frame of its own, named apart from the one above.
void KcLoggerTestOtherThrower();
[[gnu::noinline, gnu::optimize("no-reorder-blocks-and-partition", "no-optimize-sibling-calls")]] void
KcLoggerTestOtherThrower()
{
    throw std::logic_error("other");
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps what it is handed; throws instead when told to.
class TRecordingAppender : public TAppender {
public:
    // TAppender gets the class name, while SetName gives the appender's own name, which
    // GetAppender and RemoveAppender look up.
    explicit TRecordingAppender(std::string_view AName, bool AThrows = false)
        : TAppender("TRecordingAppender")
        , FThrows(AThrows)
    {
        SetName(AName);
    }
    // Records one entry in each of the three vectors per event. The throwing variant lets a test
    // check that one failing appender does not stop the others.
    void Append(const TLoggingEvent& AEvent) override
    {
        if (FThrows)
            throw std::runtime_error("appender failure");
        Messages.push_back(AEvent.GetMessage());
        Stacks.push_back(AEvent.GetStackTrace());
        ExceptionClasses.push_back(AEvent.GetExceptionClassName());
    }
    // Reports a dtError destination with empty info.
    TAppenderDestinationInfo GetDestinationInfo() override { return {dtError, ""}; }

    // The three vectors run in parallel: entry k of each belongs to the k-th event delivered.
    std::vector<std::string> Messages;
    std::vector<std::vector<std::string>> Stacks;
    std::vector<std::string> ExceptionClasses;

private:
    bool FThrows;
};

class Logger : public logtest::LoggingTest {
protected:
    // The logger builds its appenders through the instantiator, so both registries must exist
    // before any test logs.
    void SetUp() override
    {
        LoggingTest::SetUp();
        TLoggerDispenser::Initialize();
        TInstantiator::Initialize();
    }
    void TearDown() override
    {
        // Also clears the forced work directory that FirstFileAppenderQueries sets, so later tests
        // see the default again.
        TLoggerDispenser::FreeAll();
        TInstantiator::FreeAll();
        TLogLibraryFunctions::SetForcedWorkDirectory("");
    }
    // A recording appender added to ALogger; the logger owns it.
    static TRecordingAppender& Recorder(TLogger& ALogger, std::string_view AName, bool AThrows = false)
    {
        // The returned reference stays usable only while the logger keeps the appender;
        // SetOperational(false, ...) and CopyStructureFrom both drop it.
        auto appender = std::make_unique<TRecordingAppender>(AName, AThrows);
        TRecordingAppender& ref = *appender;
        ALogger.AddAppender(std::move(appender));
        return ref;
    }
    // A file appender structure writing into FDir. Its layout defaults to TSimpleLayout, whose
    // lines look like " - INFO       - text".
    std::unique_ptr<TAppenderStructure> FileStructure(
        std::string_view AName, std::string_view AFile, std::string_view ALayout = "TSimpleLayout")
    {
        auto s = std::make_unique<TAppenderStructure>("TFileAppender", AName);
        s->SetProperty("File", FDir.File(AFile));
        s->SetProperty("Layout.Type", ALayout);
        return s;
    }

    logtest::TempDir FDir;
};

TEST_F(Logger, AcceptanceByThresholdAndMessageType)
{
    struct Case {
        const TLevel* threshold;
        const TLevel* level;
        const char* type;
        bool accepted;
    };
    // Types match without regard to case ("sql" passes because SQL is enabled). An unknown type
    // blocks DEBUG and WARN but not ERROR or FATAL, and OFF refuses even FATAL.
    const Case cases[] = {
        {INFO, DEBUG, "", false},
        {INFO, INFO, "", true},
        {DEBUG, DEBUG, "sql", true},
        {DEBUG, DEBUG, "NET", false},
        {DEBUG, ERROR, "NET", true},
        {ERROR, ERROR, "NET", true},
        {ERROR, WARN, "SQL", false},
        {ERROR, FATAL, "", true},
        {OFF, FATAL, "", false},
        {ALL, TRACE, "", true},
        {ALL, WARN, "other", false},
    };
    for (const Case& c : cases) {
        TLogger logger("L", c.threshold);
        logger.EnableMessageType("SQL");
        EXPECT_EQ(logger.IsLoggingActive(c.level, c.type), c.accepted)
            << c.level->Name() << " '" << c.type << "' at " << c.threshold->Name();
        // A fresh recorder on each case's logger. No SetOperational call is needed for an appender
        // added directly.
        TRecordingAppender& recorder = Recorder(logger, "R");
        logger.Log(c.level, "m", c.type);
        EXPECT_EQ(recorder.Messages.size(), c.accepted ? 1u : 0u) << c.level->Name() << " '" << c.type << "'";
    }
    TLogger logger("L", ALL);
    TRecordingAppender& recorder = Recorder(logger, "R");
    // A null level is never accepted, and logging with it neither throws nor delivers anything.
    EXPECT_FALSE(logger.IsLoggingActive(nullptr, ""));
    EXPECT_NO_THROW(logger.Log(nullptr, "no level"));
    EXPECT_TRUE(recorder.Messages.empty());
}

TEST_F(Logger, AppendersAreBuiltWithTheFirstAcceptedMessage)
{
    TLogger logger("L", INFO);
    logger.AddAppenderStructure(FileStructure("F", "out.log"));
    // A rejected message neither builds the appenders nor creates the file.
    logger.Debug("not written");
    EXPECT_FALSE(logger.IsOperational());
    EXPECT_FALSE(logtest::FileExists(FDir.File("out.log"))) << "a rejected message creates no output";

    logger.Info("first");
    EXPECT_TRUE(logger.IsOperational());
    ASSERT_EQ(logger.AppenderCount(), 1);
    // The lookup ignores case: "f" finds the appender named "F".
    EXPECT_EQ(logger.GetAppender("f")->GetName(), "F");
    logger.Warn("second");
    EXPECT_EQ(logger.AppenderCount(), 1) << "appenders are built once";
    std::string text = logtest::ReadFile(FDir.File("out.log"));
    // WARN messages get a "## " prefix, while INFO lines carry the padded level.
    EXPECT_THAT(text, HasSubstr(" - INFO       - first\r\n"));
    EXPECT_THAT(text, HasSubstr("## second\r\n"));

    // Switching off destroys the built appenders; the structures remain for the next build.
    logger.SetOperational(false, false);
    EXPECT_EQ(logger.AppenderCount(), 0);
    EXPECT_FALSE(logger.IsOperational());
}

TEST_F(Logger, AFailingAppenderDoesNotKeepTheEventFromTheOthers)
{
    TLogger logger("L", ALL);
    Recorder(logger, "bad", true);
    TRecordingAppender& good = Recorder(logger, "good");
    // There are no structures to build, so becoming operational only keeps the two added
    // recorders.
    logger.SetOperational(true, false);
    EXPECT_NO_THROW(logger.Info("one"));
    EXPECT_NO_THROW(logger.Error("two"));
    // "bad" throws on every event, yet "good", added after it, still receives both. The ERROR
    // message carries its "#### " prefix.
    EXPECT_THAT(good.Messages, ElementsAre("one", "#### two"));
}

// A logger refills one event record for its messages. Each event must carry only its own
// message, type, user, exception and stack, never what the one before left behind; and a
// message logged by an appender through the same logger while an event is being handed out
// must not disturb that event for the appenders after it.
TEST_F(Logger, EveryEventCarriesOnlyItsOwnFieldsAndAnAppenderMayLogThroughItsLogger)
{
    TLogger logger("L", ALL);
    logger.EnableMessageType("SQL");

    // Logs "echo" through the logger when it sees "ping", then records what it was handed.
    class TEchoingAppender : public TAppender {
    public:
        explicit TEchoingAppender(TLogger& ALogger)
            : TAppender("TEchoingAppender")
            , FLogger(ALogger)
        {
        }
        // Records "message|type|user|exception class|stack frame count" for each event.
        void Append(const TLoggingEvent& AEvent) override
        {
            if (AEvent.GetMessage() == "ping")
                FLogger.Info("echo");
            Seen.push_back(AEvent.GetMessage() + "|" + AEvent.GetType() + "|" + AEvent.GetUser() + "|" +
                AEvent.GetExceptionClassName() + "|" + std::to_string(AEvent.GetStackTrace().size()));
        }
        TAppenderDestinationInfo GetDestinationInfo() override { return {dtError, ""}; }
        std::vector<std::string> Seen;

    private:
        TLogger& FLogger;
    };
    auto echoing = std::make_unique<TEchoingAppender>(logger);
    TEchoingAppender& echo = *echoing;
    logger.AddAppender(std::move(echoing));
    TRecordingAppender& after = Recorder(logger, "after");

    const std::runtime_error failure("disk full");
    // The stack text is split at "\n" into two frames, and the exception's class name is recorded.
    logger.Error("failed", "frame 1\nframe 2", &failure, "SQL");
    logger.Info("plain");
    // The user is set only around "ping", so the nested "echo" carries MARIO as well.
    logger.SetUser("MARIO");
    logger.Info("ping");
    logger.SetUser("");
    // A long message followed by a short one: if the record kept the old text, "short" would come
    // out with a tail of x's.
    logger.Warn(std::string(10000, 'x'));
    logger.Info("short");

    // The echoing appender records after its nested Info returns, which is why "echo" comes before
    // "ping" in its own list.
    EXPECT_THAT(echo.Seen,
        ElementsAre("#### failed|SQL||std::runtime_error|2", "plain||||0", "echo||MARIO||0", "ping||MARIO||0",
            "## " + std::string(10000, 'x') + "||||0", "short||||0"));
    // "after" gets the nested "echo" first and then the ping event whole, undisturbed by the
    // nested call.
    EXPECT_THAT(
        after.Messages, ElementsAre("#### failed", "plain", "echo", "ping", "## " + std::string(10000, 'x'), "short"));
}

TEST_F(Logger, AStructureThatCannotBeBuiltIsSkippedOnce)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    TLogger logger("L", ALL);
    // "many" cannot be read as MaxBackupIndex, and MyFileAppender is not a known class. Only F can
    // be built.
    auto rolling = std::make_unique<TAppenderStructure>("TRollingFileAppender", "R");
    rolling->SetProperty("MaxBackupIndex", "many");
    rolling->SetProperty("File", FDir.File("r.log"));
    logger.AddAppenderStructure(std::move(rolling));
    logger.AddAppenderStructure(std::make_unique<TAppenderStructure>("MyFileAppender", "M"));
    logger.AddAppenderStructure(FileStructure("F", "good.log"));

    // Two messages, yet each failing structure is reported only once: the first build attempt is
    // not repeated.
    logger.Info("one");
    logger.Info("two");
    EXPECT_TRUE(logger.IsOperational());
    ASSERT_EQ(logger.AppenderCount(), 1);
    EXPECT_EQ(logger.GetAppenderAt(0)->GetName(), "F");
    EXPECT_THAT(logtest::ReadFile(FDir.File("good.log")), HasSubstr("two"));
    auto errors = diagnostics.LinesWith("### ERROR: Logger L:");
    ASSERT_EQ(errors.size(), 2u) << "each failing structure is reported once";
    EXPECT_THAT(errors[0], HasSubstr("\"R\""));
    EXPECT_THAT(errors[0], HasSubstr("'many' is not a valid integer value"));
    EXPECT_THAT(errors[1], HasSubstr("\"M\""));
}

TEST_F(Logger, UserThresholdsOverrideTheDefault)
{
    TLoggerDispenser::SetUserThreshold("bob", DEBUG);
    TLogger logger("L", INFO);
    // "BOB" matches the threshold set for "bob".
    logger.SetUser("BOB");
    EXPECT_EQ(logger.GetLevel(), DEBUG);
    logger.SetUser("alice");
    EXPECT_EQ(logger.GetLevel(), DEBUG) << "a user without a threshold keeps the one in force";
    // An empty user brings back the logger's own default.
    logger.SetUser("");
    EXPECT_EQ(logger.GetLevel(), INFO);
    logger.SetUser("bob");
    logger.SetLevel(WARN);
    EXPECT_EQ(logger.GetLevel(), WARN);
    logger.SetUser("");
    EXPECT_EQ(logger.GetLevel(), WARN) << "SetLevel sets the default too";
}

TEST_F(Logger, CopyStructureFromTakesOverTheModelsSetup)
{
    TLogger model("M", WARN);
    model.EnableMessageType("SQL");
    model.AddAppenderStructure(FileStructure("F", "m.log"));
    TLogger copy("C", ALL);
    // The copy starts with a user, an appender and operational state. CopyStructureFrom drops the
    // appender and the operational state, but keeps the user and the name.
    copy.SetUser("u");
    Recorder(copy, "R");
    copy.SetOperational(true, false);
    copy.CopyStructureFrom(model);
    EXPECT_FALSE(copy.IsOperational());
    EXPECT_EQ(copy.AppenderCount(), 0);
    EXPECT_EQ(copy.GetLevel(), WARN);
    EXPECT_THAT(copy.GetMessageTypes(), ElementsAre("SQL"));
    ASSERT_EQ(copy.GetAppenderStructures().Count(), 1);
    EXPECT_NE(copy.GetAppenderStructures().GetItems(0), model.GetAppenderStructures().GetItems(0)) << "deep copy";
    EXPECT_EQ(copy.GetAppenderStructures().GetItems(0)->GetProperty("File"), FDir.File("m.log"));
    EXPECT_EQ(copy.GetUser(), "u");
    EXPECT_EQ(copy.GetName(), "C");
}

TEST_F(Logger, FirstFileAppenderQueries)
{
    // Set before GetCurrentWorkDirectory is read, so `work` is FDir with its trailing delimiter.
    // That is why work + "report.htm" forms the expected path.
    TLogLibraryFunctions::SetForcedWorkDirectory(FDir.Path().string());
    const std::string work = TLogLibraryFunctions::GetCurrentWorkDirectory();
    TLogger logger("L", ALL);
    // The database structure comes first. The first-file-appender queries pass over it and use F,
    // at index 1.
    logger.AddAppenderStructure(std::make_unique<TAppenderStructure>("TDBAppender", "D"));
    auto file = FileStructure("F", "sub/app.htm", "THTMLLayout");
    file->SetProperty("AppDir", "TRUE");
    file->SetProperty("AFilePerThread", "true");
    logger.AddAppenderStructure(std::move(file));

    EXPECT_EQ(logger.GetOutputDirectoryForFirstFileAppender(), "") << "AppDir reads as true";
    EXPECT_EQ(logger.GetOutputExtensionForFirstFileAppender(), ".htm");
    EXPECT_TRUE(logger.IsFirstFileAppenderInHTML());

    std::string name = "report.txt";
    // A bare name is placed in the work directory and takes the structure's extension:
    // "report.txt" becomes work + "report.htm". The argument is updated in place, and AppDir and
    // AFilePerThread are set to "False".
    ASSERT_TRUE(logger.SetOutputFilenameForFirstFileAppender(name));
    EXPECT_EQ(name, work + "report.htm") << "bare name into the work directory, the structure's extension wins";
    const TAppenderStructure& redirected = *logger.GetAppenderStructures().GetItems(1);
    EXPECT_EQ(redirected.GetProperty("File"), name);
    EXPECT_EQ(redirected.GetProperty("AppDir"), "False");
    EXPECT_EQ(redirected.GetProperty("AFilePerThread"), "False");
    EXPECT_EQ(logger.GetOutputDirectoryForFirstFileAppender(), work);

    // Both queries read the built appenders and raise an assertion while the logger is not
    // operational.
    EXPECT_THROW(logger.GetOutputFilenameForFirstFileAppender(), EAssertionFailed);
    EXPECT_THROW(logger.GetDestinationInfoForFirstAppender(), EAssertionFailed);
    logger.SetOperational(true, false);
    EXPECT_EQ(logger.GetOutputFilenameForFirstFileAppender(), name);
    try {
        logger.SetOutputFilenameForFirstFileAppender(name);
        ADD_FAILURE() << "no assertion on an operational logger";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Cannot call SetOutputFilenameForFirstFileAppender on an operational Logger");
    }

    TLogger empty("E", ALL);
    std::string unchanged = "x.log";
    // With no file structure the call returns false and leaves the name as it was.
    EXPECT_FALSE(empty.SetOutputFilenameForFirstFileAppender(unchanged));
    EXPECT_EQ(unchanged, "x.log");
    empty.SetOperational(true, false);
    // An operational logger with no appenders reports dtError with empty info.
    TAppenderDestinationInfo info = empty.GetDestinationInfoForFirstAppender();
    EXPECT_EQ(info.DestinationType, dtError);
    EXPECT_EQ(info.Info, "");
}

#if KC_ADO_HAS_SQLITE
// The logger reaches the database appenders' clearing on request, building them first.
TEST_F(Logger, CheckWhetherClearOlderLogsClearsOnRequest)
{
    // A SQLite file in FDir, given the schema and one "older" row before the loop.
    const std::string connection = "Provider=SQLite;Data Source=" + FDir.File("log.db");
    {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(connection + ";Mode=ReadWriteCreate");
        con.Open();
        con.ExecuteDirect(logtest::SchemaScript());
        con.ExecuteDirect("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('older')");
    }
    // Opens a new connection for each count, so the rows are read back from the database itself.
    auto rows = [&] {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(connection);
        con.Open();
        kclog::ado::TADOCommand cmd;
        cmd.SetConnection(&con);
        cmd.SetCommandText("SELECT msg FROM WS_LOG_MESSAGES");
        return cmd.ExecuteQuery().size();
    };
    // clNever must run first: the row it leaves is what clOnRequest then deletes. In the other
    // order, clNever would also see zero rows.
    for (const char* when : {"clNever", "clOnRequest"}) {
        // At OFF nothing is logged, yet CheckWhetherClearOlderLogs builds the appenders, and the
        // logger is operational afterwards.
        TLogger logger("L", OFF);
        auto db = std::make_unique<TAppenderStructure>("TDBAppender", "D");
        db->SetProperty("ClearLogWhen", when);
        db->SetProperty("LogInserter.Type", "TADOLogInserter");
        db->SetProperty("LogInserter.ADO.ConnectionString", connection);
        logger.AddAppenderStructure(std::move(db));
        logger.CheckWhetherClearOlderLogs();
        EXPECT_TRUE(logger.IsOperational());
        EXPECT_EQ(rows(), std::string(when) == "clOnRequest" ? 0u : 1u) << when;
    }
}
#endif

TEST_F(Logger, RemovingAppendersByName)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    // Quiet mode is off so that the DEBUG diagnostic line below is written.
    TLogLog::SetQuietMode(false);
    TLogger logger("L", ALL);
    Recorder(logger, "A");
    Recorder(logger, "B");
    Recorder(logger, "a");
    // Removes only the first appender whose name matches "A", without regard to case. B and "a"
    // remain, with "a" now at index 1.
    logger.RemoveAppender("A");
    EXPECT_EQ(logger.AppenderCount(), 2);
    EXPECT_EQ(logger.GetAppender("a"), logger.GetAppenderAt(1)) << "the first match went";
    // An unknown name removes nothing, but the DEBUG line is still written.
    logger.RemoveAppender("none");
    EXPECT_EQ(logger.AppenderCount(), 2);
    EXPECT_THAT(diagnostics.Lines(), ::testing::Contains("DEBUG: Appender removed from L, named none"));
}

// Used only on non-Windows builds, hence [[maybe_unused]]. It searches every frame line for the
// thrower's name.
[[maybe_unused]] bool MentionsThrower(const std::vector<std::string>& AStack)
{
    for (const std::string& line : AStack)
        if (line.find("KcLoggerTestThrower") != std::string::npos)
            return true;
    return false;
}

TEST_F(Logger, ExceptionsCarryTheStackOfTheThrow)
{
    TLogger logger("L", ALL);
    TRecordingAppender& recorder = Recorder(logger, "R");
    logger.SetOperational(true, false);
    try {
        KcLoggerTestThrower(2);
    } catch (const std::exception& e) {
        // An exception with no stack text of its own gets the stack recorded at its throw.
        logger.Error("caught", &e);
    }
    // The given text is split at CR LF, and the trailing empty piece is not kept as a frame.
    logger.Error("given", "frame one\r\nframe two\r\n", nullptr);
    std::runtime_error neverThrown("never thrown");
    // An explicit stack takes precedence over the exception's own.
    logger.Error("explicit stack wins", "only frame", &neverThrown);

    ASSERT_EQ(recorder.Stacks.size(), 3u);
    const std::vector<std::string>& stack = recorder.Stacks[0];
    ASSERT_FALSE(stack.empty());
    EXPECT_NE(stack.front(), "Callstack unavailable");
    // Frames name their module, here the test executable.
    EXPECT_THAT(stack.front(), HasSubstr("test_logging")) << "frames name their module";
#ifndef _WIN32
    EXPECT_TRUE(MentionsThrower(stack)) << ::testing::PrintToString(stack);
#endif
    EXPECT_EQ(recorder.ExceptionClasses[0], "std::runtime_error");
    EXPECT_THAT(recorder.Stacks[1], ElementsAre("frame one", "frame two"));
    EXPECT_THAT(recorder.Stacks[2], ElementsAre("only frame"));
}

// An exception logged after another was thrown and caught in between (in its handler, say)
// carries the stack of its own throw; one that was never thrown carries none rather than
// somebody else's; and one carried to another thread keeps its own there.
TEST_F(Logger, ALoggedExceptionCarriesTheStackOfItsOwnThrow)
{
    TLogger logger("L", ALL);
    TRecordingAppender& recorder = Recorder(logger, "R");
    logger.SetOperational(true, false);
    std::string otherStack; // the thread's latest throw when the first exception is logged
    try {
        KcLoggerTestThrower(1);
    } catch (const std::exception& e) {
        try {
            KcLoggerTestOtherThrower();
        } catch (const std::exception&) {
            // Taken for comparison: the first exception logged must not carry this stack, which
            // belongs to the later throw.
            otherStack = TLogger::GetCallStack(0);
        }
        logger.Error("logged after another throw", &e);
    }
    std::runtime_error neverThrown("never thrown");
    // Never thrown, so its stack is the single frame "Callstack unavailable".
    logger.Error("never thrown", &neverThrown);
    std::exception_ptr carried;
    try {
        KcLoggerTestOtherThrower();
    } catch (...) {
        // The exception_ptr carries the thrown object over to the other thread.
        carried = std::current_exception();
    }
    std::thread([&] {
        try {
            KcLoggerTestThrower(0); // a later throw of the logging thread's own
        } catch (...) {
        }
        try {
            std::rethrow_exception(carried);
        } catch (const std::exception& e) {
            logger.Error("carried", &e);
        }
    }).join();

    ASSERT_EQ(recorder.Stacks.size(), 3u);
    ASSERT_NE(otherStack, "Callstack unavailable");
    // Joins the frames with CR LF to match the text form that GetCallStack returns.
    const auto text = [](const std::vector<std::string>& AFrames) {
        std::string joined;
        for (const std::string& frame : AFrames)
            joined += frame + "\r\n";
        return joined;
    };
    EXPECT_NE(recorder.Stacks[0].front(), "Callstack unavailable");
    // Equal texts would mean the logged exception took the stack of the throw in between.
    EXPECT_NE(text(recorder.Stacks[0]), otherStack) << "the stack of the throw in between";
    EXPECT_THAT(recorder.Stacks[1], ElementsAre("Callstack unavailable"));
    EXPECT_NE(recorder.Stacks[2].front(), "Callstack unavailable");
#ifndef _WIN32
    EXPECT_TRUE(MentionsThrower(recorder.Stacks[0])) << ::testing::PrintToString(recorder.Stacks[0]);
    // The carried exception must keep the other thrower's stack, not the logging thread's later
    // throw.
    EXPECT_FALSE(MentionsThrower(recorder.Stacks[2])) << ::testing::PrintToString(recorder.Stacks[2]);
    EXPECT_THAT(text(recorder.Stacks[2]), HasSubstr("KcLoggerTestOtherThrower"));
#endif
}

TEST_F(Logger, CallStacksAreKeptPerThread)
{
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0; // 1: the worker has its id (and threw when asked); 2: the test has looked
    kclog::exctrack::ThreadId workerId = 0;
    // The worker publishes its id and then stays alive until the test has read its stack.
    auto worker = [&](bool AThrow) {
        if (AThrow) {
            try {
                KcLoggerTestThrower(1);
            } catch (...) {
            }
        }
        std::unique_lock<std::mutex> guard(lock);
        workerId = kclog::exctrack::CurrentThreadId();
        stage = 1;
        changed.notify_all();
        changed.wait(guard, [&] { return stage == 2; });
    };
    for (bool threw : {false, true}) {
        stage = 0;
        std::thread thread(worker, threw);
        std::string stack;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return stage == 1; });
            // Reads the stack recorded for the worker's thread by its id, while that thread is
            // still running.
            stack = TLogger::GetCallStack(static_cast<std::int64_t>(workerId));
            stage = 2;
            changed.notify_all();
        }
        thread.join();
        if (threw) {
            EXPECT_NE(stack, "Callstack unavailable");
            EXPECT_THAT(stack, HasSubstr("\r\n"));
#ifndef _WIN32
            EXPECT_THAT(stack, HasSubstr("KcLoggerTestThrower"));
#endif
        } else {
            EXPECT_EQ(stack, "Callstack unavailable") << "nothing was thrown on that thread";
        }
    }
}

// One named logger used by several threads at once: the first messages race to build its
// appender, and every thread's events must reach the file whole, each line carrying its own
// thread's text and level, every thread's lines complete and in order.
TEST_F(Logger, OneNamedLoggerServesManyThreadsWithWholeLines)
{
    // "Shared" and "shared" name the same logger, so every thread uses the one configured here.
    TLogger& shared = *TLoggerDispenser::GetNamedLogger("Shared");
    auto structure = FileStructure("F", "shared.log", "TPatternLayout");
    structure->SetProperty("Layout.Pattern", "%p|%m");
    shared.AddAppenderStructure(std::move(structure));
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            TLogger* logger = TLoggerDispenser::GetNamedLogger("shared");
            ready.fetch_add(1);
            // All four threads start logging together, so the first messages race to build the
            // appender.
            while (ready.load() < Threads)
                std::this_thread::yield(); // start together
            for (int i = 0; i < PerThread; ++i) {
                // Messages of different lengths and levels, so that a record shared between threads
                // shows up as a mixed or repeated line.
                const std::string message =
                    "t" + std::to_string(t) + " " + std::to_string(i) + std::string(i % 7 * 9, 'x');
                if (i % 2)
                    logger->Warn(message);
                else
                    logger->Info(message);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.AppenderCount(), 1) << "the appender is built once";
    // Closes the file before it is read.
    shared.SetOperational(false, false); // closes the file

    std::vector<int> next(Threads, 0);
    for (const std::string& line : logtest::ReadLines(FDir.File("shared.log"))) {
        int t = -1, i = -1;
        // Takes the text after the first '|', that is after the level; a WARN message also starts
        // with "## ".
        std::string text = line.substr(line.find('|') + 1);
        if (text.rfind("## ", 0) == 0)
            text.erase(0, 3);
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        // Each thread's numbers must rise from 0 one by one; lines of different threads may
        // interleave.
        ASSERT_EQ(i, next[t]) << "thread " << t << " lost, repeated or reordered a line: " << line;
        const std::string expected = std::string(i % 2 ? "WARN|## t" : "INFO|t") + std::to_string(t) + " " +
            std::to_string(i) + std::string(i % 7 * 9, 'x');
        ASSERT_EQ(line, expected);
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(Threads, PerThread));
}

} // namespace

TEST_F(Logger, BacktraceWritesTheKeptEventsBeforeTheTriggerOldestFirst)
{
    TLogger logger("L", INFO);
    TRecordingAppender& recorder = Recorder(logger, "R");
    // The ring keeps three events, and WARN or above triggers its writing.
    logger.EnableBacktrace(3, WARN);
    // With a backtrace on, IsLoggingActive accepts even TRACE, so messages below the threshold
    // reach the ring.
    EXPECT_TRUE(logger.IsLoggingActive(TRACE, "")) << "a kept backtrace needs every message built";
    logger.Debug("d1");
    logger.Trace("t2");
    logger.Info("written at once");
    logger.Debug("d3");
    // AdvInfo is kept like the debug messages. d1 and t2 are pushed out, leaving d3, a4 and d5.
    logger.AdvInfo("a4");
    logger.Debug("d5");
    // "written at once" passes the INFO threshold, so it is written and not kept.
    EXPECT_THAT(recorder.Messages, ElementsAre("written at once")) << "events below the threshold are only kept";

    // The frame lines take the trigger's prefix: "## " for WARN.
    logger.Warn("trigger");
    EXPECT_THAT(recorder.Messages,
        ElementsAre("written at once", "## Backtrace: the last 3 events below the threshold follow", "d3", "a4", "d5",
            "## Backtrace: end", "## trigger"))
        << "the ring holds the last three, oldest first, framed at the trigger's level";

    recorder.Messages.clear();
    logger.Debug("d6");
    // Only d6 was kept since the last trigger. The frame uses "#### " for ERROR, and the Warn that
    // follows finds the ring empty, so it has no frame.
    logger.Error("second trigger");
    logger.Warn("nothing kept meanwhile");
    EXPECT_THAT(recorder.Messages,
        ElementsAre("#### Backtrace: the last 1 events below the threshold follow", "d6", "#### Backtrace: end",
            "#### second trigger", "## nothing kept meanwhile"))
        << "writing the backtrace empties the ring";

    recorder.Messages.clear();
    logger.DisableBacktrace();
    // Without the backtrace, DEBUG is refused again at INFO.
    EXPECT_FALSE(logger.IsLoggingActive(DEBUG, "")) << "off again: the threshold alone decides";
    logger.Debug("d7");
    logger.Fatal("no backtrace");
    EXPECT_THAT(recorder.Messages, ElementsAre("###### no backtrace"));
}

TEST_F(Logger, BacktraceFollowsTheThresholdAndIsCopiedToThreadLoggers)
{
    TLogger model("M", WARN);
    // Without a trigger argument, the trigger is ERROR.
    model.EnableBacktrace(2); // the trigger defaults to ERROR
    EXPECT_EQ(model.GetBacktraceTrigger(), ERROR);

    TLogger copy("C", ALL);
    // The ring's capacity is copied, but the copy gets a ring of its own.
    copy.CopyStructureFrom(model);
    EXPECT_EQ(copy.GetBacktraceCapacity(), 2);
    TRecordingAppender& recorder = Recorder(copy, "R");
    // "kept" is below WARN and goes into the ring. The Warn is written, but it is not a trigger,
    // since the trigger is ERROR.
    copy.Info("kept");
    copy.Warn("warn: written, no trigger");
    // Once DEBUG is the threshold, the Debug message is written directly and not kept, so the ring
    // holds only "kept".
    copy.SetLevel(DEBUG);
    copy.Debug("now above the threshold");
    copy.Error("trigger");
    EXPECT_THAT(recorder.Messages,
        ElementsAre("## warn: written, no trigger", "now above the threshold",
            "#### Backtrace: the last 1 events below the threshold follow", "kept", "#### Backtrace: end",
            "#### trigger"));
    EXPECT_EQ(model.GetBacktraceCapacity(), 2) << "the model's own ring is untouched";
}
