#include "base/RecursiveLock.h"

#ifdef _WIN32
#include <windows.h>

namespace kclog {

namespace {
static_assert(sizeof(CRITICAL_SECTION) <= 6 * sizeof(void*) && alignof(CRITICAL_SECTION) <= alignof(void*));
} // namespace

TRecursiveLock::TRecursiveLock()
{
    // A short spin before waiting: a line's delivery holds the lock for about a microsecond.
    InitializeCriticalSectionAndSpinCount(reinterpret_cast<CRITICAL_SECTION*>(FSection), 1000);
}

TRecursiveLock::~TRecursiveLock()
{
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FSection));
}

void TRecursiveLock::lock()
{
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FSection));
}

void TRecursiveLock::unlock()
{
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FSection));
}

bool TRecursiveLock::try_lock()
{
    return TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FSection)) != FALSE;
}

} // namespace kclog

#else

namespace kclog {

TRecursiveLock::TRecursiveLock() = default;
TRecursiveLock::~TRecursiveLock() = default;

} // namespace kclog

#endif
