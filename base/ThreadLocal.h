// A value of each thread, reached cheaply on every platform.
//
// The library keeps small per-thread caches on the path of every log call (the local time
// of the current second, the text of the current millisecond, the event clock's anchor).
// On Linux `thread_local` is a direct read through the thread pointer. The Windows build's
// compiler (MinGW-w64) keeps `thread_local` in emulated storage instead, where every access
// is a call that takes a spin lock inside the POSIX threads layer (about 40 ns under Wine,
// several times a log call's own work); there the value lives in a fiber-local slot of
// Windows itself (FlsGetValue, a few ns), created on the thread's first access and freed
// when the thread ends.
//
// ThreadLocal<T>() gives the calling thread's T, value-initialised on first use; a second
// tag type gives a second, separate value of the same type. T's destructor may run on the
// ending thread after its other thread-local storage is gone: keep T plain data.
#pragma once

namespace kclog {

#ifdef _WIN32
namespace detail {
// What a fiber-local slot holds: a box that knows how to free itself.
struct TThreadBox {
    void (*Free)(TThreadBox*);
};
template <typename T> struct TThreadBoxOf : TThreadBox {
    T Value{};
};
// A new fiber-local slot whose boxes are freed when their thread ends; raises
// std::bad_alloc when Windows has no slot left.
unsigned long AllocateThreadSlot();
TThreadBox* ThreadSlotBox(unsigned long ASlot);
// Puts ABox into the calling thread's ASlot; frees it and raises std::bad_alloc when Windows
// cannot.
void SetThreadSlotBox(unsigned long ASlot, TThreadBox* ABox);
} // namespace detail
#endif

template <typename T, typename TTag = T> T& ThreadLocal()
{
#ifdef _WIN32
    static const unsigned long slot = detail::AllocateThreadSlot();
    detail::TThreadBox* box = detail::ThreadSlotBox(slot);
    if (box == nullptr) [[unlikely]] {
        auto* fresh = new detail::TThreadBoxOf<T>();
        fresh->Free = [](detail::TThreadBox* ABox) { delete static_cast<detail::TThreadBoxOf<T>*>(ABox); };
        detail::SetThreadSlotBox(slot, fresh);
        box = fresh;
    }
    return static_cast<detail::TThreadBoxOf<T>*>(box)->Value;
#else
    thread_local T value{};
    return value;
#endif
}

} // namespace kclog
