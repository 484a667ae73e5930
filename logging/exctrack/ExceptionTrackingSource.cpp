// Exception tracking as the loggers' source of call stacks: the package's
// ExceptionTracking part.
//
// The core only asks for a source (CallStackSource.h). This unit installs exception
// tracking as that source while the program starts; the part's archive is linked whole
// (logging/CMakeLists.txt), so the unit is in every program that asks for the part
// although nothing calls into it. Recording itself is switched on and off by the facade's
// unit start-up and shutdown, inside main.
#include "platform/exctrack/ExceptionTracking.h"
#include "logging/event/CallStackSource.h"

namespace kclog {

namespace {

constexpr TCallStackSource kExceptionTracking{
    exctrack::Start, exctrack::Stop, exctrack::StackOf, exctrack::StackOfException};

// Installing stores a pointer in storage that needs no construction, so it does not depend
// on the order in which the program's units are initialised.
[[maybe_unused]] const bool gInstalled = (SetCallStackSource(&kExceptionTracking), true);

} // namespace

} // namespace kclog
