// The one start-up and shutdown sequence of the logging library's units.
#include "logging/core/LogLibraryUnits.h"

#include "logging/core/LogLevel.h"
#include "logging/core/LogLibrary.h"
#include "logging/core/LogLibraryFunctions.h"

void InitializeLogLibraryUnits() {
  InitializeLogLevelUnit();
  InitializeLogLibraryFunctionsUnit();
  InitializeLogLibraryUnit();  // the facade: exception tracking on
}

void FinalizeLogLibraryUnits() {
  FinalizeLogLibraryUnit();  // the facade: exception tracking off
  FinalizeLogLibraryFunctionsUnit();
  FinalizeLogLevelUnit();
}
