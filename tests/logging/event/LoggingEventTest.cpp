// Logging events and the event lists.
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"

using namespace kclog;

namespace {

// Empty fixture: the events here are built with the levels that logtest::LoggingTest provides.
class LoggingEventTest : public logtest::LoggingTest { };

TEST_F(LoggingEventTest, MessagesCarryTheSeverityPrefixOfTheirLevel)
{
    // FATAL gets six hashes, ERROR four and WARN two. Every other level, OFF and ALL included,
    // leaves the message as it is.
    const std::vector<std::pair<const TLevel*, std::string>> cases = {
        {FATAL, "###### M"},
        {ERROR, "#### M"},
        {WARN, "## M"},
        {INFO, "M"},
        {ADVINFO, "M"},
        {DEBUG, "M"},
        {TRACE, "M"},
        {OFF, "M"},
        {ALL, "M"},
    };
    for (const auto& [level, expected] : cases) {
        // The arguments are level, message, logger, user, type, program name and computer name, as
        // the getters in the next test confirm.
        TLoggingEvent event(level, "M", "ROOT", "", "", "prog", "HOST");
        EXPECT_EQ(event.GetMessage(), expected) << level->Name();
        EXPECT_EQ(event.GetLevel(), level);
    }
}

TEST_F(LoggingEventTest, FieldsAndTheRecordedException)
{
    EConvertError error("'x' is not a valid integer value");
    // Two optional arguments follow: a pointer to an exception and a call-stack text.
    TLoggingEvent event(ERROR, "failed", "db.logger", "MAIN", "SQL", "prog", "HOST", &error, "f1\r\nf2\r\n");
    EXPECT_EQ(event.GetLogger(), "db.logger");
    EXPECT_EQ(event.GetUser(), "MAIN");
    EXPECT_EQ(event.GetType(), "SQL");
    EXPECT_EQ(event.GetProgramName(), "prog");
    EXPECT_EQ(event.GetComputerName(), "HOST");
    // The class name is taken from the exception's type and the message from the exception itself.
    EXPECT_EQ(event.GetExceptionClassName(), "EConvertError");
    EXPECT_EQ(event.GetExceptionMsg(), "'x' is not a valid integer value");
    // The call-stack text is split into lines. The trailing CR LF adds no empty entry.
    EXPECT_EQ(event.GetStackTrace(), (std::vector<std::string>{"f1", "f2"}));
    // The thread id is taken when the event is constructed, here on the test's own thread.
    EXPECT_EQ(event.GetThreadId(), GetThreadIdentifier());

    // A null level is rejected with an Exception.
    EXPECT_THROW(TLoggingEvent(nullptr, "m", "ROOT", "", "", "p", "h"), Exception);

    // Without an exception or a call stack, the name and message are empty strings and the stack
    // is empty.
    TLoggingEvent plain(INFO, "ok", "ROOT", "", "", "prog", "HOST");
    EXPECT_EQ(plain.GetExceptionClassName(), "");
    EXPECT_EQ(plain.GetExceptionMsg(), "");
    EXPECT_TRUE(plain.GetStackTrace().empty());
}

TEST_F(LoggingEventTest, CallStackSplitsAtEveryKindOfLineBreak)
{
    // CR, LF and CR LF each count as one break. Two LFs in a row produce an empty line, and a
    // single trailing break adds nothing, so "\r\n" gives one empty line and "" gives no lines.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"single", {"single"}},
        {"", {}},
    };
    for (const auto& [text, lines] : cases) {
        TLoggingEvent event(ERROR, "m", "ROOT", "", "", "p", "h", nullptr, text);
        EXPECT_EQ(event.GetStackTrace(), lines) << "'" << text << "'";
    }
}

TEST_F(LoggingEventTest, CopyKeepsThreadTimeAndStoredMessage)
{
    std::runtime_error error("boom");
    TLoggingEvent original(WARN, "disk low", "ROOT", "u", "t", "p", "h", &error, "x\ny");
    std::unique_ptr<TLoggingEvent> copy;
    // The copy is made on another thread after a short sleep, so a copy that read the thread id or
    // the clock again would show different values.
    std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        copy = std::make_unique<TLoggingEvent>(original);
    }).join();
    // The stored message already carries WARN's prefix, and the copy must not add it a second
    // time.
    EXPECT_EQ(copy->GetMessage(), "## disk low"); // one prefix only
    EXPECT_EQ(copy->GetThreadId(), original.GetThreadId());
    EXPECT_EQ(copy->GetStartTime(), original.GetStartTime());
    EXPECT_EQ(copy->GetStackTrace(), original.GetStackTrace());
    // Equal contents at different addresses: the copy holds its own list of lines.
    EXPECT_NE(&copy->GetStackTrace(), &original.GetStackTrace());
    EXPECT_EQ(copy->GetExceptionClassName(), "std::runtime_error");
    EXPECT_EQ(copy->GetUser(), "u");
}

// A recycled event takes every field of the event it is assigned from, whatever it held
// before: more text, an exception, a longer call stack, another thread and time.
TEST_F(LoggingEventTest, AssignFromLeavesNothingOfTheEarlierEvent)
{
    std::runtime_error error("boom");
    const TLoggingEvent bigger(
        ERROR, std::string(300, 'm'), "old.logger", "olduser", "OLD", "oldprog", "OLDHOST", &error, "a\nb\nc");
    const TLoggingEvent plain(INFO, "short", "ROOT", "", "", "prog", "HOST");
    std::unique_ptr<TLoggingEvent> other;
    std::thread([&] {
        // This event is built on another thread, so its thread id differs from that of the events
        // built here.
        other = std::make_unique<TLoggingEvent>(WARN, "x", "L", "u", "t", "p", "h", &error, "s");
    }).join();
    // Each pass starts from a fresh copy of the largest event, so every field has to be
    // overwritten: shrinking text and stack, clearing the exception, taking another thread id. The
    // sources are plain, then other, then bigger itself, then plain again.
    for (const TLoggingEvent* source : std::vector<const TLoggingEvent*>{&plain, other.get(), &bigger, &plain}) {
        TLoggingEvent recycled(bigger);
        recycled.AssignFrom(*source);
        EXPECT_EQ(recycled.GetLevel(), source->GetLevel());
        EXPECT_EQ(recycled.GetMessage(), source->GetMessage());
        EXPECT_EQ(recycled.GetStartTime(), source->GetStartTime());
        EXPECT_EQ(recycled.GetExceptionMsg(), source->GetExceptionMsg());
        EXPECT_EQ(recycled.GetExceptionClassName(), source->GetExceptionClassName());
        EXPECT_EQ(recycled.GetStackTrace(), source->GetStackTrace());
        EXPECT_EQ(recycled.GetLogger(), source->GetLogger());
        EXPECT_EQ(recycled.GetThreadId(), source->GetThreadId());
        EXPECT_EQ(recycled.GetUser(), source->GetUser());
        EXPECT_EQ(recycled.GetType(), source->GetType());
        EXPECT_EQ(recycled.GetProgramName(), source->GetProgramName());
        EXPECT_EQ(recycled.GetComputerName(), source->GetComputerName());
    }
}

TEST_F(LoggingEventTest, OwningListIndexesExtractsAndDeletes)
{
    // The list owns its events through unique_ptr.
    TLoggingEventList list;
    for (const char* msg : {"a", "b", "c"})
        list.Add(std::make_unique<TLoggingEvent>(INFO, msg, "ROOT", "", "", "p", "h"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItems(1)->GetMessage(), "b");
    // Extract removes the event and hands ownership back to the caller. The list is then b, c, and
    // Delete(0) leaves only c.
    std::unique_ptr<TLoggingEvent> extracted = list.Extract(0);
    EXPECT_EQ(extracted->GetMessage(), "a");
    list.Delete(0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItems(0)->GetMessage(), "c");
    // SetItems replaces the event at an existing index with a new one.
    list.SetItems(0, std::make_unique<TLoggingEvent>(INFO, "d", "ROOT", "", "", "p", "h"));
    EXPECT_EQ(list.GetItems(0)->GetMessage(), "d");
    // Indices -1, Count() (here 1) and far beyond it are all out of bounds for reading, deleting
    // and extracting.
    for (int bad : {-1, 1, 100}) {
        EXPECT_THROW(list.GetItems(bad), EListError) << bad;
        EXPECT_THROW(list.Delete(bad), EListError) << bad;
        EXPECT_THROW(list.Extract(bad), EListError) << bad;
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(LoggingEventTest, ThreadsafeListRefusesNullAndHandsOutInOrder)
{
    TLoggingEventThreadsafeList list;
    // On an empty list ExtractFirst returns nullptr instead of throwing.
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    list.Add(std::make_unique<TLoggingEvent>(INFO, "first", "ROOT", "", "", "p", "h"));
    // A null event raises EAssertionFailed and leaves the count at 1.
    try {
        list.Add(nullptr);
        ADD_FAILURE() << "a null event was accepted";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "AEvent non assegnato");
    }
    EXPECT_EQ(list.Count(), 1);
    // Add returns the index of the new event, here 1, since one event is already queued.
    EXPECT_EQ(list.Add(std::make_unique<TLoggingEvent>(INFO, "second", "ROOT", "", "", "p", "h")), 1);
    // Events come out in the order they were added.
    EXPECT_EQ(list.ExtractFirst()->GetMessage(), "first");
    EXPECT_EQ(list.ExtractFirst()->GetMessage(), "second");
    EXPECT_EQ(list.ExtractFirst(), nullptr);
    // Events still queued are destroyed with the list (the sanitizer build checks for leaks).
    list.Add(std::make_unique<TLoggingEvent>(INFO, "left behind", "ROOT", "", "", "p", "h"));
}

TEST_F(LoggingEventTest, ThreadsafeListUnderConcurrentProducersAndOneConsumer)
{
    constexpr int Producers = 4;
    constexpr int PerProducer = 500;
    TLoggingEventThreadsafeList list;
    std::vector<std::thread> producers;
    // Four producers add 500 events each, tagging every message "producer:index" so that the
    // consumer can check the order.
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&list, p] {
            for (int i = 0; i < PerProducer; ++i)
                list.Add(std::make_unique<TLoggingEvent>(
                    INFO, std::to_string(p) + ":" + std::to_string(i), "ROOT", "", "", "p", "h"));
        });
    }
    // The consumer sees every event exactly once, and each producer's events in its order.
    std::map<int, int> nextExpected;
    // received and nextExpected are used only by the consumer thread. The main thread reads them
    // after joining it.
    int received = 0;
    std::thread consumer([&] {
        while (received < Producers * PerProducer) {
            std::unique_ptr<TLoggingEvent> event = list.ExtractFirst();
            // An empty list may only mean that the producers are behind, so the consumer yields
            // and retries until all 2000 events have been counted.
            if (!event) {
                std::this_thread::yield();
                continue;
            }
            const std::string& msg = event->GetMessage();
            int producer = std::stoi(msg.substr(0, msg.find(':')));
            int index = std::stoi(msg.substr(msg.find(':') + 1));
            // The map's operator[] starts each producer at 0. Each message must carry the next
            // index, so a lost, repeated or reordered event fails here.
            EXPECT_EQ(index, nextExpected[producer]) << msg;
            nextExpected[producer] = index + 1;
            ++received;
        }
    });
    for (auto& t : producers)
        t.join();
    consumer.join();
    EXPECT_EQ(received, Producers * PerProducer);
    // The consumer stopped at exactly 2000 events, so nothing may remain in the list.
    EXPECT_EQ(list.Count(), 0);
    for (int p = 0; p < Producers; ++p)
        EXPECT_EQ(nextExpected[p], PerProducer);
}

} // namespace
