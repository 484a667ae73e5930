// Exception tracking: while it is switched on, every C++ exception thrown on any thread
// records that thread's call stack at the throw. Loggers ask for the stack of a thread's
// latest exception when they log an exception, so a log shows where it was raised, not
// only where it was caught.
//
// Recording happens at the C++ throw entry point (`__cxa_throw`), so it covers throws from
// our code, from the standard library and from other libraries alike. A thread's record is
// replaced by its next exception and forgotten when the thread ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kclog::exctrack {

// The operating system's identifier of a thread (Linux: the kernel thread id; Windows:
// GetCurrentThreadId), the same number the logging library stamps on its events.
using ThreadId = std::uint64_t;
ThreadId CurrentThreadId();

// Switches recording on and off for the whole process. Off by default; switching off
// keeps the records already made.
void Start();
void Stop();
bool IsTracking();

// The stack recorded at the latest exception thrown on `thread`, innermost frame first,
// one line per frame naming the frame's address, its module, and the procedure with the
// offset into it where a symbol is known ("[0x0804a1b2] app.exe Foo::Bar() + 0x1c"; without
// a symbol: "[0x0804a1b2] app.exe + 0x4a1b2"). Empty when nothing was recorded.
std::vector<std::string> StackOf(ThreadId thread);

// Drops every record (tests).
void Clear();

} // namespace kclog::exctrack
