// Exception tracking: while it is switched on, every C++ exception thrown on any thread
// records that thread's call stack at the throw. Loggers ask for the stack of a thread's
// latest exception when they log an exception, so a log shows where it was raised, not
// only where it was caught. Each thread keeps its latest few throws, and a logged exception
// finds the stack of its own throw.
//
// Recording happens at the C++ throw entry point (`__cxa_throw`), so it covers throws from
// our code, from the standard library and from other libraries alike. A thread's records
// are replaced by its later exceptions and forgotten when the thread ends.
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

// The stack recorded when the exception object at `object` was thrown (the address of the
// complete object, as `dynamic_cast<const void*>` gives it), on whichever thread; each
// thread keeps its latest few throws. Empty when that object's throw was not recorded (an
// exception object that was never thrown, a copy of one, or one thrown long before).
std::vector<std::string> StackOfException(const void* object);

// Drops every record (tests).
void Clear();

} // namespace kclog::exctrack
