// Start-up and shutdown of the logging library's units, in one explicit order; nothing in
// the library relies on the order of static initialisation or destruction.
//
// Start-up order (shutdown runs in reverse):
//   1. LogLevel             - creates the nine shared levels
//   2. LogLibraryFunctions  - the work directory (nothing to do; shutdown empties it)
//   3. LogLibrary           - the facade: switches exception tracking on; at shutdown it
//                             first frees what the application left configured (as
//                             TLogLibrary::FreeAll: loggers, then shared appenders, whose
//                             workers write their queues out, then the diagnostics file),
//                             then switches exception tracking off
//
// The application (or the facade on its behalf) calls InitializeLogLibraryUnits once before
// it uses the library and FinalizeLogLibraryUnits once at the very end. Both are idempotent.
// The first start-up (or configuration) also registers FinalizeLogLibraryUnits to run when
// the process exits normally (std::exit, or a return from main), so a program that ends
// without calling it, or without FreeAll, still has every queued line written, in this
// order, before any static object goes away. Threads that log must have been joined by then.
#pragma once

namespace kclog {

void InitializeLogLibraryUnits();
void FinalizeLogLibraryUnits();
// Registers FinalizeLogLibraryUnits to run at normal process exit (once; later calls do
// nothing).
void RegisterLogLibraryExitHook();

} // namespace kclog
