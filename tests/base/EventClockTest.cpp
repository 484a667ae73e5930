// The event clock: what the layouts print must stay the system's time to the millisecond
// and never run backwards on a thread, whichever way the clock is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "base/EventClock.h"

using kclog::TCounterClock;

namespace {

constexpr std::int64_t Ms = 1'000'000;

std::int64_t SystemNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Readings of the real clock on several threads for a while, each between two readings of
// the system clock: never more than a millisecond outside them, never lower than the one
// before on the same thread.
TEST(EventClock, StaysWithinAMillisecondOfTheSystemClockAndNeverGoesBack)
{
    constexpr int Threads = 3;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    std::atomic<long> reads{0};
    std::vector<std::string> faults(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            std::int64_t previous = INT64_MIN;
            long count = 0;
            while (faults[t].empty() && (count % 256 != 0 || std::chrono::steady_clock::now() < until)) {
                const std::int64_t before = SystemNow();
                const std::int64_t read = kclog::EventClockNanoseconds();
                const std::int64_t after = SystemNow();
                if (read < before - Ms || read > after + Ms)
                    faults[t] = "read " + std::to_string(read) + " outside [" + std::to_string(before) + ", " +
                        std::to_string(after) + "] by more than 1 ms";
                else if (read < previous)
                    faults[t] = "went back from " + std::to_string(previous) + " to " + std::to_string(read);
                previous = read;
                ++count;
                // Now and then a pause, so that threads also anchor after sleeping.
                if (count % 50'000 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            reads += count;
        });
    }
    for (auto& w : workers)
        w.join();
    for (const auto& fault : faults)
        EXPECT_EQ(fault, "");
    EXPECT_GT(reads.load(), 1000);
    std::printf("event clock: %ld reads, %s\n", reads.load(),
        kclog::EventClockUsesCounter() ? "from the time-stamp counter" : "from the system clock");
}

// The layouts' timestamp comes from the same clock: the event time and the system's local
// time agree to the millisecond.
TEST(EventClock, EventTimeIsTheLocalTimeOfTheSystemClock)
{
    for (int i = 0; i < 1000; ++i) {
        const auto before = std::chrono::system_clock::now();
        const kclog::TDateTime now = kclog::TDateTime::Now();
        const auto after = std::chrono::system_clock::now();
        auto local = [](std::chrono::system_clock::time_point APoint) {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(APoint);
            std::tm parts{};
#ifdef _WIN32
            localtime_s(&parts, &seconds);
#else
            localtime_r(&seconds, &parts);
#endif
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                APoint - std::chrono::system_clock::from_time_t(seconds))
                                .count();
            return kclog::TDateTime::Encode(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                parts.tm_min, parts.tm_sec, static_cast<int>(ms))
                .Milliseconds();
        };
        ASSERT_GE(now.Milliseconds(), local(before) - 1);
        ASSERT_LE(now.Milliseconds(), local(after) + 1);
    }
}

// --- the arithmetic, driven by hand ------------------------------------------------------

// A counter at 2.5 GHz and two system clocks, all set by the test.
struct Fake {
    static inline std::uint64_t Ticks = 0;
    static inline std::int64_t Realtime = 0;
    static inline std::int64_t Monotonic = 0;
    static std::uint64_t ReadTicks() { return Ticks; }
    static std::int64_t ReadRealtime() { return Realtime; }
    static std::int64_t ReadMonotonic() { return Monotonic; }
    // Time passes: ANs of monotonic time, the counter with it, the real-time clock by
    // ARealtimeNs (the same unless it is slewed).
    static void Pass(std::int64_t ANs, std::int64_t ARealtimeNs)
    {
        Ticks += static_cast<std::uint64_t>(ANs) * 5 / 2;
        Monotonic += ANs;
        Realtime += ARealtimeNs;
    }
    static void Pass(std::int64_t ANs) { Pass(ANs, ANs); }
};

class EventClockArithmetic : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake::Ticks = 7'000'000'000;
        Fake::Realtime = 1'700'000'000 * 1'000'000'000LL;
        Fake::Monotonic = 5'000 * Ms;
    }
    static TCounterClock::TSources Sources() { return {Fake::ReadTicks, Fake::ReadRealtime, Fake::ReadMonotonic}; }
    // Reads every AStepNs for ATotalNs; fails on a read more than 1 ms from the real-time
    // clock or lower than the one before.
    static void ReadAlong(TCounterClock& AClock, TCounterClock::TThreadState& AState, std::int64_t ATotalNs,
        std::int64_t AStepNs, std::int64_t ARealtimePerStep)
    {
        for (std::int64_t t = 0; t < ATotalNs; t += AStepNs) {
            Fake::Pass(AStepNs, ARealtimePerStep);
            const std::int64_t before = AState.LastNs;
            const std::int64_t read = AClock.Now(AState);
            ASSERT_LE(std::abs(read - Fake::Realtime), Ms) << "at " << t;
            ASSERT_GE(read, before) << "at " << t;
        }
    }
};

TEST_F(EventClockArithmetic, CountsBetweenAnchorsOnceCalibrated)
{
    TCounterClock clock(Sources(), true);
    TCounterClock::TThreadState state;
    // Until it has counted long enough, every read is the real-time clock.
    ReadAlong(clock, state, TCounterClock::CalibrationNs - Ms, 100'000, 100'000);
    EXPECT_FALSE(clock.UsesCounter());
    ReadAlong(clock, state, 2 * Ms, 100'000, 100'000);
    ASSERT_TRUE(clock.UsesCounter());
    // Past a window the clock anchors on the real-time clock; within the next one the
    // reading comes from the counter (the real-time clock standing still does not stop
    // it), exact to the nanosecond's rounding here.
    Fake::Pass(2 * Ms);
    const std::int64_t anchored = clock.Now(state);
    EXPECT_EQ(anchored, Fake::Realtime);
    Fake::Ticks += 250'000; // 100 µs
    EXPECT_NEAR(static_cast<double>(clock.Now(state) - anchored), 100'000.0, 1.0);
    // Past the window it anchors again: a real-time clock that moved on (here by more than
    // the counter) is what it reads.
    Fake::Ticks += 2'500'000;
    Fake::Realtime += 2 * Ms;
    EXPECT_EQ(clock.Now(state), Fake::Realtime);
}

TEST_F(EventClockArithmetic, ARealtimeClockSlewedSlowerIsHeldNeverGoneBack)
{
    TCounterClock clock(Sources(), true);
    TCounterClock::TThreadState state;
    ReadAlong(clock, state, TCounterClock::CalibrationNs + 2 * Ms, 100'000, 100'000);
    ASSERT_TRUE(clock.UsesCounter());
    // The real-time clock runs 0.05% slow (the most a time daemon slews it): the counter
    // runs ahead within each window and the next anchor is a little behind.
    ReadAlong(clock, state, 200 * Ms, 10'000, 9'995);
    EXPECT_TRUE(clock.UsesCounter());
}

TEST_F(EventClockArithmetic, TheSystemClockSetBackOrForwardIsFollowedAtTheNextAnchor)
{
    for (const std::int64_t step : {-5'000 * Ms, -2 * Ms, 3'600'000 * Ms}) {
        SCOPED_TRACE(step);
        SetUp();
        TCounterClock clock(Sources(), true);
        TCounterClock::TThreadState state;
        ReadAlong(clock, state, TCounterClock::CalibrationNs + 2 * Ms, 100'000, 100'000);
        ASSERT_TRUE(clock.UsesCounter());
        Fake::Realtime += step;
        std::int64_t read = 0;
        for (int i = 0; i < 12; ++i) { // 1.2 ms: one window at the most
            Fake::Pass(100'000);
            read = clock.Now(state);
        }
        EXPECT_NEAR(static_cast<double>(read - Fake::Realtime), 0.0, 1.0);
        EXPECT_TRUE(clock.UsesCounter());
    }
}

TEST_F(EventClockArithmetic, ACounterThatDisagreesWithTheMonotonicClockIsDroppedForGood)
{
    TCounterClock clock(Sources(), true);
    TCounterClock::TThreadState state;
    ReadAlong(clock, state, TCounterClock::CalibrationNs + 2 * Ms, 100'000, 100'000);
    ASSERT_TRUE(clock.UsesCounter());
    // The counter jumps by a second's worth of ticks: the next anchor sees it.
    Fake::Ticks += 2'500'000'000;
    Fake::Pass(100'000);
    EXPECT_EQ(clock.Now(state), Fake::Realtime);
    EXPECT_FALSE(clock.UsesCounter());
    // From then on every read is the real-time clock, on this thread and on a new one.
    TCounterClock::TThreadState other;
    for (int i = 0; i < 30; ++i) {
        Fake::Pass(100'000);
        Fake::Ticks += 1'000'000'000; // whatever the counter does
        EXPECT_EQ(clock.Now(state), Fake::Realtime);
        EXPECT_EQ(clock.Now(other), Fake::Realtime);
    }
}

TEST_F(EventClockArithmetic, AStalledCounterHoldsTheReadingsUntilItCountsAgainAndIsThenDropped)
{
    TCounterClock clock(Sources(), true);
    TCounterClock::TThreadState state;
    ReadAlong(clock, state, TCounterClock::CalibrationNs + 2 * Ms, 100'000, 100'000);
    ASSERT_TRUE(clock.UsesCounter());
    Fake::Pass(2 * Ms);
    const std::int64_t anchored = clock.Now(state);
    ASSERT_EQ(anchored, Fake::Realtime);
    // The counter stops while time goes on (a suspended virtual processor, a counter that
    // halts in a sleep state): nothing else is read between anchors, so the readings
    // stand still, never go back, and fall behind the system clock by as long as it stops.
    for (int i = 0; i < 50; ++i) {
        Fake::Monotonic += 100'000;
        Fake::Realtime += 100'000;
        EXPECT_EQ(clock.Now(state), anchored);
    }
    EXPECT_EQ(Fake::Realtime - clock.Now(state), 5 * Ms);
    // Once it has counted a window again, the next read anchors: the system clock's time,
    // and, the counter having counted 5 ms less than the monotonic clock since the anchor
    // before, the process drops the counter for good.
    Fake::Pass(TCounterClock::WindowNs);
    EXPECT_EQ(clock.Now(state), Fake::Realtime);
    EXPECT_FALSE(clock.UsesCounter());
    ReadAlong(clock, state, 10 * Ms, 100'000, 100'000);
}

TEST_F(EventClockArithmetic, WithoutAUsableCounterEveryReadIsTheSystemClock)
{
    TCounterClock clock(Sources(), false);
    TCounterClock::TThreadState state;
    for (int i = 0; i < 300; ++i) {
        Fake::Pass(100'000);
        EXPECT_EQ(clock.Now(state), Fake::Realtime);
    }
    EXPECT_FALSE(clock.UsesCounter());
}

} // namespace
