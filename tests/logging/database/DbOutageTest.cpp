// The database appender during an outage: the circuit breaker, the outbox file, the worker
// and the drain at shutdown, against SQLite files held locked by another connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "logging/api/LogLibraryUnits.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBAppender.h"
#include "logging/database/DbCircuitBreaker.h"
#include "logging/database/DbOutbox.h"
#include "logging/event/LogLog.h"
#include "tests/logging/LoggingTestSupport.h"

using namespace kclog;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path FreshDir()
{
    static std::atomic<int> seq{0};
    auto dir = std::filesystem::temp_directory_path() /
        ("kc-dbout-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" + std::to_string(seq++));
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> ReadLines(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

TDbLogRow Row(const std::string& AMsg)
{
    TDbLogRow row;
    row.LoggerName = "db.out";
    row.StartTime = "20261213_151500_123";
    row.LevelCode = 30000;
    row.Msg = AMsg;
    row.LogLevel = "INFO";
    row.Thread = "77";
    return row;
}

// Writes the rows the outbox holds, in order; torn and damaged lines are skipped.
TEST(DbOutbox, RowsSurviveARestartAndDamagedLinesAreSkipped)
{
    const auto dir = FreshDir();
    const std::string file = (dir / "log.outbox").string();
    TDbLogRow odd = Row("tab\there, new\nline, CR\r, back\\slash \\t literal, Perché ✓");
    odd.ExceptionClass = "EConvertError";
    odd.StackTrace = {"Unit1.Parse", "", "Main\tx"};
    const TDbLogRow plain = Row("plain");
    {
        TDbOutbox outbox(file, 1 << 20);
        EXPECT_TRUE(outbox.Empty());
        EXPECT_EQ(outbox.Append({odd, plain, Row("third")}), 3u);
    }
    // A bit flipped inside a line, and a crash in the middle of the last one.
    {
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        const auto third = text.find("third");
        text[third] = 'T';
        text += TDbOutbox::EncodeRow(Row("torn")).substr(0, 20);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    TLogLog::initialize((dir / "diag.log").string());
    TDbOutbox outbox(file, 1 << 20);
    EXPECT_EQ(outbox.Append({Row("after the crash")}), 1u);
    const TDbOutbox::TChunk chunk = outbox.ReadFront(10);
    ASSERT_EQ(chunk.Rows.size(), 3u);
    EXPECT_EQ(chunk.Rows[0], odd);
    EXPECT_EQ(chunk.Rows[1], plain);
    EXPECT_EQ(chunk.Rows[2].Msg, "after the crash");
    EXPECT_EQ(outbox.PendingRows(), 3u);

    // The front is taken away once written; how far is kept for the next run.
    const TDbOutbox::TChunk first = outbox.ReadFront(1);
    outbox.RemoveFront(first.Bytes);
    EXPECT_EQ(TDbOutbox(file, 1 << 20).ReadFront(10).Rows.front(), plain);
    outbox.RemoveFront(chunk.Bytes - first.Bytes);
    EXPECT_TRUE(outbox.Empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    TLogLog::finalize();
    EXPECT_THAT(ReadLines(dir / "diag.log"), Contains(HasSubstr("skipped a damaged line of the outbox file")));
    std::filesystem::remove_all(dir);
}

// Beyond its bound the outbox drops rows, says so once, and counts them until it is empty.
TEST(DbOutbox, AFullOutboxDropsAndReportsOnce)
{
    const auto dir = FreshDir();
    const std::string file = (dir / "small.outbox").string();
    const std::size_t line = TDbOutbox::EncodeRow(Row("0123456789")).size();
    TLogLog::initialize((dir / "diag.log").string());
    TDbOutbox outbox(file, 3 * line);
    EXPECT_EQ(outbox.Append({Row("0123456789"), Row("1123456789")}), 2u);
    EXPECT_EQ(outbox.Append({Row("2123456789"), Row("3123456789")}), 1u);
    EXPECT_EQ(outbox.Append({Row("4123456789")}), 0u);
    EXPECT_EQ(outbox.Dropped(), 2u);
    outbox.RemoveFront(outbox.ReadFront(10).Bytes);
    EXPECT_EQ(outbox.Dropped(), 0u);
    TLogLog::finalize();
    const auto lines = ReadLines(dir / "diag.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("is full") != std::string::npos; }),
        1);
    EXPECT_THAT(lines, Contains(HasSubstr("events dropped while it was full: 2")));
    std::filesystem::remove_all(dir);
}

// The back-off starts when a failure ends, doubles up to the cap and is left at once by a
// success.
TEST(DbCircuitBreaker, BackOffCountsFromTheEndOfAFailureAndDoublesToTheCap)
{
    TDbCircuitBreaker circuit;
    circuit.SetInitialBackoff([] { return 40ms; });
    circuit.SetMaxBackoff(100ms);
    EXPECT_TRUE(circuit.Closed());
    EXPECT_TRUE(circuit.MayTry());
    std::vector<long long> backoffs;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(circuit.Failed(), i == 0);
        backoffs.push_back(circuit.Backoff().count());
    }
    EXPECT_EQ(backoffs, (std::vector<long long>{40, 80, 100, 100}));
    EXPECT_FALSE(circuit.MayTry());
    const auto retry = circuit.RetryAt();
    EXPECT_GE(retry - Clock::now(), 50ms);
    // A single sleep may end a little early on Windows (its sleep and its steady clock are
    // different timers): wait until the steady clock itself says the time has come.
    while (Clock::now() < retry)
        std::this_thread::sleep_for(retry - Clock::now());
    EXPECT_TRUE(circuit.MayTry());
    EXPECT_TRUE(circuit.Succeeded());
    EXPECT_TRUE(circuit.Closed());
    EXPECT_EQ(circuit.Backoff(), 0ms);
}

#if KC_ADO_HAS_SQLITE

// A log database, another connection that can hold it locked, and the diagnostics.
class Outage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeLogLibraryUnits(); }
    void SetUp() override
    {
        FDir = FreshDir();
        FConnectionString = "Provider=SQLite;Data Source=" + (FDir / "log.db").string();
        FOutbox = (FDir / "log.outbox").string();
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString + ";Mode=ReadWriteCreate");
        con.Open();
        con.ExecuteDirect(logtest::SchemaScript());
        TLogLog::initialize((FDir / "diag.log").string());
        TLogLog::SetQuietMode(false);
        FHolder.SetConnectionString(FConnectionString);
        FHolder.Open();
    }
    void TearDown() override
    {
        FHolder.Close();
        TLogLog::finalize();
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    void Lock()
    {
        FHolder.BeginTrans();
        FHolder.ExecuteDirect("INSERT INTO WS_LOG_STACKTRACE (stackTrc) VALUES ('lock')");
    }
    void Unlock() { FHolder.RollbackTrans(); }

    std::unique_ptr<TDbAppender> NewAppender(bool ASynchronous)
    {
        auto inserter = std::make_unique<TADOLogInserter>(FConnectionString);
        inserter->SetConnectionTimeout(1); // the first failure waits a second for the lock
        inserter->SetSynchronous(ASynchronous);
        auto appender = std::make_unique<TDbAppender>(std::move(inserter));
        appender->SetOutboxFile(FOutbox);
        return appender;
    }
    static TLoggingEvent Event(const std::string& AMsg)
    {
        return TLoggingEvent(INFO, AMsg, "db.out", "mario", "", "kcprog", "HOST-1");
    }
    std::vector<std::string> Messages()
    {
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString);
        con.Open();
        kclog::ado::TADOCommand cmd;
        cmd.SetConnection(&con);
        cmd.SetCommandText("SELECT msg FROM WS_LOG_MESSAGES ORDER BY id");
        std::vector<std::string> out;
        for (const auto& row : cmd.ExecuteQuery())
            out.push_back(row[0].value_or("NULL"));
        return out;
    }
    // Waits (up to ALimit) until the table holds ACount rows.
    std::vector<std::string> MessagesOnce(std::size_t ACount, Clock::duration ALimit = 8s)
    {
        const auto until = Clock::now() + ALimit;
        auto got = Messages();
        while (got.size() < ACount && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            got = Messages();
        }
        return got;
    }
    static std::vector<std::string> Numbered(int ACount)
    {
        std::vector<std::string> out;
        for (int i = 0; i < ACount; ++i)
            out.push_back("e" + std::to_string(i));
        return out;
    }

    std::filesystem::path FDir;
    std::string FConnectionString;
    std::string FOutbox;
    kclog::ado::TADOConnection FHolder;
};

// A database held locked for a while: after the first failure no logging call waits on it
// (the worst call is measured), the events go to the outbox, and every one of them reaches
// the database, in order, once the lock is gone. The synchronous path's first call is the
// failure itself; the batch path's first batch fails on the worker.
TEST_F(Outage, LockedDatabaseNeverHoldsTheLoggingThreadAndLosesNothing)
{
    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "batches");
        Lock();
        std::thread release([this] {
            std::this_thread::sleep_for(1500ms);
            Unlock();
        });
        auto appender = NewAppender(synchronous);
        static_cast<TADOLogInserter*>(appender->GetDbLogInserter())->SetReconnectInterval(200ms);
        const int total = 3 * TDbAppender::BatchSize;
        Clock::duration worst{};
        int worstAt = -1;
        int outageCalls = 0;
        for (int i = 0; i < total; ++i) {
            // A call of the batch path never writes; one of the synchronous path is measured
            // while the database is away (after that it is an ordinary insert).
            const bool measured =
                !synchronous || (i > 0 && (!appender->GetCircuit().Closed() || !appender->GetOutbox()->Empty()));
            const auto start = Clock::now();
            appender->DoAppend(Event("e" + std::to_string(i)));
            const auto took = Clock::now() - start;
            if (measured && ++outageCalls > 0 && took > worst) {
                worst = took;
                worstAt = i;
            }
            if (i >= TDbAppender::BatchSize)
                std::this_thread::sleep_for(30ms);
        }
        EXPECT_GE(outageCalls, TDbAppender::BatchSize);
        EXPECT_LT(worst, 50ms) << "the worst call, event " << worstAt << ", took "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
        release.join();
        appender->FlushEventsQueue();
        EXPECT_EQ(MessagesOnce(total), Numbered(total));
        appender.reset();
        EXPECT_FALSE(std::filesystem::exists(FOutbox));
        kclog::ado::TADOConnection con;
        con.SetConnectionString(FConnectionString);
        con.Open();
        con.ExecuteDirect("DELETE FROM WS_LOG_MESSAGES");
    }
    TLogLog::finalize();
    const auto lines = ReadLines(FDir / "diag.log");
    EXPECT_THAT(lines, Contains(HasSubstr("database is locked")));
    EXPECT_THAT(lines, Contains(HasSubstr("writing again after a failure; events lost meanwhile: 0")));
}

// Ending while the database is still locked takes no longer than the drain time-out; the
// events stay in the outbox, and the next appender on the same outbox writes them.
TEST_F(Outage, ShutdownDrainsWithinItsDeadlineAndTheNextRunReplays)
{
    Lock();
    auto appender = NewAppender(false);
    appender->SetDrainTimeout(300ms);
    const int total = TDbAppender::BatchSize + 5;
    for (int i = 0; i < total; ++i)
        appender->DoAppend(Event("e" + std::to_string(i)));
    const auto start = Clock::now();
    appender.reset();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 700ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(TDbOutbox(FOutbox, 1 << 20).PendingRows(), static_cast<std::size_t>(total));
    Unlock();
    EXPECT_TRUE(Messages().empty());

    auto next = NewAppender(true);
    EXPECT_EQ(MessagesOnce(total), Numbered(total));
    next->DoAppend(Event("new"));
    next.reset();
    auto all = Numbered(total);
    all.push_back("new");
    EXPECT_EQ(Messages(), all);
    EXPECT_FALSE(std::filesystem::exists(FOutbox));
    TLogLog::finalize();
    EXPECT_THAT(ReadLines(FDir / "diag.log"),
        Contains(HasSubstr("TDBAppender: " + std::to_string(total) + " rows left in the outbox " + FOutbox)));
}

#endif // KC_ADO_HAS_SQLITE

} // namespace
