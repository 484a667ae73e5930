// The database appender and its ADO inserter against real SQLite files; the parts that need
// no database run in every build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "logging/api/PropertyConfigurator.h"
#include "logging/config/Instantiator.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"
#include "logging/api/LoggerDispenser.h"
#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBAppender.h"
#include "logging/output/Layout.h"
#include "tests/logging/LoggingTestSupport.h"

using namespace kclog;

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Another kind of inserter, for the paths that only the ADO inserter may take. Outside the
// anonymous namespace, so its class name reads plainly in messages.
class TDbTestMemoryInserter : public TDbLogInserter {
public:
    // Counts clear requests, so a test can see whether the appender passed one on.
    void ClearAllLogs() override { ++Clears; }
    int Clears = 0;

protected:
    // Reports a working connection and successful inserts without touching any database.
    bool InitConnection() override { return true; }
    bool Insert(bool, const TLoggingEvent*, const TLoggingEventList*) override { return true; }
};

namespace {

// Makes a new empty directory under the system temp directory. The steady-clock count and an
// atomic sequence number keep the names distinct, even for calls within one clock tick.
std::filesystem::path FreshDir(const char* prefix)
{
    static std::atomic<int> seq{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    auto dir = std::filesystem::temp_directory_path() /
        (std::string(prefix) + std::to_string(stamp) + "-" + std::to_string(seq++));
    std::filesystem::create_directories(dir);
    return dir;
}

// Captures the library's diagnostics (verbose) in a file of the test's own.
class Diagnostics {
public:
    // Opens diag0.log in a directory of its own, so that tests running at the same time do not
    // share a diagnostics file.
    Diagnostics()
        : FDir(FreshDir("kc-dbdiag-"))
    {
        Open();
    }
    // The diagnostics file is closed before its directory is removed. Removal errors are collected
    // in ec and ignored.
    ~Diagnostics()
    {
        TLogLog::finalize();
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    // Every line so far; diagnostics go on in a new file afterwards.
    std::vector<std::string> Lines()
    {
        // finalize first, so that everything logged so far is in the file before it is read.
        TLogLog::finalize();
        std::ifstream in(File(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            // CR is stripped, so lines compare the same whether they end in CR LF or LF.
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(l);
        }
        // Moving to the next numbered file means the next call sees only the lines logged after
        // this one.
        ++FRound;
        Open();
        return lines;
    }

private:
    std::filesystem::path File() const { return FDir / ("diag" + std::to_string(FRound) + ".log"); }
    void Open()
    {
        TLogLog::initialize(File().string());
        TLogLog::SetQuietMode(false);
    }

    std::filesystem::path FDir;
    int FRound = 0;
};

// Error handler that stores each message, with or without an exception, in a vector the caller
// owns. That vector must outlive the handler.
class RecordingHandler : public TErrorHandler {
public:
    explicit RecordingHandler(std::vector<std::string>& AInto)
        : FInto(AInto)
    {
    }
    void Error(std::string_view AMsg) override { FInto.emplace_back(AMsg); }
    void Error(std::string_view AMsg, const std::exception*) override { FInto.emplace_back(AMsg); }
    void SetAppender(std::string_view) override { }

private:
    std::vector<std::string>& FInto;
};

// Opens the inserter's protected Insert to the test.
class TProbeInserter : public TADOLogInserter {
public:
    using TADOLogInserter::Insert;
    using TADOLogInserter::TADOLogInserter;
};

class DbAppenderBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeLogLibraryUnits(); }

    // Events with a fixed user, type, program and host. Only the level, the message and optionally
    // the logger vary.
    static TLoggingEvent Event(const TLevel* ALevel, const std::string& AMsg, const std::string& ALogger = "db.test")
    {
        return TLoggingEvent(ALevel, AMsg, ALogger, "mario", "SQL", "kcprog", "HOST-1");
    }
    // An event carrying an EConvertError and the given stack text, for the exception and stack
    // columns.
    static TLoggingEvent ExceptionEvent(const std::string& AMsg, const std::string& AStack)
    {
        const EConvertError error("'x' is not a valid integer value");
        return TLoggingEvent(ERROR, AMsg, "db.test", "mario", "IO", "kcprog", "HOST-1", &error, AStack);
    }

    // Every test gets its own diagnostics capture, open before the test body and closed after it.
    Diagnostics FDiag;
};

TEST_F(DbAppenderBase, WithoutInserterEventsAreDroppedAndNoDestinationIsKnown)
{
    TDbAppender appender;
    EXPECT_EQ(appender.GetName(), "TDbAppender");
    EXPECT_FALSE(appender.RequiresLayout());
    // Without an inserter, the event is dropped and nothing is queued.
    appender.Append(Event(INFO, "nowhere"));
    EXPECT_EQ(appender.QueuedEventCount(), 0);
    try {
        appender.GetDestinationInfo();
        FAIL() << "no exception without an inserter";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Caso non contemplato");
    }
    appender.SetDbLogInserter(std::make_unique<TDbTestMemoryInserter>());
    // Only the ADO inserter has a destination, so the memory inserter still throws.
    EXPECT_THROW(appender.GetDestinationInfo(), Exception);
    appender.SetDbLogInserter(std::make_unique<TADOLogInserter>("DSN=logs;UID=u;PWD=secret"));
    // Info is the connection string exactly as given to the inserter.
    const TAppenderDestinationInfo info = appender.GetDestinationInfo();
    EXPECT_EQ(info.DestinationType, dtDBAdo);
    EXPECT_EQ(info.Info, "DSN=logs;UID=u;PWD=secret");
}

TEST_F(DbAppenderBase, ClearSettingReachesOnlyInsertersGivenAfterIt)
{
    TDbAppender appender;
    auto first = std::make_unique<TDbTestMemoryInserter>();
    first->SetClearLogWhen(clOnRequest);
    appender.SetClearLogWhen(clOnFirstLog);
    // Handing an inserter to the appender copies the appender's current clear setting onto it,
    // replacing the inserter's own clOnRequest.
    appender.SetDbLogInserter(std::move(first));
    EXPECT_EQ(appender.GetDbLogInserter()->GetClearLogWhen(), clOnFirstLog);
    // A later change on the appender does not reach an inserter it already holds.
    appender.SetClearLogWhen(clOnRequest);
    EXPECT_EQ(appender.GetDbLogInserter()->GetClearLogWhen(), clOnFirstLog);

    auto kept = std::make_unique<TDbTestMemoryInserter>();
    kept->SetClearLogWhen(clOnRequest);
    // The constructor that takes an inserter copies nothing, so the appender keeps clNever and the
    // inserter keeps its own setting.
    TDbAppender taking(std::move(kept));
    EXPECT_EQ(taking.GetClearLogWhen(), clNever);
    EXPECT_EQ(taking.GetDbLogInserter()->GetClearLogWhen(), clOnRequest);

    // Only clOnRequest lets the logger's request through.
    for (auto [mode, clears] : {std::pair{clNever, 0}, std::pair{clOnFirstLog, 0}, std::pair{clOnRequest, 1}}) {
        TDbAppender a;
        a.SetClearLogWhen(mode);
        a.SetDbLogInserter(std::make_unique<TDbTestMemoryInserter>());
        a.CheckWhetherClearOlderLogs();
        EXPECT_EQ(static_cast<TDbTestMemoryInserter*>(a.GetDbLogInserter())->Clears, clears) << ClearLogWhenName(mode);
    }
}

TEST_F(DbAppenderBase, ClosedAppenderReportsToItsHandlerAndWritesNothing)
{
    std::vector<std::string> reports;
    TDbAppender appender(std::make_unique<TDbTestMemoryInserter>());
    appender.SetErrorHandler(std::make_unique<RecordingHandler>(reports));
    // After Close, Append reports to the handler, while DoAppend drops its event without a second
    // report. The handler therefore sees exactly one line.
    appender.Close();
    appender.Append(Event(FATAL, "too late"));
    appender.DoAppend(Event(FATAL, "dropped silently"));
    EXPECT_THAT(reports, ElementsAre("This appender is closed and cannot be written to."));
}

TEST_F(DbAppenderBase, ExecThreadAcceptsOnlyTheAdoInserterOnce)
{
    TADOLogInserter ado("Provider=SQLite;Data Source=unused.db");
    TDBLogInserterExecThread thread(true);
    thread.SetOriginalDBLogInserter(&ado);
    try {
        // Assigning an inserter a second time raises EAssertionFailed with the message checked
        // below.
        thread.SetOriginalDBLogInserter(&ado);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "FDBLogInserter already assigned");
    }
    TDbTestMemoryInserter other;
    TDBLogInserterExecThread second(true);
    try {
        // An inserter of any other class is refused with a plain Exception, not EAssertionFailed.
        // The message names the class, which is why TDbTestMemoryInserter lives outside the
        // anonymous namespace.
        second.SetOriginalDBLogInserter(&other);
        FAIL();
    } catch (const EAssertionFailed&) {
        FAIL() << "wrong error class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
            "TDBLogInserterExecThread.SetOriginalDBLogInserter: unhandled type of DBLogInserter TDbTestMemoryInserter");
    }
    // The appender's batch with such an inserter cannot be written: it is dropped, not kept.
    TDbAppender appender(std::make_unique<TDbTestMemoryInserter>());
    // BatchSize-1 events only queue. The next one starts a batch that the exec thread refuses for
    // this inserter, so Append throws and the queue is left empty.
    for (int i = 0; i < TDbAppender::BatchSize - 1; ++i)
        appender.Append(Event(INFO, "queued"));
    EXPECT_THROW(appender.Append(Event(INFO, "starts the batch")), Exception);
    EXPECT_EQ(appender.QueuedEventCount(), 0);
    // A thread that starts without an inserter reports it and ends.
    {
        TDBLogInserterExecThread bare(false);
    }
    EXPECT_THAT(FDiag.Lines(), Contains("### ERROR: TDBLogInserterExecThread.Execute: FDBLogInserter not assigned"));
}

TEST_F(DbAppenderBase, InsertRefusesMixedArgumentsAndEmptyStringHasNoConnection)
{
    TProbeInserter probe("Provider=SQLite;Data Source=unused.db");
    const TLoggingEvent event = Event(INFO, "x");
    TLoggingEventList list;
    // Four argument shapes: bulk with a single event, single with a list, bulk with neither, and
    // single without an event. Each must be refused with the same assertion message.
    for (auto [bulk, ev, li] : {std::tuple{true, &event, &list}, std::tuple{false, &event, &list},
             std::tuple{true, (const TLoggingEvent*)nullptr, (TLoggingEventList*)nullptr},
             std::tuple{false, (const TLoggingEvent*)nullptr, &list}}) {
        try {
            probe.Insert(bulk, ev, li);
            ADD_FAILURE() << "accepted bulk=" << bulk;
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Incorrect parameters");
        }
    }
    // With an empty connection string, creation logs an error and SingleInsert returns false.
    // ClearAllLogs is still called, to show that it returns normally.
    TADOLogInserter empty("");
    EXPECT_TRUE(empty.Synchronous());
    EXPECT_FALSE(empty.SingleInsert(event));
    empty.ClearAllLogs();
    const auto lines = FDiag.Lines();
    EXPECT_THAT(lines, Contains("### ERROR: TADOLogInserter#Create: ConnectionString not Assigned"));
    EXPECT_THAT(lines,
        Contains(
            StartsWith("########### FATAL: TADOLogInserter#Insert: Connection initialization raised an exception: ")));
}

// A source that never answers is tried on every event (no back-off here), but the failing
// streak is reported once, without the password.
TEST_F(DbAppenderBase, UnknownOdbcSourceIsReportedOnceWithoutItsPassword)
{
    // With a reconnect interval of zero, every event tries the connection again.
    auto inserter = std::make_unique<TADOLogInserter>("DSN=kc_no_such_source;UID=app;PWD=Sekret99");
    inserter->SetReconnectInterval(std::chrono::milliseconds(0));
    TDbAppender appender(std::move(inserter));
    for (const char* m : {"first try", "second try", "third try"})
        appender.DoAppend(Event(INFO, m));
    const auto lines = FDiag.Lines();
    // The prefix alone is 91 characters, so the length test counts only reports that carry some
    // detail after it.
    const auto reports = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with(
                   "########### FATAL: TADOLogInserter#Insert: Connection initialization raised an exception: ") &&
            l.size() > 100;
    });
    EXPECT_EQ(reports, 1);
    // The password from the connection string must appear in no diagnostics line.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Sekret99"))));
}

#if KC_ADO_HAS_SQLITE

// The rows a query returns, on a connection of its own.
kclog::ado::TADORows QueryRows(const std::string& AConnectionString, const std::string& ASql)
{
    // Opens a connection of its own, so the test's reads never go through the appender's
    // connection.
    kclog::ado::TADOConnection con;
    con.SetConnectionString(AConnectionString);
    con.Open();
    kclog::ado::TADOCommand cmd;
    cmd.SetConnection(&con);
    cmd.SetCommandText(ASql);
    return cmd.ExecuteQuery();
}

// A log database made from the shipped schema script.
class SqliteLog : public DbAppenderBase {
protected:
    // Each test gets a new directory and database. Only this setup connection passes
    // Mode=ReadWriteCreate, and it runs the schema script to create the tables.
    void SetUp() override
    {
        FDir = FreshDir("kc-dblog-");
        FPath = (FDir / "log.db").string();
        FConnectionString = "Provider=SQLite;Data Source=" + FPath;
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString + ";Mode=ReadWriteCreate");
        con.Open();
        const std::string script = logtest::SchemaScript();
        ASSERT_THAT(script, HasSubstr("WS_LOG_STACKTRACE"));
        con.ExecuteDirect(script);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }

    kclog::ado::TADORows Query(const std::string& ASql) { return QueryRows(FConnectionString, ASql); }
    void Execute(const std::string& ASql)
    {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString);
        con.Open();
        con.ExecuteDirect(ASql);
    }
    // Returns the messages in insertion order, with a NULL msg shown as "NULL".
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const auto& row : Query("SELECT msg FROM WS_LOG_MESSAGES ORDER BY id"))
            out.push_back(row[0].value_or("NULL"));
        return out;
    }

    std::filesystem::path FDir;
    std::string FPath;
    std::string FConnectionString;
};

using Row = std::vector<std::optional<std::string>>;

TEST_F(SqliteLog, EachEventIsOneRowWithEveryColumn)
{
    const TLoggingEvent warn = Event(WARN, "disk almost full");
    const TLoggingEvent info = Event(INFO, "Perché sì ✓", "db.other");
    {
        TDbAppender appender(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.SetStealthMode(true); // only file output is silenced by stealth mode
        appender.DoAppend(warn);
        appender.DoAppend(info);
    }
    const auto rows =
        Query("SELECT loggername, startTime, typeof(levelCode), levelCode, msg, programName, computerName, logUser, "
              "logType, thread, exceptionMsg, exceptionClass, logLevel FROM WS_LOG_MESSAGES ORDER BY id");
    const std::string thread = std::to_string(warn.GetThreadId());
    ASSERT_EQ(rows.size(), 2u);
    // The test expects WARN stored as the integer 40000 with a "## " prefix on the message, and
    // empty strings rather than NULL in the exception columns.
    EXPECT_EQ(rows[0],
        (Row{"db.test", EventTimestamp(warn), "integer", "40000", "## disk almost full", "kcprog", "HOST-1", "mario",
            "SQL", thread, "", "", "WARN"}));
    EXPECT_EQ(rows[1][0], "db.other");
    EXPECT_EQ(rows[1][3], "30000");
    EXPECT_EQ(rows[1][4], "Perché sì ✓");
    EXPECT_EQ(rows[1][12], "INFO");
    // startTime is expected as 8 digits, 6 digits and 3 digits joined by underscores.
    EXPECT_THAT(*rows[0][1], ::testing::MatchesRegex("[0-9]{8}_[0-9]{6}_[0-9]{3}"));
    // An event without an exception writes no stack rows.
    EXPECT_EQ(Query("SELECT count(*) FROM WS_LOG_STACKTRACE"), (kclog::ado::TADORows{{"0"}}));
    EXPECT_THAT(FDiag.Lines(), Not(Contains(HasSubstr("FATAL"))));
}

TEST_F(SqliteLog, ExceptionStackLinesBecomeNumberedRows)
{
    // The stack text mixes CR LF and LF endings. Each line should become one row, and the final
    // line break adds none.
    const TLoggingEvent event = ExceptionEvent("conversion failed", "Unit1.Parse\r\nUnit1.Load\nMain\r\n");
    {
        TDbAppender appender(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(event);
    }
    const auto msg = Query("SELECT msg, exceptionMsg, exceptionClass, logLevel FROM WS_LOG_MESSAGES");
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_EQ(msg[0], (Row{"#### conversion failed", "'x' is not a valid integer value", "EConvertError", "ERROR"}));
    const std::string t = EventTimestamp(event), th = std::to_string(event.GetThreadId());
    // prog numbers the frames from 0 in the order of the text.
    EXPECT_EQ(Query("SELECT loggername, startTime, thread, logUser, prog, stackTrc FROM WS_LOG_STACKTRACE ORDER BY id"),
        (kclog::ado::TADORows{Row{"db.test", t, th, "mario", "0", "Unit1.Parse"},
            Row{"db.test", t, th, "mario", "1", "Unit1.Load"}, Row{"db.test", t, th, "mario", "2", "Main"}}));
}

TEST_F(SqliteLog, ClearOnFirstLogEmptiesOncePerConnection)
{
    Execute("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('old run');"
            "INSERT INTO WS_LOG_STACKTRACE (stackTrc) VALUES ('old frame')");
    {
        TDbAppender appender;
        appender.SetClearLogWhen(clOnFirstLog);
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(Event(INFO, "first"));
        // A row written by another connection between the two events must survive, because only
        // the first log on a connection clears.
        Execute("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('written meanwhile')");
        appender.DoAppend(Event(INFO, "second"));
    }
    EXPECT_THAT(Messages(), ElementsAre("first", "written meanwhile", "second"));
    // The clear also empties the stack table.
    EXPECT_EQ(Query("SELECT count(*) FROM WS_LOG_STACKTRACE"), (kclog::ado::TADORows{{"0"}}));
    {
        TDbAppender appender; // a new connection clears again
        appender.SetClearLogWhen(clOnFirstLog);
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(Event(INFO, "next run"));
    }
    EXPECT_THAT(Messages(), ElementsAre("next run"));
    // SQLite has no TRUNCATE: the DELETE fallback ran, silently.
    EXPECT_THAT(FDiag.Lines(), Not(Contains(AllOf(HasSubstr("ERROR"), HasSubstr("TADOLogInserter")))));
}

TEST_F(SqliteLog, ClearOnRequestThroughCheckWhetherClearOlderLogs)
{
    for (TClearLogWhen mode : {clNever, clOnFirstLog, clOnRequest}) {
        SCOPED_TRACE(ClearLogWhenName(mode));
        // Every mode starts from exactly one row.
        Execute("DELETE FROM WS_LOG_MESSAGES; INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('kept?')");
        TDbAppender appender;
        appender.SetClearLogWhen(mode);
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.CheckWhetherClearOlderLogs();
        // Only clOnRequest clears on request. clOnFirstLog keeps the row here because nothing is
        // logged.
        EXPECT_EQ(Messages().size(), mode == clOnRequest ? 0u : 1u);
    }
}

// While a database fails, connections are tried once per reconnect interval and the events
// in between are dropped; the gap is reported once when it opens and once when it closes.
TEST_F(SqliteLog, UnreachableDatabaseIsTriedAgainAfterTheBackOffAndTheGapIsReported)
{
    // The directory does not exist yet, so the first connection attempt must fail.
    const auto dir = FDir / "not-yet";
    const std::string cs = "Provider=SQLite;Data Source=" + (dir / "log.db").string();
    auto owned = std::make_unique<TADOLogInserter>(cs);
    TADOLogInserter* inserter = owned.get();
    // A one-hour back-off makes sure the next event falls inside it.
    inserter->SetReconnectInterval(std::chrono::hours(1));
    TDbAppender appender(std::move(owned));
    appender.DoAppend(Event(INFO, "lost"));
    EXPECT_THAT(FDiag.Lines(),
        Contains(AllOf(StartsWith("########### FATAL: TADOLogInserter#Insert: Connection initialization "
                                  "raised an exception: "),
            HasSubstr("unable to open database file"))));
    // A copy of the schema database makes the source reachable from now on.
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(FPath, dir / "log.db");
    // Still within the back-off, no connection is tried and the event is dropped, so the table
    // stays empty.
    appender.DoAppend(Event(INFO, "dropped within the back-off"));
    EXPECT_EQ(QueryRows(cs, "SELECT count(*) FROM WS_LOG_MESSAGES"), (kclog::ado::TADORows{{"0"}}));
    // With the interval at zero, the next event tries again and succeeds.
    inserter->SetReconnectInterval(std::chrono::milliseconds(0));
    appender.DoAppend(Event(INFO, "arrives"));
    appender.DoAppend(Event(INFO, "and so on"));
    EXPECT_EQ(QueryRows(cs, "SELECT msg FROM WS_LOG_MESSAGES ORDER BY id"),
        (kclog::ado::TADORows{{"arrives"}, {"and so on"}}));
    const auto lines = FDiag.Lines();
    EXPECT_THAT(
        lines, Contains("# WARN: TADOLogInserter#Insert: writing again after a failure; events lost meanwhile: 2"));
    // The first FATAL report was consumed by the earlier Lines() call, so none may appear after
    // it.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("FATAL"))));
}

// A database held locked by another writer for a while: the insert waits for it (the busy
// time-out is far longer) and nothing is lost.
TEST_F(SqliteLog, LockedDatabaseIsWaitedForAndNothingIsLost)
{
    // A second connection holds an open write transaction for three seconds, which locks the
    // database.
    kclog::ado::TADOConnection holder;
    holder.SetConnectionString(FConnectionString);
    holder.Open();
    holder.BeginTrans();
    holder.ExecuteDirect("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('holder')");
    std::atomic<bool> releasing{false};
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        releasing = true;
        holder.CommitTrans();
    });
    {
        TDbAppender appender(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(Event(INFO, "waited"));
        // The flag shows that the insert returned only after the holder had started to commit.
        EXPECT_TRUE(releasing) << "the insert returned while the database was still locked";
        appender.DoAppend(Event(INFO, "after"));
    }
    release.join();
    // The holder's committed row comes first, followed by both events in order.
    EXPECT_THAT(Messages(), ElementsAre("holder", "waited", "after"));
    EXPECT_THAT(FDiag.Lines(), Not(Contains(HasSubstr("FATAL"))));
}

TEST_F(SqliteLog, FailedStatementIsReportedWithTheDatabasesMessageAndPasswordsMasked)
{
    // Dropping the stack table makes the exception event's stack insert fail.
    Execute("DROP TABLE WS_LOG_STACKTRACE");
    // The password is part of the file name, so SQLite's own message would show it.
    const auto dir = FDir / "pw-Sekret99";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(FPath, dir / "log.db");
    TDbAppender appender(std::make_unique<TADOLogInserter>(
        "Provider=SQLite;Data Source=" + (dir / "log.db").string() + ";Password=Sekret99"));
    appender.DoAppend(ExceptionEvent("with stack", "frame"));
    // This appender names a directory that does not exist, so its connection fails with a message
    // that includes the path.
    TDbAppender missing(std::make_unique<TADOLogInserter>(
        "Provider=SQLite;Data Source=" + (dir / "none" / "log.db").string() + ";Password=Sekret99"));
    missing.DoAppend(Event(INFO, "x"));
    const auto lines = FDiag.Lines();
    EXPECT_THAT(lines,
        Contains(AllOf(StartsWith("########### FATAL: TADOLogInserter#Insert: Exception in main insert: "),
            HasSubstr("no such table: WS_LOG_STACKTRACE"))));
    // The password within the path must show masked, as "pw-***".
    EXPECT_THAT(lines, Contains(HasSubstr("pw-***")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Sekret99"))));
}

TEST_F(SqliteLog, FailedBulkInsertIsRolledBackAndTheConnectionStaysUsable)
{
    // The trigger aborts any insert of the message 'poison'.
    Execute("CREATE TRIGGER refuse BEFORE INSERT ON WS_LOG_MESSAGES WHEN NEW.msg = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'poison refused'); END");
    TADOLogInserter inserter(FConnectionString);
    TLoggingEventList batch;
    for (const char* m : {"one", "poison", "three"})
        batch.Add(std::make_unique<TLoggingEvent>(Event(INFO, m)));
    // The whole batch is rolled back, so none of the three rows remains.
    EXPECT_FALSE(inserter.BulkInsert(batch));
    EXPECT_THAT(Messages(), ElementsAre());
    EXPECT_THAT(
        FDiag.Lines(), Contains("########### FATAL: TADOLogInserter#Insert: Exception in main insert: poison refused"));
    // With the poison row removed, the same inserter succeeds, which shows the connection is still
    // usable after the rollback.
    batch.Delete(1);
    EXPECT_TRUE(inserter.BulkInsert(batch));
    EXPECT_THAT(Messages(), ElementsAre("one", "three"));
}

TEST_F(SqliteLog, BatchPathWritesEveryTwentyAndTheRestOnDestruction)
{
    {
        auto inserter = std::make_unique<TADOLogInserter>(FConnectionString);
        // Not synchronous, so the appender queues events and hands full batches to exec threads.
        inserter->SetSynchronous(false);
        TDbAppender appender(std::move(inserter));
        for (int i = 0; i < 19; ++i)
            appender.DoAppend(Event(INFO, "e" + std::to_string(i)));
        // Nineteen events only queue; nothing is written yet.
        EXPECT_EQ(appender.QueuedEventCount(), 19);
        appender.WaitForExecThreads();
        EXPECT_EQ(Messages().size(), 0u);
        // The twentieth event completes a batch: the queue empties, and after the wait all 20 rows
        // are there.
        appender.DoAppend(Event(INFO, "e19"));
        EXPECT_EQ(appender.QueuedEventCount(), 0);
        appender.WaitForExecThreads();
        EXPECT_EQ(Messages().size(), 20u);
        // Another 45 events start two more batches of 20 and leave 5 queued, which the appender's
        // destruction has to write.
        for (int i = 20; i < 65; ++i)
            appender.DoAppend(Event(INFO, "e" + std::to_string(i)));
        EXPECT_EQ(appender.QueuedEventCount(), 5);
    } // two more batches may still be running, and five events are queued
    // Batches run on threads of their own and may commit in any order: every event
    // arrives, and each batch of 20 (and the last of 5) keeps its own order.
    const auto got = Messages();
    EXPECT_EQ(got.size(), 65u);
    // Batches may commit in any order, so the rows are grouped by number range and each group's
    // order is checked on its own.
    for (int from = 0; from < 65; from += 20) {
        std::vector<std::string> batch, want;
        for (const auto& m : got) {
            // substr(1) drops the leading 'e' before the number is parsed.
            const int n = std::stoi(m.substr(1));
            if (n >= from && n < from + 20)
                batch.push_back(m);
        }
        for (int i = from; i < std::min(from + 20, 65); ++i)
            want.push_back("e" + std::to_string(i));
        EXPECT_EQ(batch, want) << "batch from " << from;
    }
    EXPECT_THAT(FDiag.Lines(), Not(Contains(HasSubstr("FATAL"))));
}

// Six batches while another writer holds the database for a while: one worker with one
// connection writes them, in order, and the logging thread never waits for it.
TEST_F(SqliteLog, BatchPathWritesThroughOneWorkerInOrder)
{
    kclog::ado::TADOConnection holder;
    holder.SetConnectionString(FConnectionString);
    holder.Open();
    holder.BeginTrans();
    holder.ExecuteDirect("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('holder')");
    // The holder keeps the lock for 500 ms, which is longer than the 400 ms the appends are
    // allowed to take.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder.CommitTrans();
    });
    std::vector<std::string> want{"holder"};
    {
        auto inserter = std::make_unique<TADOLogInserter>(FConnectionString);
        inserter->SetSynchronous(false);
        TDbAppender appender(std::move(inserter));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 6 * TDbAppender::BatchSize; ++i) {
            appender.DoAppend(Event(INFO, "b" + std::to_string(i)));
            want.push_back("b" + std::to_string(i));
        }
        // All six batches were handed over within 400 ms, while the database was still locked, so
        // the logging thread did not wait for the worker.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    }
    release.join();
    // The holder's row comes first, then every event in logging order.
    EXPECT_EQ(Messages(), want);
    EXPECT_THAT(FDiag.Lines(), Not(Contains(HasSubstr("FATAL"))));
}

// When the system has no thread to give, the batch is written on the logging thread.
TEST_F(SqliteLog, BatchWhoseThreadCannotStartIsWrittenOnTheLoggingThread)
{
    // Every thread start now fails with a system_error, so each batch must be written on the
    // logging thread itself.
    TDBLogInserterExecThread::SetThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    auto inserter = std::make_unique<TADOLogInserter>(FConnectionString);
    inserter->SetSynchronous(false);
    TDbAppender appender(std::move(inserter));
    for (int i = 0; i < TDbAppender::BatchSize; ++i)
        appender.DoAppend(Event(INFO, "s" + std::to_string(i)));
    // nullptr goes back to the normal starter for the later batches and for other tests.
    TDBLogInserterExecThread::SetThreadStarter(nullptr);
    EXPECT_EQ(Messages().size(), static_cast<std::size_t>(TDbAppender::BatchSize)) << "written before Append returned";
    for (int i = 0; i < 2 * TDbAppender::BatchSize; ++i)
        appender.DoAppend(Event(INFO, "t" + std::to_string(i)));
    appender.WaitForExecThreads();
    // All three batches arrive, whichever thread wrote them.
    EXPECT_EQ(Messages().size(), 3u * TDbAppender::BatchSize);
}

// Time-outs from the configuration file: a one-second wait gives up on a locked database
// (the default would wait half a minute), and a value that is no number is refused.
TEST_F(SqliteLog, ConfiguredTimeoutBoundsTheWaitForALockedDatabase)
{
    kclog::ado::TADOConnection holder;
    holder.SetConnectionString(FConnectionString);
    holder.Open();
    holder.BeginTrans();
    holder.ExecuteDirect("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('holder')");
    const auto file = FDir / "log.properties";
    // The configuration sets a one-second connection time-out, an outbox file and a drain
    // time-out. CommandTimeout "ten" and MaxBackoff "soon" are invalid and must only draw
    // warnings.
    std::ofstream(file) << "LogLibrary.defaultLogger=DEBUG, DB\n"
                           "LogLibrary.appender.DB=TDBAppender\n"
                           "LogLibrary.appender.DB.LogInserter=TADOLogInserter\n"
                           "LogLibrary.appender.DB.LogInserter.ADO.ConnectionString="
                        << FConnectionString << "\n"
                        << "LogLibrary.appender.DB.LogInserter.ADO.ConnectionTimeout=1\n"
                           "LogLibrary.appender.DB.LogInserter.ADO.CommandTimeout=ten\n"
                           "LogLibrary.appender.DB.OutboxFile="
                        << (FDir / "db.outbox").string() << "\n"
                        << "LogLibrary.appender.DB.DrainTimeout=0.2\n"
                           "LogLibrary.appender.DB.MaxBackoff=soon\n";
    // Configured through the configurator, not the facade: the facade's diagnostics file sits
    // beside the test program and other test processes running at the same time rewrite it.
    TLoggerDispenser::Initialize();
    TPropertyConfigurator::DoConfigure(file.string(), "");
    TLoggerDispenser::GetNamedLogger("")->Info("gives up");
    TLoggerDispenser::FreeAll();
    // The lock is released only after the loggers are freed, so the insert meets a locked database
    // and gives up after its one-second time-out.
    holder.CommitTrans();
    const auto lines = FDiag.Lines();
    EXPECT_THAT(lines,
        Contains(AllOf(StartsWith("########### FATAL: TADOLogInserter#Insert: Exception in main insert: "),
            HasSubstr("database is locked"))));
    EXPECT_THAT(lines, Contains(StartsWith("# WARN: Invalid value ten for LogInserter.ADO.CommandTimeout")));
    EXPECT_THAT(lines, Contains(StartsWith("# WARN: Invalid value soon for MaxBackoff")));
    EXPECT_THAT(Messages(), ElementsAre("holder"));
    // The line the database refused waits in the configured outbox for the next run.
    const TDbOutbox::TChunk kept = TDbOutbox((FDir / "db.outbox").string(), 1 << 20).ReadFront(10);
    ASSERT_EQ(kept.Rows.size(), 1u);
    EXPECT_EQ(kept.Rows[0].Msg, "gives up");
}

// A configuration file with a TDBAppender on the root logger, as docs/sql/README.md shows
// it: once with the connection string in the file, once with the caller's (DefaultDb).
TEST_F(SqliteLog, ConfigurationFileSetsUpTheDatabaseAppender)
{
    const std::string common = "LogLibrary.defaultLogger=DEBUG, DB\n"
                               "LogLibrary.defaultLogger.MessageTypes=SQL\n"
                               "LogLibrary.appender.DB=TDBAppender\n"
                               "LogLibrary.appender.DB.ClearLogWhen=clOnFirstLog\n"
                               "LogLibrary.appender.DB.LogInserter=TADOLogInserter\n";
    // In the first case the connection string is in the file. In the second, DefaultDb=true makes
    // the appender take the string the caller passes to LoadConfigurationFromFile.
    const std::pair<std::string, std::string> cases[] = {
        {"LogLibrary.appender.DB.LogInserter.ADO.ConnectionString=" + FConnectionString + "\n", ""},
        {"LogLibrary.appender.DB.LogInserter.ADO.DefaultDb=true\n", FConnectionString},
    };
    for (const auto& [line, callerConnection] : cases) {
        SCOPED_TRACE(line);
        // This row must be gone afterwards, because clOnFirstLog clears it on the first event.
        Execute("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('previous run')");
        const auto file = FDir / "log.properties";
        std::ofstream(file) << common << line;
        TLogLibrary::LoadConfigurationFromFile(file.string(), callerConnection);
        TLogLibrary::Info("started");
        TLogLibrary::Warn("careful", "SQL");
        TLogLibrary::Trace("below the level");
        TLogLibrary::Debug("details");
        TLogLibrary::FreeAll();
        // Trace lies below the DEBUG level and is not written. Warn, typed "SQL", gets the "## "
        // prefix and logType SQL, while Info and Debug have an empty type.
        EXPECT_EQ(Query("SELECT msg, logLevel, logType FROM WS_LOG_MESSAGES ORDER BY id"),
            (kclog::ado::TADORows{
                Row{"started", "INFO", ""}, Row{"## careful", "WARN", "SQL"}, Row{"details", "DEBUG", ""}}));
    }
}

// The per-thread loggers of a model share its database appender, and with it one
// connection, unless the configuration says SharedOutputLogging=false; either way every
// thread's rows arrive.
TEST_F(SqliteLog, ThreadLoggersShareTheDatabaseAppenderUnlessToldNotTo)
{
    // "" leaves the option out, which gives the shared default. "false" sets it explicitly.
    for (const char* shared : {"", "false"}) {
        SCOPED_TRACE(std::string("SharedOutputLogging=") + shared);
        Execute("DELETE FROM WS_LOG_MESSAGES");
        const auto file = FDir / "log.properties";
        std::ofstream(file) << "LogLibrary.defaultLogger=DEBUG, DB\n"
                               "LogLibrary.appender.DB=TDBAppender\n"
                               "LogLibrary.appender.DB.LogInserter=TADOLogInserter\n"
                               "LogLibrary.appender.DB.LogInserter.ADO.ConnectionString="
                            << FConnectionString << "\n"
                            << (*shared ? std::string("LogLibrary.appender.DB.SharedOutputLogging=") + shared + "\n"
                                        : std::string());
        TLoggerDispenser::Initialize();
        TPropertyConfigurator::DoConfigure(file.string(), "");
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([t] { TLoggerDispenser::GetThreadLogger("")->Info("thread " + std::to_string(t)); });
        for (auto& thread : threads)
            thread.join();
        // The shared server is registered only when the option is left out.
        EXPECT_EQ(TInstantiator::HasSharedAppender("DB_SharedServerThread"), *shared == '\0');
        TLoggerDispenser::FreeAll();
        // The instantiator is freed as well, so the shared appender is gone before the rows are
        // read and before the next pass configures again.
        TInstantiator::FreeAll();
        EXPECT_EQ(Query("SELECT msg FROM WS_LOG_MESSAGES ORDER BY msg"),
            (kclog::ado::TADORows{Row{"thread 0"}, Row{"thread 1"}, Row{"thread 2"}}));
    }
}

#endif // KC_ADO_HAS_SQLITE

} // namespace
