// The shared and client thread appenders: many threads into one file, asynchronously
// through the worker and synchronously under the shared appender's lock.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/logging/AppenderTestSupport.h"
#include "logging/config/AppenderStructure.h"
#include "logging/config/Instantiator.h"
#include "logging/output/ClientThreadAppender.h"
#include "logging/output/FileAppender.h"
#include "logging/output/RollingFileAppender.h"
#include "logging/output/SharedThreadAppender.h"
#include "logging/output/WriterAppender.h"

using namespace kclog;

using namespace logtest;
using ::testing::HasSubstr;

namespace {

class ThreadAppenderTest : public LoggingTest {
protected:
    TempDir FDir;
};

// Records the messages it is given; a message "bad" raises, as a layout that cannot format
// an event would.
class TRecordingAppender : public TAppender {
public:
    explicit TRecordingAppender(std::vector<std::string>* ASink)
        : TAppender("TRecordingAppender")
        , FSink(ASink)
    {
    }
    void Append(const TLoggingEvent& AEvent) override
    {
        if (AEvent.GetMessage() == "bad")
            throw EConvertError("cannot format");
        FSink->push_back(AEvent.GetMessage());
    }
    TAppenderDestinationInfo GetDestinationInfo() override { return {}; }

private:
    std::vector<std::string>* FSink;
};

constexpr int ThreadCount = 4;
constexpr int EventsPerThread = 50000;

// ThreadCount threads, each with its own client appender, log EventsPerThread events
// "<thread> <sequence>" into one shared file appender; then the shared appender is
// destroyed. The file must hold the header, every event exactly once with each thread's
// events in order, and the footer last.
void LogFromManyThreadsAndCheck(const std::string& AFileName, bool AAsynchronous)
{
    {
        auto shared = std::make_unique<TSharedThreadAppender>(
            std::make_unique<TFileAppender>(AFileName, std::make_unique<TMessageLayout>(), false), AAsynchronous);
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t)
            threads.emplace_back([&shared, t] {
                TClientThreadAppender client(shared.get());
                char message[32];
                for (int i = 0; i < EventsPerThread; ++i) {
                    std::snprintf(message, sizeof message, "%d %d", t, i);
                    client.DoAppend(InfoEvent(message));
                }
            });
        for (auto& thread : threads)
            thread.join();
    }

    std::string content = ReadFile(AFileName);
    ASSERT_EQ(content.rfind("HEADER\r\n", 0), 0u);
    ASSERT_GE(content.size(), 16u);
    EXPECT_EQ(content.substr(content.size() - 8), "FOOTER\r\n");
    std::vector<int> next(ThreadCount, 0);
    std::size_t start = 8, end = content.size() - 8, lines = 0;
    while (start < end) {
        std::size_t stop = content.find("\r\n", start);
        ASSERT_NE(stop, std::string::npos);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(content.substr(start, stop - start).c_str(), "%d %d", &t, &i), 2)
            << content.substr(start, stop - start);
        ASSERT_TRUE(t >= 0 && t < ThreadCount);
        ASSERT_EQ(i, next[t]) << "thread " << t << " lost or reordered an event";
        ++next[t];
        ++lines;
        start = stop + 2;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(ThreadCount) * EventsPerThread);
}

} // namespace

TEST_F(ThreadAppenderTest, AsynchronousSharedAppenderWritesEveryEventOnceInOrderFooterLast)
{
    LogFromManyThreadsAndCheck(FDir.File("async.log"), true);
}

TEST_F(ThreadAppenderTest, SynchronousSharedAppenderSerialisesThreads)
{
    LogFromManyThreadsAndCheck(FDir.File("sync.log"), false);
}

TEST_F(ThreadAppenderTest, SynchronousLineIsInTheFileWhenTheCallReturns)
{
    std::string name = FDir.File("now.log");
    TSharedThreadAppender shared(std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>()), false);
    auto first = std::make_unique<TClientThreadAppender>(&shared);
    TClientThreadAppender second(&shared);
    first->DoAppend(InfoEvent("one"));
    EXPECT_EQ(ReadFile(name), "HEADER\r\none\r\n");
    first.reset(); // a client going away leaves the shared appender and the others alone
    second.DoAppend(InfoEvent("two"));
    EXPECT_EQ(ReadFile(name), "HEADER\r\none\r\ntwo\r\n");

    TAppenderDestinationInfo info = second.GetDestinationInfo();
    EXPECT_EQ(info.DestinationType, dtFile);
    EXPECT_EQ(info.Info, name);
    EXPECT_TRUE(shared.RequiresLayout());
    EXPECT_FALSE(second.RequiresLayout());
}

// An event that fails to be written is lost alone: the worker reports it (once per streak
// of failures) and writes the events after it.
TEST_F(ThreadAppenderTest, WorkerSurvivesAFailingAppender)
{
    DiagnosticsCapture diagnostics(FDir);
    std::vector<std::string> written;
    {
        TSharedThreadAppender shared(std::make_unique<TRecordingAppender>(&written), true);
        for (const char* message : {"a", "bad", "b", "bad", "bad", "c"})
            shared.DoAppend(InfoEvent(message));
    }
    EXPECT_THAT(written, ::testing::ElementsAre("a", "b", "c"));
    EXPECT_THAT(diagnostics.LinesWith("ERROR"),
        ::testing::ElementsAre(HasSubstr("EConvertError: cannot format"), HasSubstr("EConvertError: cannot format")));
}

// A stop request does not drop the queue: events queued before it are all written, in
// queue order, before the worker ends, even when the worker only starts after the request.
TEST_F(ThreadAppenderTest, WorkerWritesEverythingQueuedBeforeItWasToldToStop)
{
    std::vector<std::string> written;
    TRecordingAppender real(&written);
    {
        TActualAppenderThread worker(&real);
        for (const char* message : {"a", "b", "c"}) {
            auto event = InfoEvent(message);
            worker.RequestLogging(&event);
        }
        EXPECT_EQ(worker.QueueCount(), 3);
        worker.Terminate();
        worker.Start();
        worker.WaitFor();
        EXPECT_EQ(worker.QueueCount(), 0);
    }
    EXPECT_THAT(written, ::testing::ElementsAre("a", "b", "c"));
}

// Writes part of a line and then raises for a message "bad", as a layout that fails in the
// middle of an event would.
class TPartlyFailingLayout : public TMessageLayout {
public:
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override
    {
        AOut += AEvent.GetMessage();
        if (AEvent.GetMessage() == "bad")
            throw EConvertError("cannot format");
    }
};

TLoggingEventBatch Batch(std::initializer_list<const char*> AMessages)
{
    TLoggingEventBatch batch;
    for (const char* message : AMessages)
        batch.push_back(std::make_unique<TLoggingEvent>(InfoEvent(message)));
    return batch;
}

// The worker hands whole runs of events to the real appender. A file appender writes every
// good event of a run as a whole line in order, nothing of a failed one, and names each
// failed event by its index; a rolling file appender still rolls over inside a run.
TEST_F(ThreadAppenderTest, RunsOfEventsAreWrittenWholeInOrderAndFailuresNamedByIndex)
{
    const std::string name = (FDir.Path() / "batch.log").string();
    std::vector<std::size_t> failed;
    const TEventFailure onFailure = [&failed](std::size_t AIndex, std::exception_ptr AError) {
        failed.push_back(AIndex);
        EXPECT_THROW(std::rethrow_exception(AError), EConvertError);
    };
    {
        TFileAppender file(name, std::make_unique<TPartlyFailingLayout>(), false);
        file.AppendBatch(Batch({"a", "bad", "b", "bad", "c"}), onFailure);
        file.AppendBatch(Batch({"bad"}), onFailure);
    }
    EXPECT_EQ(ReadFile(name), "HEADER\r\na\r\nb\r\nc\r\nFOOTER\r\n");
    EXPECT_THAT(failed, ::testing::ElementsAre(1u, 3u, 0u));

    const std::string rolling = (FDir.Path() / "rolling.log").string();
    {
        TRollingFileAppender appender(rolling, std::make_unique<TMessageLayout>("", ""), false, 2, 6);
        appender.AppendBatch(Batch({"11", "22", "33", "44", "55"}), onFailure);
    }
    // 6 bytes at most: every second line rolls the file over.
    EXPECT_EQ(ReadFile(rolling + ".2"), "11\r\n22\r\n");
    EXPECT_EQ(ReadFile(rolling + ".1"), "33\r\n44\r\n");
    EXPECT_EQ(ReadFile(rolling), "55\r\n");
}

// The worker sleeps when the queue is empty and the next event must wake it: each event,
// logged while the worker is asleep, reaches the file without the appender being shut
// down. A lost wake-up leaves the line in the queue and the wait below runs out.
TEST_F(ThreadAppenderTest, AnEventLoggedWhileTheWorkerSleepsIsWrittenPromptly)
{
    const std::string name = (FDir.Path() / "wake.log").string();
    TSharedThreadAppender shared(
        std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>("", ""), false), true);
    std::string expected;
    for (int round = 0; round < 20; ++round) {
        // Long enough for the worker to give up looking and go to sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 2 ? 20 : 1));
        const std::string message = "event " + std::to_string(round);
        shared.Append(InfoEvent(message));
        expected += message + "\r\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(name) != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ReadFile(name), expected) << "round " << round;
    }
}

TEST_F(ThreadAppenderTest, MissingArgumentsAreRefusedWithTheirAssertionTexts)
{
    auto message = [](auto&& AAction) {
        try {
            AAction();
        } catch (const EAssertionFailed& e) {
            return e.Message();
        }
        return std::string("no assertion");
    };
    EXPECT_EQ(message([] { TSharedThreadAppender shared; }), "Questo costruttore non deve essere chiamato");
    EXPECT_EQ(message([] { TClientThreadAppender client; }), "Questo costruttore non deve essere chiamato");
    EXPECT_EQ(message([] { TSharedThreadAppender shared(nullptr, true); }), "AActualAppender non assegnato");
    EXPECT_EQ(message([] { TActualAppenderThread worker(nullptr); }), "AActualAppender non assegnato");
    EXPECT_EQ(message([] { TClientThreadAppender client(nullptr); }), "AServerThreadAppenderRef non assegnato");
    std::vector<std::string> sink;
    TRecordingAppender real(&sink);
    TActualAppenderThread worker(&real);
    EXPECT_EQ(message([&] { worker.RequestLogging(nullptr); }), "AEvent non assegnato");
}

namespace {

// A stream as slow as the test wants: while its gate is shut every write waits at the gate
// (a stalled disk); once it is open, writes go through. It keeps what it was given, and
// refuses writes when told to (a full disk).
class TGatedStream : public TStream {
public:
    bool Write(std::string_view ABytes) override
    {
        std::unique_lock<std::mutex> lock(FLock);
        ++FWritesStarted;
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FOpen; });
        if (FRefuse) {
            FLastErrorMessage = "device full";
            return false;
        }
        FData.append(ABytes);
        return true;
    }
    std::int64_t GetPosition() const override { return 0; }

    void SetOpen(bool AOpen)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOpen = AOpen;
        FChanged.notify_all();
    }
    void SetRefuse(bool ARefuse)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRefuse = ARefuse;
    }
    // Waits until AWrites writes have started (false after 10 seconds).
    bool WaitForWrites(int AWrites)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FWritesStarted >= AWrites; });
    }
    int WritesStarted()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FWritesStarted;
    }
    std::string Data()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FData;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = true;
    bool FRefuse = false;
    int FWritesStarted = 0;
    std::string FData;
};

// A writer appender on a stream of the test's; events are written as their message.
class TStreamAppender : public TWriterAppender {
public:
    explicit TStreamAppender(
        TStream* AStream, std::unique_ptr<TLayout> ALayout = std::make_unique<TMessageLayout>("", ""))
        : TWriterAppender("TStreamAppender", std::move(ALayout), AStream)
    {
    }
    TAppenderDestinationInfo GetDestinationInfo() override { return {}; }
};

// Waits until ACondition holds (false after 10 seconds).
template <typename TCondition> bool Eventually(TCondition ACondition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The lines of AText, each without its CR LF.
std::vector<std::string> ReadLinesOf(const std::string& AText)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = AText.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(AText.substr(from, at - from));
    return lines;
}

std::string Numbered(const char* APrefix, int AFirst, int AEnd)
{
    std::string text;
    for (int i = AFirst; i < AEnd; ++i)
        text += APrefix + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

// A bounded queue that blocks: while the disk stalls, the logging thread fills the queue up
// to its limit and then waits; nothing is lost, and the backlog never exceeds the limit.
TEST_F(ThreadAppenderTest, BoundedQueueThatBlocksLosesNothingAndHoldsNoMoreThanItsLimit)
{
    constexpr int Limit = 8;
    constexpr int Count = 300;
    TGatedStream stream;
    stream.SetOpen(false);
    {
        TSharedThreadAppender shared(std::make_unique<TStreamAppender>(&stream), true);
        shared.SetQueueLimit(Limit, TQueueFullPolicy::Block);
        std::atomic<int> logged{0};
        std::thread producer([&] {
            for (int i = 0; i < Count; ++i) {
                shared.Append(InfoEvent("e" + std::to_string(i)));
                logged.fetch_add(1);
            }
        });
        // Nothing is written while the gate is shut: the producer gets exactly Limit events in
        // and then waits for room.
        ASSERT_TRUE(stream.WaitForWrites(1));
        ASSERT_TRUE(Eventually([&] { return logged.load() == Limit; })) << logged.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(logged.load(), Limit) << "the producer went past a full queue";
        EXPECT_EQ(shared.GetQueueCount(), static_cast<std::size_t>(Limit));

        // The disk comes back; the backlog is watched until everything is logged.
        stream.SetOpen(true);
        std::size_t highest = 0;
        while (logged.load() < Count)
            highest = std::max(highest, shared.GetQueueCount());
        producer.join();
        EXPECT_LE(highest, static_cast<std::size_t>(Limit));
        EXPECT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
        EXPECT_EQ(shared.GetDroppedCount(), 0u);
    }
    EXPECT_EQ(stream.Data(), Numbered("e", 0, Count));
}

// A bounded queue that drops: while the disk stalls, events beyond the limit are dropped and
// counted; each streak of drops is reported once, with its count, when it ends.
TEST_F(ThreadAppenderTest, BoundedQueueThatDropsCountsAndReportsEachStreakOnce)
{
    DiagnosticsCapture diagnostics(FDir);
    TGatedStream stream;
    {
        TSharedThreadAppender shared(std::make_unique<TStreamAppender>(&stream), true);
        shared.SetName("DROPPING");
        shared.GetActualAppender()->SetName("SLOW");
        shared.SetQueueLimit(4, TQueueFullPolicy::DropNewest);

        // One streak: "a0" is being written (held up at the gate), "a1".."a3" fill the queue,
        // "a4".."a10" are dropped.
        auto stall = [&](const char* APrefix, int ACount, int AWritesBefore) {
            stream.SetOpen(false);
            shared.Append(InfoEvent(std::string(APrefix) + "0"));
            ASSERT_TRUE(stream.WaitForWrites(AWritesBefore + 1));
            for (int i = 1; i < ACount; ++i)
                shared.Append(InfoEvent(APrefix + std::to_string(i)));
            EXPECT_EQ(shared.GetQueueCount(), 4u);
            stream.SetOpen(true);
            ASSERT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
        };
        stall("a", 11, 0);
        EXPECT_EQ(shared.GetDroppedCount(), 7u);
        shared.Append(InfoEvent("b")); // ends the streak

        ASSERT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
        stall("c", 6, stream.WritesStarted());
        shared.Append(InfoEvent("d"));
        EXPECT_EQ(shared.GetDroppedCount(), 9u);
        EXPECT_EQ(shared.GetFailedCount(), 0u);
    }
    EXPECT_EQ(stream.Data(), "a0\r\na1\r\na2\r\na3\r\nb\r\nc0\r\nc1\r\nc2\r\nc3\r\nd\r\n");
    EXPECT_THAT(diagnostics.LinesWith("dropped"),
        ::testing::ElementsAre("# WARN: TActualAppenderThread#RequestLogging: queue of 'SLOW' full "
                               "(QueueLimit=4): 7 events dropped",
            "# WARN: TActualAppenderThread#RequestLogging: queue of 'SLOW' full "
            "(QueueLimit=4): 2 events dropped"));
}

// Each policy of a full queue, with the worker held up at a stalled disk while "e0" is
// being written and one producer logging "e1".."e9" into a queue of Limit events: Block
// lets the producer in only as room is made and loses nothing; DropNewest keeps the first
// events and drops the later ones; DropOldest keeps the latest, dropping the oldest queued
// ones (never the one being written) to make room - and with nothing queued that could make
// room, drops the new one. The drops are counted and reported as one streak.
TEST_F(ThreadAppenderTest, EachPolicyOfAFullQueue)
{
    struct Case {
        TQueueFullPolicy policy;
        std::size_t limit;
        int acceptedWhileStalled; // events the producer gets past while the disk stalls
        const char* written;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {TQueueFullPolicy::Block, 4, 3, "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9", 0},
        {TQueueFullPolicy::DropNewest, 4, 9, "e0 e1 e2 e3", 6},
        {TQueueFullPolicy::DropOldest, 4, 9, "e0 e7 e8 e9", 6},
        {TQueueFullPolicy::DropOldest, 1, 9, "e0", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(QueueFullPolicyName(c.policy)) + " limit " + std::to_string(c.limit));
        DiagnosticsCapture diagnostics(FDir);
        TGatedStream stream;
        stream.SetOpen(false);
        std::uint64_t dropped = 0;
        {
            TSharedThreadAppender shared(std::make_unique<TStreamAppender>(&stream), true);
            shared.GetActualAppender()->SetName("SLOW");
            shared.SetQueueLimit(c.limit, c.policy);
            shared.Append(InfoEvent("e0"));
            ASSERT_TRUE(stream.WaitForWrites(1)); // the worker holds "e0" at the gate
            std::atomic<int> logged{0};
            std::thread producer([&] {
                for (int i = 1; i < 10; ++i) {
                    shared.Append(InfoEvent("e" + std::to_string(i)));
                    logged.fetch_add(1);
                }
            });
            ASSERT_TRUE(Eventually([&] { return logged.load() >= c.acceptedWhileStalled; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(logged.load(), c.acceptedWhileStalled);
            EXPECT_EQ(shared.GetQueueCount(), c.limit) << "the queue holds its limit, no more";
            stream.SetOpen(true);
            producer.join();
            ASSERT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
            dropped = shared.GetDroppedCount();
        }
        std::string written;
        for (const std::string& line : ReadLinesOf(stream.Data()))
            written += (written.empty() ? "" : " ") + line;
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(dropped, c.dropped);
        if (c.dropped == 0)
            EXPECT_THAT(diagnostics.LinesWith("dropped"), ::testing::IsEmpty());
        else
            EXPECT_THAT(diagnostics.LinesWith("dropped"),
                ::testing::ElementsAre("# WARN: TActualAppenderThread#RequestLogging: queue of 'SLOW' full "
                                       "(QueueLimit=" +
                    std::to_string(c.limit) + "): " + std::to_string(c.dropped) + " events dropped"));
    }
}

// A run that the stream refuses is not lost silently: every event of the refused chunk is
// named as failed (beside one that could not be formatted), and the worker counts them and
// reports the failing streak once.
TEST_F(ThreadAppenderTest, EventsOfARefusedWriteAreReportedAsFailed)
{
    TGatedStream stream;
    stream.SetRefuse(true);
    std::vector<std::size_t> failed;
    const TEventFailure onFailure = [&failed](std::size_t AIndex, std::exception_ptr AError) {
        failed.push_back(AIndex);
        try {
            std::rethrow_exception(AError);
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "device full");
        } catch (const EConvertError&) {
            EXPECT_EQ(AIndex, 1u) << "only the event that cannot be formatted fails to format";
        }
    };
    TStreamAppender appender(&stream, std::make_unique<TPartlyFailingLayout>());
    appender.AppendBatch(Batch({"a", "bad", "b"}), onFailure);
    EXPECT_THAT(failed, ::testing::ElementsAre(1u, 0u, 2u));

    DiagnosticsCapture diagnostics(FDir);
    {
        TSharedThreadAppender shared(std::make_unique<TStreamAppender>(&stream), true);
        for (const char* message : {"x", "y", "z"})
            shared.Append(InfoEvent(message));
        ASSERT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
        EXPECT_EQ(shared.GetFailedCount(), 3u);
    }
    EXPECT_EQ(
        diagnostics.LinesWith("TActualAppenderThread#Execute: Error writing an event: EInOutError: device full").size(),
        1u);
    EXPECT_EQ(stream.Data(), "");
}

// Each appender counts the events it was given and could not write: a refused write, an
// event that reaches it closed (not one below its threshold); a synchronous shared appender
// answers with its real appender's count.
TEST_F(ThreadAppenderTest, AppendersCountTheEventsTheyCouldNotWrite)
{
    TGatedStream stream;
    auto owned = std::make_unique<TStreamAppender>(&stream);
    TStreamAppender* writer = owned.get();
    TSharedThreadAppender shared(std::move(owned), false);
    writer->SetThreshold(INFO);
    stream.SetRefuse(true);
    shared.Append(InfoEvent("refused 1"));
    shared.Append(InfoEvent("refused 2"));
    EXPECT_EQ(writer->GetFailedCount(), 2u);
    stream.SetRefuse(false);
    shared.Append(InfoEvent("written"));
    writer->Close();
    writer->DoAppend(InfoEvent("after the close"));
    const TLoggingEvent debug(DEBUG, "below the threshold", "ROOT", "user", "type", "prog", "HOST");
    writer->DoAppend(debug);
    EXPECT_EQ(writer->GetFailedCount(), 3u);
    EXPECT_EQ(shared.GetFailedCount(), 3u);
    EXPECT_EQ(stream.Data(), "written\r\n");
}

// The queue options as a configuration gives them: a positive QueueLimit bounds the queue
// (Block unless DropNewest or DropOldest is asked for, in any letter case); a value that cannot be used
// is reported and leaves the queue unbounded; a synchronous appender has no queue to bound.
TEST_F(ThreadAppenderTest, QueueOptionsFromTheAppenderStructure)
{
    struct Case {
        const char* limit;
        const char* policy;
        bool async;
        std::size_t expectedLimit;
        TQueueFullPolicy expectedPolicy;
        const char* warning; // part of the expected warning, or "" for none
    };
    const Case cases[] = {
        {"", "", true, 0, TQueueFullPolicy::Block, ""},
        {"100", "", true, 100, TQueueFullPolicy::Block, ""},
        {"5", "dropnewest", true, 5, TQueueFullPolicy::DropNewest, ""},
        {"5", "Block", true, 5, TQueueFullPolicy::Block, ""},
        {"5", "dropOLDEST", true, 5, TQueueFullPolicy::DropOldest, ""},
        {"5", "DropAll", true, 5, TQueueFullPolicy::Block, "Invalid value DropAll for QueueFullPolicy of Q"},
        {"0", "", true, 0, TQueueFullPolicy::Block, "Invalid value '0' for QueueLimit of Q"},
        {"lots", "DropNewest", true, 0, TQueueFullPolicy::Block, "Invalid value 'lots' for QueueLimit of Q"},
        {"", "DropNewest", true, 0, TQueueFullPolicy::Block, "Invalid value '' for QueueLimit of Q"},
        {"5", "", false, 0, TQueueFullPolicy::Block, "QueueLimit and QueueFullPolicy of Q ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + "/" + c.policy + (c.async ? " async" : " sync"));
        TInstantiator::Initialize();
        std::vector<std::string> warnings;
        {
            DiagnosticsCapture diagnostics(FDir);
            TAppenderStructure structure("TFileAppender", "Q");
            structure.SetProperty("File", FDir.File("q.log"));
            structure.SetProperty("Layout.Type", "TSimpleLayout");
            structure.SetProperty(c.async ? "AsynchronousLogging" : "SharedOutputLogging", "true");
            if (*c.limit)
                structure.SetProperty("QueueLimit", c.limit);
            if (*c.policy)
                structure.SetProperty("QueueFullPolicy", c.policy);
            std::unique_ptr<TAppender> client = TInstantiator::InstantiateAppender(structure, "", false, false);
            auto* shared = dynamic_cast<TClientThreadAppender&>(*client).GetServerThreadAppender();
            EXPECT_EQ(shared->GetQueueLimit(), c.expectedLimit);
            EXPECT_EQ(shared->GetQueueFullPolicy(), c.expectedPolicy);
            client.reset();
            TInstantiator::FreeAll();
            warnings = diagnostics.LinesWith("WARN");
        }
        if (*c.warning)
            EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr(c.warning)));
        else
            EXPECT_THAT(warnings, ::testing::IsEmpty());
    }
}

#ifndef _WIN32
// A forked child has none of the parent's threads. Its copy of an asynchronous appender
// forgets what the parent had queued (the parent writes that) and starts a worker of its
// own, so the lines of both processes reach the file, each exactly once, and the child's
// appender closes without waiting for a thread that is not there.
TEST_F(ThreadAppenderTest, AForkedChildStartsItsOwnWorkerAndWritesNothingTwice)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops a forked child that starts a thread";
#else
    constexpr int ParentLines = 20000, ChildLines = 2000;
    const std::string file = FDir.File("fork.log");
    {
        auto shared = std::make_unique<TSharedThreadAppender>(
            std::make_unique<TFileAppender>(file, std::make_unique<TMessageLayout>(), false), true);
        auto client = std::make_unique<TClientThreadAppender>(shared.get());
        for (int i = 0; i < ParentLines / 2; ++i)
            client->DoAppend(InfoEvent("parent " + std::to_string(i)));
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            for (int i = 0; i < ChildLines; ++i)
                client->DoAppend(InfoEvent("child " + std::to_string(i)));
            client.reset();
            shared.reset();
            _exit(0);
        }
        for (int i = ParentLines / 2; i < ParentLines; ++i)
            client->DoAppend(InfoEvent("parent " + std::to_string(i)));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    std::vector<int> parent, child;
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "HEADER" || line == "FOOTER") // the layout's, from each process's appender
            continue;
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        (line.compare(0, space, "parent") == 0 ? parent : child).push_back(std::stoi(line.substr(space + 1)));
    }
    const auto sequence = [](int ACount) {
        std::vector<int> numbers(ACount);
        for (int i = 0; i < ACount; ++i)
            numbers[i] = i;
        return numbers;
    };
    EXPECT_EQ(parent, sequence(ParentLines));
    EXPECT_EQ(child, sequence(ChildLines));
#endif
}
#endif

namespace {

// Keeps a copy of every event it is given.
class TKeepingAppender : public TAppender {
public:
    TKeepingAppender()
        : TAppender("TKeepingAppender")
    {
    }
    void Append(const TLoggingEvent& AEvent) override { FEvents.push_back(AEvent); }
    TAppenderDestinationInfo GetDestinationInfo() override { return {}; }
    std::vector<TLoggingEvent> FEvents;
};

} // namespace

// The worker rebuilds each queued event from the parts the logging thread queued: every
// field reaches the real appender as it was, whether the logger's texts stay the same from
// one event to the next or change, and whether the event carries an exception, a call
// stack or a context (which travel as a whole copy) or not.
TEST_F(ThreadAppenderTest, QueuedEventsReachTheAppenderWithEveryField)
{
    const EConvertError failure("bad number");
    std::vector<TLoggingEvent> sent;
    sent.emplace_back(INFO, "plain", "ROOT", "user", "", "prog", "HOST");
    sent.emplace_back(ERROR, "same logger", "ROOT", "user", "", "prog", "HOST");
    sent.emplace_back(WARN, "", "ROOT", "other user", "", "prog", "HOST");
    sent.emplace_back(INFO, "typed", "NET", "other user", "SQL", "prog", "HOST2");
    sent.emplace_back(FATAL, "with exception", "NET", "u", "", "prog", "HOST", &failure, "frame 1\r\nframe 2");
    sent.emplace_back(INFO, "after the whole copy", "NET", "u", "", "prog", "HOST");
    {
        const TContextGuard request = TThreadContext::Push("request", "42");
        sent.emplace_back(DEBUG, "with context", "NET", "u", "", "prog", "HOST");
    }
    sent.emplace_back(INFO, std::string(100000, 'x'), "NET", "u", "", "prog", "HOST"); // larger than a chunk
    sent.emplace_back(INFO, "last", "ROOT", "user", "", "prog", "HOST");

    TKeepingAppender real;
    {
        TActualAppenderThread worker(&real);
        worker.Start();
        for (const TLoggingEvent& event : sent)
            worker.RequestLogging(&event);
    }
    ASSERT_EQ(real.FEvents.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const TLoggingEvent& a = sent[i];
        const TLoggingEvent& b = real.FEvents[i];
        EXPECT_EQ(b.GetLevel(), a.GetLevel());
        EXPECT_EQ(b.GetMessage(), a.GetMessage());
        EXPECT_EQ(b.GetStartTime(), a.GetStartTime());
        EXPECT_EQ(b.GetThreadId(), a.GetThreadId());
        EXPECT_EQ(b.GetLogger(), a.GetLogger());
        EXPECT_EQ(b.GetUser(), a.GetUser());
        EXPECT_EQ(b.GetType(), a.GetType());
        EXPECT_EQ(b.GetProgramName(), a.GetProgramName());
        EXPECT_EQ(b.GetComputerName(), a.GetComputerName());
        EXPECT_EQ(b.GetExceptionMsg(), a.GetExceptionMsg());
        EXPECT_EQ(b.GetExceptionClassName(), a.GetExceptionClassName());
        EXPECT_EQ(b.GetStackTrace(), a.GetStackTrace());
        EXPECT_EQ(b.GetContext(), a.GetContext());
    }
    EXPECT_EQ(real.FEvents[4].GetStackTrace().size(), 2u);
    EXPECT_EQ(real.FEvents[6].GetContext().size(), 1u);
}

// The file keeps the order in which the calls were made: a call that returned before
// another began is written before it, even when the two come from different threads (each
// of which has a queue of its own). The threads here take turns under a lock, so every line
// has a place in one sequence that the file must show as it is.
TEST_F(ThreadAppenderTest, CallsOfSeveralThreadsAreWrittenInTheOrderTheyWereMade)
{
    constexpr int Threads = 4, Turns = 20000;
    const std::string name = FDir.File("order.log");
    {
        TSharedThreadAppender shared(
            std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>("", ""), false), true);
        std::mutex turn;
        int next = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&] {
                TClientThreadAppender client(&shared);
                for (;;) {
                    std::lock_guard<std::mutex> lock(turn);
                    if (next == Threads * Turns)
                        return;
                    client.DoAppend(InfoEvent(std::to_string(next)));
                    ++next;
                }
            });
        for (auto& thread : threads)
            thread.join();
    }
    const std::vector<std::string> lines = ReadLinesOf(ReadFile(name));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * Turns));
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], std::to_string(i)) << "line " << i;
}

// Threads that log a few lines and end, one after another: every line is written, the
// lines of a thread that ended with lines still queued included; on Linux the queue of an
// ended thread is taken back once it is empty and serves a later thread, so the number of
// queues stays small.
TEST_F(ThreadAppenderTest, ThreadsThatEndLoseNothingAndTheirQueuesServeLaterThreads)
{
    constexpr int Threads = 40, Lines = 200;
    const std::string name = FDir.File("ended.log");
    {
        TSharedThreadAppender shared(
            std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>("", ""), false), true);
        for (int t = 0; t < Threads; ++t) {
            std::thread([&shared, t] {
                TClientThreadAppender client(&shared);
                for (int i = 0; i < Lines; ++i)
                    client.DoAppend(InfoEvent(std::to_string(t) + " " + std::to_string(i)));
            }).join();
#ifndef _WIN32
            // Every other thread ends with its lines still queued; the others wait until the
            // worker has taken them, so that it can take their queue back.
            if (t % 2 == 1) {
                ASSERT_TRUE(Eventually([&] { return shared.GetQueueCount() == 0; }));
            }
#endif
        }
#ifndef _WIN32
        EXPECT_LE(shared.GetThreadQueueCount(), 4u);
#endif
    }
    std::vector<int> next(Threads, 0);
    const std::vector<std::string> lines = ReadLinesOf(ReadFile(name));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * Lines));
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < Threads);
        ASSERT_EQ(i, next[t]++) << line;
    }
}
