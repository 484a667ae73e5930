// The shared and client thread appenders: many threads into one file, asynchronously
// through the worker and synchronously under the shared appender's lock.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "AppenderTestSupport.h"
#include "logging/output/TClientThreadAppenderUnit.h"
#include "logging/output/TFileAppenderUnit.h"
#include "logging/output/TRollingFileAppenderUnit.h"
#include "logging/output/TSharedThreadAppenderUnit.h"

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
  explicit TRecordingAppender(std::vector<std::string>* ASink) : TAppender("TRecordingAppender"), FSink(ASink) {}
  void Append(const TLoggingEvent& AEvent) override {
    if (AEvent.GetMessage() == "bad") throw EConvertError("cannot format");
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
void LogFromManyThreadsAndCheck(const std::string& AFileName, bool AAsynchronous) {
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
    for (auto& thread : threads) thread.join();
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

}  // namespace

TEST_F(ThreadAppenderTest, AsynchronousSharedAppenderWritesEveryEventOnceInOrderFooterLast) {
  LogFromManyThreadsAndCheck(FDir.File("async.log"), true);
}

TEST_F(ThreadAppenderTest, SynchronousSharedAppenderSerialisesThreads) {
  LogFromManyThreadsAndCheck(FDir.File("sync.log"), false);
}

TEST_F(ThreadAppenderTest, SynchronousLineIsInTheFileWhenTheCallReturns) {
  std::string name = FDir.File("now.log");
  TSharedThreadAppender shared(std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>()), false);
  auto first = std::make_unique<TClientThreadAppender>(&shared);
  TClientThreadAppender second(&shared);
  first->DoAppend(InfoEvent("one"));
  EXPECT_EQ(ReadFile(name), "HEADER\r\none\r\n");
  first.reset();  // a client going away leaves the shared appender and the others alone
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
TEST_F(ThreadAppenderTest, WorkerSurvivesAFailingAppender) {
  DiagnosticsCapture diagnostics(FDir);
  std::vector<std::string> written;
  {
    TSharedThreadAppender shared(std::make_unique<TRecordingAppender>(&written), true);
    for (const char* message : {"a", "bad", "b", "bad", "bad", "c"}) shared.DoAppend(InfoEvent(message));
  }
  EXPECT_THAT(written, ::testing::ElementsAre("a", "b", "c"));
  EXPECT_THAT(diagnostics.LinesWith("ERROR"),
              ::testing::ElementsAre(HasSubstr("EConvertError: cannot format"),
                                     HasSubstr("EConvertError: cannot format")));
}

// A stop request does not drop the queue: events queued before it are all written, in
// queue order, before the worker ends, even when the worker only starts after the request.
TEST_F(ThreadAppenderTest, WorkerWritesEverythingQueuedBeforeItWasToldToStop) {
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
  void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override {
    AOut += AEvent.GetMessage();
    if (AEvent.GetMessage() == "bad") throw EConvertError("cannot format");
  }
};

TLoggingEventBatch Batch(std::initializer_list<const char*> AMessages) {
  TLoggingEventBatch batch;
  for (const char* message : AMessages) batch.push_back(std::make_unique<TLoggingEvent>(InfoEvent(message)));
  return batch;
}

// The worker hands whole runs of events to the real appender. A file appender writes every
// good event of a run as a whole line in order, nothing of a failed one, and names each
// failed event by its index; a rolling file appender still rolls over inside a run.
TEST_F(ThreadAppenderTest, RunsOfEventsAreWrittenWholeInOrderAndFailuresNamedByIndex) {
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
TEST_F(ThreadAppenderTest, AnEventLoggedWhileTheWorkerSleepsIsWrittenPromptly) {
  const std::string name = (FDir.Path() / "wake.log").string();
  TSharedThreadAppender shared(std::make_unique<TFileAppender>(name, std::make_unique<TMessageLayout>("", ""), false),
                               true);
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

TEST_F(ThreadAppenderTest, MissingArgumentsAreRefusedWithTheirAssertionTexts) {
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
