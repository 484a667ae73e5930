// The one start-up and shutdown sequence of the logging library's units.
#include "logging/api/LogLibraryUnits.h"

#include <cstdlib>

#include "logging/event/LogLevel.h"
#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"

namespace kclog {

namespace {
void FinalizeAtExit()
{
    FinalizeLogLibraryUnits();
}
} // namespace

void RegisterLogLibraryExitHook()
{
    // Registered once, from the first start-up or configuration, which runs inside main: the
    // hook then runs before the destructors of every static object built before main, the
    // library's own registries included, so they are empty when those destructors run.
    static const bool registered = std::atexit(FinalizeAtExit) == 0;
    (void)registered;
}

void InitializeLogLibraryUnits()
{
    RegisterLogLibraryExitHook();
    InitializeLogLevelUnit();
    InitializeLogLibraryFunctionsUnit();
    InitializeLogLibraryUnit(); // the facade: exception tracking on
}

void FinalizeLogLibraryUnits()
{
    FinalizeLogLibraryUnit(); // the facade: loggers and shared appenders freed, exception tracking off
    FinalizeLogLibraryFunctionsUnit();
    FinalizeLogLevelUnit();
}

} // namespace kclog
