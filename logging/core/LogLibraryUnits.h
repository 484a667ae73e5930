// Start-up and shutdown of the logging library's units, in one explicit order; nothing in
// the library relies on the order of static initialisation.
//
// Start-up order (shutdown runs in reverse):
//   1. LogLevel             - creates the nine shared levels
//   2. LogLibraryFunctions  - the work directory (nothing to do; shutdown empties it)
//   3. LogLibrary           - the facade: switches exception tracking on (off at shutdown)
//
// The application (or the facade on its behalf) calls InitializeLogLibraryUnits once before
// it uses the library and FinalizeLogLibraryUnits once at the very end. Both are idempotent.
#pragma once

void InitializeLogLibraryUnits();
void FinalizeLogLibraryUnits();
