#include "base/EventClock.h"

#include "base/ThreadLocal.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace kclog {

namespace {

// A read of the counter and the two system clocks whose counter reading spans more than
// this was interrupted; it is read again (at most a few times).
constexpr std::uint64_t MaxPairTicks = 100'000;

} // namespace

TCounterClock::TCounterClock(TSources ASources, bool ACounterUsable)
    : FSources(ASources)
    , FStage(ACounterUsable ? NotStarted : Off)
{
}

bool TCounterClock::UsesCounter() const
{
    return FStage.load(std::memory_order_acquire) == Calibrated;
}

TCounterClock::TPair TCounterClock::ReadPair() const
{
    TPair best{};
    std::uint64_t bestSpan = ~std::uint64_t{0};
    for (int attempt = 0; attempt < 4 && bestSpan > MaxPairTicks; ++attempt) {
        const std::uint64_t before = FSources.Ticks();
        const std::int64_t realtime = FSources.RealtimeNs();
        const std::int64_t monotonic = FSources.MonotonicNs();
        const std::uint64_t after = FSources.Ticks();
        const std::uint64_t span = after - before;
        if (span < bestSpan) {
            bestSpan = span;
            best = {before + span / 2, realtime, monotonic};
        }
    }
    return best;
}

void TCounterClock::Calibrate(const TPair& APair)
{
    // While the counting is too short, threads pass without taking the lock.
    if (FStage.load(std::memory_order_acquire) == Calibrating && APair.MonotonicNs - FStartMonotonicNs < CalibrationNs)
        return;
    std::lock_guard<std::mutex> lock(FCalibrationLock);
    const int stage = FStage.load(std::memory_order_relaxed);
    if (stage == NotStarted) {
        FStartTicks = APair.Ticks;
        FStartMonotonicNs = APair.MonotonicNs;
        FStage.store(Calibrating, std::memory_order_release);
        return;
    }
    if (stage != Calibrating)
        return;
    const std::int64_t counted = APair.MonotonicNs - FStartMonotonicNs;
    if (counted < CalibrationNs)
        return;
    const std::uint64_t ticks = APair.Ticks - FStartTicks;
    const double nsPerTick = ticks == 0 ? 0.0 : static_cast<double>(counted) / static_cast<double>(ticks);
    // Between 10 MHz and 100 GHz; anything else is not a counter to stamp events with.
    if (!(nsPerTick >= 0.01 && nsPerTick <= 100.0)) {
        FStage.store(Off, std::memory_order_release);
        return;
    }
    FMultiplier.store(static_cast<std::uint64_t>(std::llround(nsPerTick * 4294967296.0)), std::memory_order_relaxed);
    FWindowTicks.store(
        static_cast<std::uint64_t>(static_cast<double>(WindowNs) / nsPerTick), std::memory_order_relaxed);
    FStage.store(Calibrated, std::memory_order_release);
}

std::int64_t TCounterClock::Anchor(TThreadState& AState)
{
    if (FStage.load(std::memory_order_acquire) == Off) {
        AState.WindowTicks = 0;
        return FSources.RealtimeNs();
    }
    const TPair pair = ReadPair();
    if (AState.WindowTicks != 0) {
        // The counting since this thread's last anchor checked against the monotonic clock
        // (over a short stretch only: over hours the two may part by their rates' error).
        const std::int64_t monotonic = pair.MonotonicNs - AState.AnchorMonotonicNs;
        if (monotonic >= 0 && monotonic <= 10 * WindowNs) {
            const double counted = static_cast<double>(pair.Ticks - AState.AnchorTicks) *
                static_cast<double>(AState.Multiplier) / 4294967296.0;
            if (std::fabs(counted - static_cast<double>(monotonic)) > static_cast<double>(DisagreementNs)) {
                FStage.store(Off, std::memory_order_release);
                AState.WindowTicks = 0;
                return pair.RealtimeNs;
            }
        }
    }
    if (FStage.load(std::memory_order_acquire) != Calibrated)
        Calibrate(pair);
    if (FStage.load(std::memory_order_acquire) == Calibrated) {
        AState.Multiplier = FMultiplier.load(std::memory_order_relaxed);
        AState.WindowTicks = FWindowTicks.load(std::memory_order_relaxed);
        AState.AnchorTicks = pair.Ticks;
        AState.AnchorNs = pair.RealtimeNs;
        AState.AnchorMonotonicNs = pair.MonotonicNs;
    } else {
        AState.WindowTicks = 0;
    }
    return pair.RealtimeNs;
}

namespace {

// KC_EVENT_CLOCK=system keeps every read on the system clock.
[[maybe_unused]] bool CounterTurnedOff()
{
    const char* choice = std::getenv("KC_EVENT_CLOCK");
    return choice && std::string(choice) == "system";
}

#ifdef _WIN32

using TReadSystemTime = void(WINAPI*)(LPFILETIME);

// The precise system time (Windows 8 and later); null on Windows 7, whose system time moves
// in steps of the system timer.
TReadSystemTime PreciseSystemTime()
{
    static const TReadSystemTime reader = [] {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC precise = kernel ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
        // Through void (*)(void), the one function type any other may be cast from.
        return precise ? reinterpret_cast<TReadSystemTime>(reinterpret_cast<void (*)(void)>(precise)) : nullptr;
    }();
    return reader;
}

std::int64_t SystemRealtimeNs()
{
    FILETIME now;
    if (const TReadSystemTime precise = PreciseSystemTime())
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // 100 ns ticks since 1601-01-01, to ns since 1970-01-01.
    constexpr std::int64_t UnixEpochTicks = 116'444'736'000'000'000;
    return (ticks - UnixEpochTicks) * 100;
}
std::int64_t SystemMonotonicNs()
{
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
    }();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const std::int64_t c = count.QuadPart;
    return c / frequency * 1'000'000'000 + c % frequency * 1'000'000'000 / frequency;
}
#if defined(__x86_64__) || defined(__i386__)
inline std::uint64_t CounterTicks()
{
    return __rdtsc();
}
// Windows gives no word on whether it keeps time with the counter; the processor says
// whether the counter is invariant (one rate in every power state, on every processor),
// which is what Windows itself asks of it before basing its performance counter on it. A
// system without the precise system time (Windows 7) keeps the system clock: anchoring on
// a clock that moves in steps of milliseconds could not keep reads within a millisecond.
bool CounterUsable()
{
    if (CounterTurnedOff() || !PreciseSystemTime())
        return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) || eax < 0x80000007u)
        return false;
    __get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx);
    return (edx & (1u << 8)) != 0;
}
#else
std::uint64_t CounterTicks()
{
    return 0;
}
bool CounterUsable()
{
    return false;
}
#endif

#else

std::int64_t ReadClock(clockid_t AClock)
{
    timespec ts{};
    clock_gettime(AClock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
std::int64_t SystemRealtimeNs()
{
    return ReadClock(CLOCK_REALTIME);
}
std::int64_t SystemMonotonicNs()
{
#ifdef CLOCK_MONOTONIC_RAW
    return ReadClock(CLOCK_MONOTONIC_RAW);
#else
    return ReadClock(CLOCK_MONOTONIC);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
inline std::uint64_t CounterTicks()
{
    return __rdtsc();
}
// The counter is used when the kernel keeps time with it: then it runs at one rate and is
// in step on every processor. KC_EVENT_CLOCK=system turns it off.
bool CounterUsable()
{
    if (CounterTurnedOff())
        return false;
    std::ifstream in("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string source;
    return static_cast<bool>(in >> source) && source == "tsc";
}
#else
std::uint64_t CounterTicks()
{
    return 0;
}
bool CounterUsable()
{
    return false;
}
#endif

#endif

TCounterClock& ProcessClock()
{
    // Never destroyed: events may be stamped while static objects are torn down.
    static TCounterClock* clock =
        new TCounterClock({CounterTicks, SystemRealtimeNs, SystemMonotonicNs}, TimeStampCounterKeepsTime());
    return *clock;
}

} // namespace

std::int64_t EventClockNanoseconds()
{
    static TCounterClock& clock = ProcessClock();
    return clock.Now(ThreadLocal<TCounterClock::TThreadState>(), CounterTicks());
}

bool EventClockUsesCounter()
{
    return ProcessClock().UsesCounter();
}

bool TimeStampCounterKeepsTime()
{
    static const bool usable = CounterUsable();
    return usable;
}

} // namespace kclog
