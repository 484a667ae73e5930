// Where loggers find the call stack of an exception, or of a thread's latest one.
//
// The core of the library records no stacks itself: exception tracking (the package's
// ExceptionTracking part, platform/exctrack) installs itself here before main when it is
// linked in. Without it there is no source, and every stack a logger asks for is
// "Callstack unavailable".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kclog {

struct TCallStackSource {
    // Switch recording on and off for the whole process (the facade's unit start-up and
    // shutdown call them).
    void (*Start)();
    void (*Stop)();
    // The frames recorded at the latest exception of the thread with that operating-system
    // identifier, innermost first, one text per frame; empty when nothing was recorded.
    std::vector<std::string> (*StackOf)(std::uint64_t AThreadId);
    // The frames recorded when the exception object at AObject (its complete object) was
    // thrown, on whichever thread; empty when that throw was not recorded.
    std::vector<std::string> (*StackOfException)(const void* AObject);
};

// Installs ASource (null removes it). It is read from then on, so it must outlive every
// logger: a source is a constant at namespace scope.
void SetCallStackSource(const TCallStackSource* ASource);
// The installed source, or null.
const TCallStackSource* GetCallStackSource();

} // namespace kclog
