// The database appender's circuit breaker.
#include "logging/database/DbCircuitBreaker.h"

#include <algorithm>

namespace kclog {

void TDbCircuitBreaker::SetInitialBackoff(std::function<std::chrono::milliseconds()> AInitial)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The function itself is kept, not its value, so each back-off decision asks it afresh.
    FInitial = std::move(AInitial);
}

void TDbCircuitBreaker::SetMaxBackoff(std::chrono::milliseconds AMax)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMax = AMax;
}

std::chrono::milliseconds TDbCircuitBreaker::GetMaxBackoff() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FMax;
}

// The initial back-off doubled once per failure after the first, never beyond the cap
// (nor below the initial value, when that alone is above the cap).
std::chrono::milliseconds TDbCircuitBreaker::BackoffLocked() const
{
    if (FFailures == 0)
        return std::chrono::milliseconds(0);
    const std::chrono::milliseconds initial = FInitial ? FInitial() : std::chrono::milliseconds(1000);
    // A cap below the initial value is raised to it: initial 90000 ms with a cap of 60000 ms waits
    // 90000 ms.
    const auto cap = std::max(FMax, initial);
    auto backoff = initial;
    // Initial 1000 ms, cap 60000 ms, 4 failures: 1000, 2000, 4000, 8000 ms; with 10 failures
    // doubling stops at 64000 ms and min returns 60000 ms.
    for (int i = 1; i < FFailures && backoff < cap; ++i)
        backoff *= 2;
    return std::min(backoff, cap);
}

bool TDbCircuitBreaker::Closed() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFailures == 0;
}

bool TDbCircuitBreaker::MayTry() const
{
    return TClock::now() >= RetryAt();
}

TDbCircuitBreaker::TClock::time_point TDbCircuitBreaker::RetryAt() const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailures == 0)
        return TClock::time_point::min();
    return FFailedAt + BackoffLocked();
}

std::chrono::milliseconds TDbCircuitBreaker::Backoff() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return BackoffLocked();
}

bool TDbCircuitBreaker::Failed()
{
    std::lock_guard<std::mutex> lock(FLock);
    FFailedAt = TClock::now();
    // The count stops at 64, long after doubling has reached any cap, so it cannot overflow in a
    // long outage.
    if (FFailures < 64)
        ++FFailures;
    // True only for the failure that takes the count from 0 to 1, so later failures of the same
    // streak return false.
    return FFailures == 1;
}

bool TDbCircuitBreaker::Succeeded()
{
    std::lock_guard<std::mutex> lock(FLock);
    const bool wasOpen = FFailures > 0;
    FFailures = 0;
    return wasOpen;
}

} // namespace kclog
