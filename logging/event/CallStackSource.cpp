// The loggers' source of call stacks.
#include "logging/event/CallStackSource.h"

#include <atomic>

namespace kclog {

namespace {

// Installed while the program starts and read by any thread afterwards. Constant
// initialisation: it is ready before any unit's start-up code runs.
constinit std::atomic<const TCallStackSource*> gSource{nullptr};

} // namespace

void SetCallStackSource(const TCallStackSource* ASource)
{
    gSource.store(ASource, std::memory_order_release);
}

const TCallStackSource* GetCallStackSource()
{
    return gSource.load(std::memory_order_acquire);
}

} // namespace kclog
