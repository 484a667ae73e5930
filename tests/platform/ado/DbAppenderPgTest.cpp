// The database appender against a live PostgreSQL server reached through ODBC with the
// PostgreSQL driver: the same rows as on SQLite, TRUNCATE for real, and the batch path.
#include "tests/platform/ado/PgServer.h"
#include "platform/ado/ADODB.h"
#include "logging/api/LogLibraryUnits.h"
#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBAppender.h"
#include "logging/output/Layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/UniqueHandle.h"

using namespace kclog;

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Row = std::vector<std::optional<std::string>>;
using kclog::ado::TADORows;

namespace {

struct SocketTraits {
    using handle_type = int;
    static int invalid() noexcept { return -1; }
    static void close(int ASocket) noexcept { ::close(ASocket); }
};
using UniqueSocket = kclog::UniqueHandle<SocketTraits>;

// A "server" on 127.0.0.1 that accepts every connection and never answers: a database host
// whose network went silent, as far as a client can tell.
class SilentServer {
public:
    SilentServer()
        : FListener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(FListener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(FListener.get(), 16) != 0 ||
            ::getsockname(FListener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FListener.get(), POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    FAccepted.emplace_back(::accept(FListener.get(), nullptr, nullptr));
            }
        });
    }
    ~SilentServer()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    int Port() const { return FPort; }

private:
    UniqueSocket FListener;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::vector<UniqueSocket> FAccepted;
    std::thread FThread;
};

class PgLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeLogLibraryUnits(); }

    void SetUp() override
    {
        FConnectionString = kc::testing::PgConnectionString();
        ASSERT_FALSE(FConnectionString.empty()) << "no PostgreSQL test server: run through ctest";
        Execute("TRUNCATE TABLE WS_LOG_MESSAGES, WS_LOG_STACKTRACE");
        FDiagFile = std::filesystem::temp_directory_path() / ("kc-pg-diag-" + std::to_string(::getpid()) + ".log");
        TLogLog::initialize(FDiagFile.string());
        TLogLog::SetQuietMode(false);
    }
    void TearDown() override
    {
        TLogLog::finalize();
        std::filesystem::remove(FDiagFile);
    }

    std::vector<std::string> DiagnosticLines()
    {
        TLogLog::finalize();
        std::ifstream in(FDiagFile);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l.ends_with('\r') ? l.substr(0, l.size() - 1) : l);
        return lines;
    }

    TADORows Query(const std::string& ASql)
    {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString);
        con.Open();
        kclog::ado::TADOCommand cmd;
        cmd.SetConnection(&con);
        cmd.SetCommandText(ASql);
        return cmd.ExecuteQuery();
    }
    void Execute(const std::string& ASql)
    {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString);
        con.Open();
        con.ExecuteDirect(ASql);
    }
    static TLoggingEvent Event(const TLevel* ALevel, const std::string& AMsg)
    {
        return TLoggingEvent(ALevel, AMsg, "pg.test", "mario", "SQL", "kcprog", "HOST-1");
    }

    std::string FConnectionString;
    std::filesystem::path FDiagFile;
};

TEST_F(PgLog, RowsOfMessagesAndStackLinesCarryEveryColumn)
{
    const EConvertError error("'x' is not a valid integer value");
    const TLoggingEvent warn = Event(WARN, "disk almost full ✓");
    const TLoggingEvent failed(ERROR, "conversion failed", "pg.test", "mario", "IO", "kcprog", "HOST-1", &error,
        "Unit1.Parse\r\nUnit1.Load\r\nMain");
    {
        TDbAppender appender(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(warn);
        appender.DoAppend(failed);
    }
    const std::string th = std::to_string(warn.GetThreadId());
    EXPECT_EQ(Query("SELECT loggername, startTime, levelCode, msg, programName, computerName, logUser, logType, "
                    "thread, exceptionMsg, exceptionClass, logLevel FROM WS_LOG_MESSAGES ORDER BY id"),
        (TADORows{Row{"pg.test", EventTimestamp(warn), "40000", "## disk almost full ✓", "kcprog", "HOST-1", "mario",
                      "SQL", th, "", "", "WARN"},
            Row{"pg.test", EventTimestamp(failed), "50000", "#### conversion failed", "kcprog", "HOST-1", "mario", "IO",
                th, "'x' is not a valid integer value", "EConvertError", "ERROR"}}));
    const std::string t = EventTimestamp(failed);
    EXPECT_EQ(Query("SELECT loggername, startTime, thread, logUser, prog, stackTrc FROM WS_LOG_STACKTRACE ORDER BY id"),
        (TADORows{Row{"pg.test", t, th, "mario", "0", "Unit1.Parse"}, Row{"pg.test", t, th, "mario", "1", "Unit1.Load"},
            Row{"pg.test", t, th, "mario", "2", "Main"}}));
    EXPECT_THAT(DiagnosticLines(), Not(Contains(HasSubstr("FATAL"))));
}

TEST_F(PgLog, ClearingTruncatesOnFirstLogAndOnRequest)
{
    Execute(
        "INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('old run'); INSERT INTO WS_LOG_STACKTRACE (stackTrc) VALUES ('old')");
    {
        TDbAppender appender;
        appender.SetClearLogWhen(clOnFirstLog);
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.DoAppend(Event(INFO, "first"));
        Execute("INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('meanwhile')");
        appender.DoAppend(Event(INFO, "second"));
    }
    EXPECT_EQ(Query("SELECT msg FROM WS_LOG_MESSAGES ORDER BY id"), (TADORows{{"first"}, {"meanwhile"}, {"second"}}));
    EXPECT_EQ(Query("SELECT count(*) FROM WS_LOG_STACKTRACE"), (TADORows{{"0"}}));
    {
        TDbAppender appender;
        appender.SetClearLogWhen(clOnRequest);
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        appender.CheckWhetherClearOlderLogs();
    }
    EXPECT_EQ(Query("SELECT count(*) FROM WS_LOG_MESSAGES"), (TADORows{{"0"}}));
}

TEST_F(PgLog, BatchPathTwentyStartABatchAndDestructionWritesTheQueuedFive)
{
    std::vector<std::string> expected;
    {
        auto inserter = std::make_unique<TADOLogInserter>(FConnectionString);
        inserter->SetSynchronous(false);
        TDbAppender appender(std::move(inserter));
        for (int i = 0; i < 25; ++i) {
            expected.push_back("batch " + std::to_string(i));
            appender.DoAppend(Event(INFO, expected.back()));
            if (i == 19) {
                EXPECT_EQ(appender.QueuedEventCount(), 0) << "the 20th event starts a batch";
            }
        }
        EXPECT_EQ(appender.QueuedEventCount(), 5);
    }
    std::vector<std::string> got;
    for (const auto& row : Query("SELECT msg FROM WS_LOG_MESSAGES ORDER BY id"))
        got.push_back(*row[0]);
    // The two batches run on threads of their own and their transactions may interleave;
    // every event arrives, and each batch keeps its own order.
    ASSERT_EQ(got.size(), 25u);
    auto inBatch = [&got](int AFrom, int ATo) {
        std::vector<std::string> out;
        for (const auto& m : got) {
            const int n = std::stoi(m.substr(6));
            if (n >= AFrom && n < ATo)
                out.push_back(m);
        }
        return out;
    };
    EXPECT_EQ(inBatch(0, 20), std::vector<std::string>(expected.begin(), expected.begin() + 20));
    EXPECT_EQ(inBatch(20, 25), std::vector<std::string>(expected.begin() + 20, expected.end()));
    EXPECT_THAT(DiagnosticLines(), Not(Contains(HasSubstr("FATAL"))));
}

TEST_F(PgLog, FailedBatchIsRolledBackWithTheServersMessage)
{
    Execute("ALTER TABLE WS_LOG_MESSAGES ADD CONSTRAINT no_poison CHECK (msg <> 'poison')");
    TADOLogInserter inserter(FConnectionString);
    TLoggingEventList batch;
    for (const char* m : {"one", "poison", "three"})
        batch.Add(std::make_unique<TLoggingEvent>(Event(INFO, m)));
    const bool written = inserter.BulkInsert(batch);
    batch.Delete(1);
    const bool writtenAfter = inserter.BulkInsert(batch);
    Execute("ALTER TABLE WS_LOG_MESSAGES DROP CONSTRAINT no_poison");
    EXPECT_FALSE(written);
    EXPECT_TRUE(writtenAfter);
    EXPECT_EQ(Query("SELECT msg FROM WS_LOG_MESSAGES ORDER BY id"), (TADORows{{"one"}, {"three"}}));
    EXPECT_THAT(DiagnosticLines(), Contains(HasSubstr("no_poison")));
}

// The server restarts under an appender that keeps logging from a thread of its own. The
// first write on the broken connection fails and closes it, connections are tried again at
// most once a second, and logging resumes by itself. The gap is reported twice only: when
// it opens, and when it closes with the number of events lost, which is exactly what is
// missing from the table (the reconnect empties nothing, whatever the clearing setting).
TEST_F(PgLog, ServerRestartIsSurvivedAndTheGapReportedOnce)
{
    std::atomic<bool> stop{false};
    std::atomic<int> appended{0};
    std::thread logging([&] {
        TDbAppender appender;
        appender.SetClearLogWhen(clOnFirstLog); // the reconnect must not empty the tables again
        appender.SetDbLogInserter(std::make_unique<TADOLogInserter>(FConnectionString));
        for (int i = 0; !stop; ++i) {
            appender.DoAppend(Event(INFO, "tick " + std::to_string(i)));
            appended = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The highest tick in the table, -1 for none (or while the server cannot be reached).
    auto lastTick = [this]() {
        try {
            const auto rows = Query("SELECT max(CAST(substr(msg, 6) AS integer)) FROM WS_LOG_MESSAGES");
            return rows.empty() || !rows[0][0] ? -1 : std::stoi(*rows[0][0]);
        } catch (const kclog::ado::EADOError&) {
            return -1;
        }
    };
    auto waitForTick = [&](int ATick) {
        for (int tries = 0; tries < 3000 && lastTick() < ATick; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    waitForTick(5);
    const bool restarted = kc::testing::RestartPgServer();
    const int afterRestart = appended + 1;
    waitForTick(afterRestart + 10);
    stop = true;
    logging.join();
    ASSERT_TRUE(restarted);
    ASSERT_GE(lastTick(), afterRestart + 10) << "logging did not resume after the restart";

    const int written = std::stoi(*Query("SELECT count(*) FROM WS_LOG_MESSAGES")[0][0]);
    const int lost = appended - written;
    EXPECT_GE(lost, 1) << "the first write after the restart meets the broken connection";
    const auto lines = DiagnosticLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("FATAL") != std::string::npos; }),
        1);
    EXPECT_THAT(lines,
        Contains("# WARN: TADOLogInserter#Insert: writing again after a failure; events lost meanwhile: " +
            std::to_string(lost)));
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(), [](const std::string& l) { return l.find("WARN") != std::string::npos; }),
        1);
}

// A server that accepts the connection and then never answers, through the PostgreSQL
// driver: the first event waits for the connection time-out (the driver's own floor is two
// seconds), every later one goes to the outbox at once, and the appender ends within its
// drain time-out plus at most one connection time-out (a connection being opened cannot be
// cancelled), leaving every event in the outbox.
TEST_F(PgLog, SilentServerNeverHoldsTheLoggingThread)
{
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    std::string silent = FConnectionString;
    const auto at = silent.find("Port=");
    ASSERT_NE(at, std::string::npos);
    silent.replace(at, silent.find(';', at) - at, "Port=" + std::to_string(server.Port()));
    const auto outbox = std::filesystem::temp_directory_path() / ("kc-pg-outbox-" + std::to_string(::getpid()));
    std::filesystem::remove(outbox);

    using Clock = std::chrono::steady_clock;
    auto inserter = std::make_unique<TADOLogInserter>(silent);
    inserter->SetConnectionTimeout(1);
    inserter->SetCommandTimeout(1);
    inserter->SetReconnectInterval(std::chrono::milliseconds(300));
    auto appender = std::make_unique<TDbAppender>(std::move(inserter));
    appender->SetOutboxFile(outbox.string());
    appender->SetDrainTimeout(std::chrono::milliseconds(300));
    auto start = Clock::now();
    appender->DoAppend(Event(INFO, "first"));
    const auto first = Clock::now() - start;
    EXPECT_LT(first, std::chrono::seconds(5)) << "the connection time-out did not bound the first call";
    Clock::duration worst{};
    for (int i = 0; i < 40; ++i) {
        start = Clock::now();
        appender->DoAppend(Event(INFO, "line " + std::to_string(i)));
        worst = std::max(worst, Clock::now() - start);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // A call that waited for the server would take the connection time-out (a second) or
    // more; half of that leaves room for a machine busy with other work.
    EXPECT_LT(worst, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    start = Clock::now();
    appender.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300) + std::chrono::seconds(3));
    EXPECT_EQ(TDbOutbox(outbox.string(), 1 << 20).PendingRows(), 41u);
    std::filesystem::remove(outbox);
    std::filesystem::remove(outbox.string() + ".done");
    EXPECT_THAT(DiagnosticLines(), Contains(HasSubstr("41 rows left in the outbox")));
}

} // namespace
