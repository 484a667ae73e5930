// The database appender's circuit breaker: after a failure of any kind (connecting, a
// locked or busy database, a statement, a commit) the database is left alone for a back-off
// counted from the END of the failure, doubling with each further failure up to a cap; when
// it has run out, one attempt (the probe) may go through. A success closes the circuit.
// Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace kclog {

class TDbCircuitBreaker {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultMaxBackoff{60000};

    // The first back-off, asked at each decision (the inserter's reconnect interval, say);
    // a second when none is given.
    void SetInitialBackoff(std::function<std::chrono::milliseconds()> AInitial);
    void SetMaxBackoff(std::chrono::milliseconds AMax);
    std::chrono::milliseconds GetMaxBackoff() const;

    // No failure since the last success.
    bool Closed() const;
    // Closed, or open with its back-off run out: an attempt may go through now.
    bool MayTry() const;
    // When the next attempt may go through (now or earlier when it may already).
    TClock::time_point RetryAt() const;
    // The back-off the circuit waits out now (0 when closed).
    std::chrono::milliseconds Backoff() const;
    // An attempt failed and has ended: the back-off starts now. True when this opened it.
    bool Failed();
    // An attempt succeeded. True when this closed it.
    bool Succeeded();

private:
    std::chrono::milliseconds BackoffLocked() const;

    mutable std::mutex FLock;
    std::function<std::chrono::milliseconds()> FInitial;
    std::chrono::milliseconds FMax = DefaultMaxBackoff;
    int FFailures = 0;
    TClock::time_point FFailedAt{};
};

} // namespace kclog
