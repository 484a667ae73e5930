// A lock that the thread holding it may take again: the logger's delivery lock, which every
// logged line takes once.
//
// On Linux it is std::recursive_mutex. The Windows build's std::recursive_mutex goes
// through MinGW's POSIX threads layer, which takes a spin lock of its own around every
// lock and unlock (about a tenth of a synchronous line's own work under Wine); there it is
// a critical section of Windows itself, which is recursive by nature and takes and
// releases an uncontended lock with one interlocked instruction each.
#pragma once

#if !defined(_WIN32)
#include <mutex>
#endif

namespace kclog {

class TRecursiveLock {
public:
    TRecursiveLock();
    ~TRecursiveLock();
    TRecursiveLock(const TRecursiveLock&) = delete;
    TRecursiveLock& operator=(const TRecursiveLock&) = delete;

#ifdef _WIN32
    void lock();
    void unlock();
    bool try_lock();
#else
    void lock()
    {
        FLock.lock();
    }
    void unlock()
    {
        FLock.unlock();
    }
    bool try_lock()
    {
        return FLock.try_lock();
    }
#endif

private:
#ifdef _WIN32
    // A CRITICAL_SECTION, kept opaque so that this header needs no windows.h (its size is
    // checked where it is used).
    alignas(void*) unsigned char FSection[6 * sizeof(void*)];
#else
    std::recursive_mutex FLock;
#endif
};

} // namespace kclog
