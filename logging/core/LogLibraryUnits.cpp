// The one start-up and shutdown sequence of the logging library's units.
#include "logging/core/LogLibraryUnits.h"

#include "logging/core/LogLevel.h"
#include "logging/core/LogLibraryFunctions.h"

void InitializeLogLibraryUnits() {
  InitializeLogLevelUnit();
  InitializeLogLibraryFunctionsUnit();
}

void FinalizeLogLibraryUnits() {
  FinalizeLogLibraryFunctionsUnit();
  FinalizeLogLevelUnit();
}
