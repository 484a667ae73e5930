// The per-thread context: pushes, shadowed keys and their guards in any order, threads
// kept apart, and the copy each event takes when it is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/api/LogLibrary.h"
#include "logging/event/ThreadContext.h"

using namespace kclog;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class ThreadContext : public logtest::LoggingTest { };

TEST_F(ThreadContext, NestedGuardsShadowAndRestore)
{
    ASSERT_THAT(TThreadContext::Current(), IsEmpty());
    {
        const auto user = PushContext("user", "mario");
        const auto request = TLogLibrary::PushContext("request", "1");
        // Kept in key order, whatever the order of the pushes.
        EXPECT_THAT(TThreadContext::Current(), ElementsAre(Pair("request", "1"), Pair("user", "mario")));
        {
            const auto inner = PushContext("request", "1.1");
            EXPECT_THAT(GetContext(), ElementsAre(Pair("request", "1.1"), Pair("user", "mario")));
            ASSERT_NE(TThreadContext::Find("request"), nullptr);
            EXPECT_EQ(*TThreadContext::Find("request"), "1.1");
        }
        EXPECT_THAT(TLogLibrary::GetContext(), ElementsAre(Pair("request", "1"), Pair("user", "mario")));
    }
    EXPECT_THAT(TThreadContext::Current(), IsEmpty());
    EXPECT_EQ(TThreadContext::Find("request"), nullptr);
}

// Guards that go out of order (kept in containers, released early) each pop their own
// push: a key keeps the value of its latest push still held.
TEST_F(ThreadContext, GuardsReleasedOutOfOrder)
{
    auto first = PushContext("k", "first");
    auto second = PushContext("k", "second");
    auto third = PushContext("k", "third");
    auto other = PushContext("a", "x");
    second.Release();
    EXPECT_THAT(GetContext(), ElementsAre(Pair("a", "x"), Pair("k", "third")));
    third.Release();
    EXPECT_THAT(GetContext(), ElementsAre(Pair("a", "x"), Pair("k", "first")));
    EXPECT_FALSE(third.Holds());
    third.Release(); // a second release pops nothing
    EXPECT_THAT(GetContext(), ElementsAre(Pair("a", "x"), Pair("k", "first")));
    first.Release();
    EXPECT_THAT(GetContext(), ElementsAre(Pair("a", "x")));
    other.Release();
    EXPECT_THAT(GetContext(), IsEmpty());
}

// A guard moves; the moved-from one pops nothing, a guard assigned over pops its own push
// first.
TEST_F(ThreadContext, GuardsMove)
{
    std::vector<TContextGuard> held;
    {
        auto guard = PushContext("job", "7");
        held.push_back(std::move(guard));
        EXPECT_FALSE(guard.Holds());
    }
    EXPECT_THAT(GetContext(), ElementsAre(Pair("job", "7")));
    TContextGuard slot = PushContext("step", "load");
    slot = PushContext("step", "save");
    EXPECT_THAT(GetContext(), ElementsAre(Pair("job", "7"), Pair("step", "save")));
    slot = TContextGuard();
    held.clear();
    EXPECT_THAT(GetContext(), IsEmpty());
}

// Each thread has its own context, and a guard released on another thread does not touch
// the context of the thread it runs on.
TEST_F(ThreadContext, ThreadsAreKeptApart)
{
    const auto mine = PushContext("who", "main");
    TContextGuard fromWorker;
    std::thread([&] {
        EXPECT_THAT(GetContext(), IsEmpty());
        fromWorker = PushContext("who", "worker");
        EXPECT_THAT(GetContext(), ElementsAre(Pair("who", "worker")));
    }).join();
    EXPECT_THAT(GetContext(), ElementsAre(Pair("who", "main")));
    fromWorker.Release();
    EXPECT_THAT(GetContext(), ElementsAre(Pair("who", "main")));
}

// An event holds the context of its thread when it was made; later pushes and pops, and
// copies made on other threads (an asynchronous appender's queue), keep it.
TEST_F(ThreadContext, EventsKeepTheContextTheyWereMadeIn)
{
    const TDateTime time = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 42);
    std::unique_ptr<TLoggingEvent> event;
    {
        const auto request = PushContext("request", "42");
        event = logtest::MakeEvent(INFO, "m", time);
    }
    auto bare = logtest::MakeEvent(INFO, "m", time);
    EXPECT_THAT(bare->GetContext(), IsEmpty());
    const auto other = PushContext("request", "43");
    EXPECT_THAT(event->GetContext(), ElementsAre(Pair("request", "42")));
    TLoggingEvent copy(*bare);
    std::thread([&] { copy.AssignFrom(*event); }).join();
    EXPECT_THAT(copy.GetContext(), ElementsAre(Pair("request", "42")));
}

} // namespace
