// The exec thread of the database appender's batch path.
#include "logging/database/DBLogInserterExecThread.h"

#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"
#include "base/Format.h"

#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace kclog {

namespace {

// Process-wide counts of batches inside Run, shared by every exec thread and read by Running and
// PeakRunning.
std::atomic<int> gRunning{0};
std::atomic<int> gPeakRunning{0};

std::thread StartStdThread(std::function<void()> ABody)
{
    return std::thread(std::move(ABody));
}
// Atomic so that SetThreadStarter may swap the starter while other threads are starting batches; a
// null starter puts std::thread back.
std::atomic<TDBLogInserterExecThread::TThreadStarter> gStarter{&StartStdThread};

} // namespace

int TDBLogInserterExecThread::Running()
{
    return gRunning.load();
}
int TDBLogInserterExecThread::PeakRunning()
{
    return gPeakRunning.load();
}
void TDBLogInserterExecThread::ResetPeakRunning()
{
    // The peak restarts from the current count rather than 0, so batches already running still
    // count toward the next peak.
    gPeakRunning.store(gRunning.load());
}
void TDBLogInserterExecThread::SetThreadStarter(TThreadStarter AStarter)
{
    gStarter.store(AStarter ? AStarter : &StartStdThread);
}

TDBLogInserterExecThread::TDBLogInserterExecThread(bool ACreateSuspended)
{
    if (!ACreateSuspended)
        Start();
}

// Waits first because the thread's body uses this object's inserter and event list, which are
// destroyed after it.
TDBLogInserterExecThread::~TDBLogInserterExecThread()
{
    WaitFor();
}

void TDBLogInserterExecThread::SetOriginalDBLogInserter(const TDbLogInserter* AInserter)
{
    Assert(FDBLogInserter == nullptr, "FDBLogInserter already assigned");
    FDBLogInserter = CopyInserter(AInserter);
}

std::unique_ptr<TDbLogInserter> TDBLogInserterExecThread::CopyInserter(const TDbLogInserter* AInserter)
{
    const std::string className = AInserter ? AInserter->ClassName() : std::string("nil");
    // Only TADOLogInserter can be copied; the class is checked by name before the static_cast, and
    // a null inserter is named "nil" in the exception.
    if (AInserter && className == "TADOLogInserter") {
        const auto& original = static_cast<const TADOLogInserter&>(*AInserter);
        auto own = std::make_unique<TADOLogInserter>(original.GetConnectionString());
        own->ShareSettingsOf(original);
        return own;
    }
    throw Exception(
        Format("TDBLogInserterExecThread.SetOriginalDBLogInserter: unhandled type of DBLogInserter %s", {className}));
}

std::thread TDBLogInserterExecThread::StartThread(std::function<void()> ABody)
{
    return gStarter.load()(std::move(ABody));
}

void TDBLogInserterExecThread::GetEventInCharge(const TLoggingEvent& AEvent)
{
    // The event is copied, so the caller's event need not outlive the batch.
    FEventList.Add(std::make_unique<TLoggingEvent>(AEvent));
}

void TDBLogInserterExecThread::Start()
{
    // FStarted lets Start act once, so a second call neither starts a second thread nor writes the
    // batch again.
    if (FStarted)
        return;
    FStarted = true;
    try {
        FThread = gStarter.load()([this] { Run(true); });
    } catch (const std::system_error&) {
        // Run then executes on the calling thread with AOwnThread false, so the caller is not
        // renamed and FThread stays unjoinable, which makes WaitFor return at once.
        Run(false); // no thread to be had: the batch is not dropped but written here
    }
}

void TDBLogInserterExecThread::WaitFor()
{
    // Joining is skipped on the exec thread itself (from the OnFinished callback, say), since a
    // thread cannot join itself.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

// Nothing escapes the thread: an error that Execute raises becomes a diagnostic.
void TDBLogInserterExecThread::Run(bool AOwnThread)
{
#if defined(__linux__)
    if (AOwnThread)
        pthread_setname_np(pthread_self(), "TDBLogInserterE"); // the system keeps 15 characters
#else
    (void)AOwnThread;
#endif
    const int running = ++gRunning;
    // Raises the peak by compare-and-swap until it is at least this count; a failed exchange
    // reloads peak, so two threads reaching 3 and 4 leave 4 whichever writes last.
    for (int peak = gPeakRunning.load(); running > peak && !gPeakRunning.compare_exchange_weak(peak, running);) { }
    try {
        Execute();
    } catch (const std::exception& e) {
        TLogLog::Error("TDBLogInserterExecThread.Execute: " + ExceptionMessage(e));
    }
    // The count drops and FFinished is set before the callback runs, so OnFinished already sees
    // Finished() as true.
    --gRunning;
    FFinished.store(true);
    if (FOnFinished)
        FOnFinished();
}

void TDBLogInserterExecThread::Execute()
{
    Assert(FDBLogInserter != nullptr, "FDBLogInserter not assigned");
    try {
        // While a failing streak goes on, its start has said what there is to say.
        if (!FDBLogInserter->BulkInsert(FEventList) && FDBLogInserter->LastFailureReported())
            TLogLog::Error("TDBLogInserterExecThread.Execute: asynchronous insert failed");
    } catch (...) {
        // The list is cleared whether the insert succeeded, failed or threw, so the copied events
        // never outlive the batch.
        FEventList.Clear();
        throw;
    }
    FEventList.Clear();
}

} // namespace kclog
