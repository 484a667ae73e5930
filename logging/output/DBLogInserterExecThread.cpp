// The exec thread of the database appender's batch path.
#include "logging/output/DBLogInserterExecThread.h"

#include "logging/core/TLogLogUnit.h"
#include "logging/output/TADOLogInserterUnit.h"

#if defined(__linux__)
#include <pthread.h>
#endif

TDBLogInserterExecThread::TDBLogInserterExecThread(bool ACreateSuspended) {
  // With ACreateSuspended false the worker starts at once; otherwise the caller must call Start
  // after SetOriginalDBLogInserter, because Execute asserts that an inserter is set.
  if (!ACreateSuspended) Start();
}

// Joining keeps FEventList and FDBLogInserter alive until Run has finished with them; WaitFor
// skips the join when called from the worker thread itself.
TDBLogInserterExecThread::~TDBLogInserterExecThread() { WaitFor(); }

void TDBLogInserterExecThread::SetOriginalDBLogInserter(const TDbLogInserter* AInserter) {
  Assert(FDBLogInserter == nullptr, "FDBLogInserter already assigned");
  const std::string className = AInserter ? AInserter->ClassName() : std::string("nil");
  // Only a TADOLogInserter is handled: the thread builds its own inserter from the original's
  // connection string instead of sharing the object; any other type, or a null one reported as
  // "nil", throws.
  if (AInserter && className == "TADOLogInserter") {
    const auto& original = static_cast<const TADOLogInserter&>(*AInserter);
    FDBLogInserter = std::make_unique<TADOLogInserter>(original.GetConnectionString());
    return;
  }
  throw Exception(Format("TDBLogInserterExecThread.SetOriginalDBLogInserter: unhandled type of DBLogInserter %s",
                         {className}));
}

void TDBLogInserterExecThread::GetEventInCharge(const TLoggingEvent& AEvent) {
  FEventList.Add(std::make_unique<TLoggingEvent>(AEvent));
}

void TDBLogInserterExecThread::Start() {
  // While a thread is still joinable a second Start does nothing, so Run cannot be started twice
  // at once.
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Run(); });
}

void TDBLogInserterExecThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

// Nothing escapes the thread: an error that Execute raises becomes a diagnostic.
void TDBLogInserterExecThread::Run() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "TDBLogInserterE");  // the system keeps 15 characters
#endif
  try {
    Execute();
  } catch (const std::exception& e) {
    TLogLog::Error("TDBLogInserterExecThread.Execute: " + ExceptionMessage(e));
  }
  FFinished.store(true);
}

void TDBLogInserterExecThread::Execute() {
  Assert(FDBLogInserter != nullptr, "FDBLogInserter not assigned");
  try {
    // A false result only writes a diagnostic; the list is cleared in every case, and on an
    // exception it is cleared before the rethrow reaches Run.
    if (!FDBLogInserter->BulkInsert(FEventList))
      TLogLog::Error("TDBLogInserterExecThread.Execute: asynchronous insert failed");
  } catch (...) {
    FEventList.Clear();
    throw;
  }
  FEventList.Clear();
}
