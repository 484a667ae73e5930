// The wall clock that stamps every logged event, read cheaply.
//
// Reading the system's real-time clock costs about as much as the rest of a log call's own
// work, and a busy program reads it once per event. Where the processor has a time-stamp
// counter fit to keep time (on Linux the kernel itself uses it as its clock source; on
// Windows the processor reports it invariant and the precise system time exists), events
// are stamped from that counter instead: scaled to nanoseconds by a calibration made once per process against
// the system's monotonic clock, and anchored to the real-time clock again by each thread
// at least once per millisecond of counting. Everywhere else every read is the system
// clock itself.
//
// What a caller can rely on, on every path:
//   - on one thread, a read never gives less than the read before it, unless the system
//     clock itself was set back by more than a millisecond (then the clock follows it);
//   - a read is never more than a millisecond away from the system's real-time clock at
//     the same moment, except during the first millisecond after the system clock is set,
//     which the next anchoring follows, and while the counter stalls (below).
// A counter that stops agreeing with the system's monotonic clock switches the whole
// process back to the system clock for good. Between anchors nothing but the counter is
// read, so a counter that stops while time goes on (a suspended virtual processor, a
// counter halted in a sleep state) holds a thread's readings where they were, falling
// behind by as long as it stops, until it has counted a millisecond again: that read
// anchors on the system clock, sees the disagreement and drops the counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kclog {

// Nanoseconds since 1 January 1970 00:00 UTC, as the system's real-time clock counts them.
std::int64_t EventClockNanoseconds();
// Whether this process stamps events from the time-stamp counter (false: from the system
// clock on every read, or not calibrated yet).
bool EventClockUsesCounter();
// Whether the processor's time-stamp counter is fit to keep time on this system (see above;
// KC_EVENT_CLOCK=system says no). Decided once per process.
bool TimeStampCounterKeepsTime();

// The clock's arithmetic apart from the hardware, so that it can be driven by a test.
// One object serves a whole process; each thread keeps its own TThreadState.
class TCounterClock {
public:
    struct TSources {
        std::uint64_t (*Ticks)();      // the counter
        std::int64_t (*RealtimeNs)();  // the real-time clock, ns since the Unix epoch
        std::int64_t (*MonotonicNs)(); // a clock that is never set and never slewed
    };
    // A thread's anchor and its last reading. Zero-initialised means "never anchored".
    struct TThreadState {
        std::uint64_t AnchorTicks = 0;
        std::uint64_t WindowTicks = 0; // 0: every read anchors (not calibrated, or counter off)
        std::uint64_t Multiplier = 0;  // ns per tick, 32.32 fixed point
        std::int64_t AnchorNs = 0;
        std::int64_t AnchorMonotonicNs = 0;
        std::int64_t LastNs = INT64_MIN;
    };

    static constexpr std::int64_t WindowNs = 1'000'000;       // re-anchor after this much counting
    static constexpr std::int64_t CalibrationNs = 20'000'000; // counting time behind the scale
    static constexpr std::int64_t HoldLimitNs = 1'000'000;    // a step back up to this is held
    static constexpr std::int64_t DisagreementNs = 200'000;   // counter vs monotonic clock

    // ACounterUsable: the counter exists and ticks at one rate on every processor.
    TCounterClock(TSources ASources, bool ACounterUsable);

    std::int64_t Now(TThreadState& AState) { return Now(AState, FSources.Ticks()); }
    // The same with the counter already read (by the caller that can read it inline).
    std::int64_t Now(TThreadState& AState, std::uint64_t ATicks)
    {
        const std::uint64_t elapsed = ATicks - AState.AnchorTicks;
        std::int64_t ns;
        if (elapsed < AState.WindowTicks)
            ns = AState.AnchorNs + static_cast<std::int64_t>((elapsed * AState.Multiplier) >> 32);
        else
            ns = Anchor(AState);
        return Settle(AState, ns);
    }
    bool UsesCounter() const;

private:
    struct TPair {
        std::uint64_t Ticks;
        std::int64_t RealtimeNs;
        std::int64_t MonotonicNs;
    };
    std::int64_t Anchor(TThreadState& AState);
    TPair ReadPair() const;
    void Calibrate(const TPair& APair);
    static std::int64_t Settle(TThreadState& AState, std::int64_t ANs)
    {
        // Held only for a small step back (the counter ran a little ahead of the system
        // clock); a larger one is the system clock being set back, which is followed.
        if (ANs < AState.LastNs && AState.LastNs - ANs <= HoldLimitNs)
            ANs = AState.LastNs;
        AState.LastNs = ANs;
        return ANs;
    }

    enum TStage : int {
        NotStarted,
        Calibrating,
        Calibrated,
        Off
    };

    TSources FSources;
    std::atomic<int> FStage;
    std::mutex FCalibrationLock; // taken only while calibration starts or ends
    std::uint64_t FStartTicks = 0;
    std::int64_t FStartMonotonicNs = 0;
    std::atomic<std::uint64_t> FMultiplier{0};
    std::atomic<std::uint64_t> FWindowTicks{0};
};

} // namespace kclog
