// The shared thread appender and its worker thread.
#include "logging/output/SharedThreadAppender.h"

#include "logging/event/LogLog.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <new>
#include <vector>

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace kclog {

// ---------------------------------------------------------------------------------------
// The table of running workers, for the two endings a worker does not see coming.
//
// A crash: the handler waits, within the deadline, for every worker to write what was
// queued when the crash came. It runs on the crashing thread, at any point of its work, so
// it uses nothing but atomics, the monotonic clock and short sleeps: no lock, no allocation.
//
// A fork (Linux): the child gets a copy of every worker without its thread. The fork waits
// for each worker to finish the run it is writing, and the child's copies then start again
// on their first event (StartAgainAfterFork).

struct TWorkerTable {
    static constexpr std::size_t Slots = 256; // workers beyond these are not covered
    static inline std::atomic<TActualAppenderThread*> Workers[Slots]{};
    static inline std::atomic<std::int64_t> DeadlineMs{5000};
    static inline std::atomic<int> Waiting{0}; // handlers between looking at a worker and done
    // Registering and leaving, and a fork from its start to its end in both processes.
    static inline std::mutex Lock;
    // Counts the forks this process descends from: a worker of an older generation has no
    // thread.
    static inline std::atomic<unsigned> ProcessGeneration{0};

    static std::int64_t NowMs() noexcept
    {
#ifdef _WIN32
        return static_cast<std::int64_t>(GetTickCount64());
#else
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
    }
    static void SleepMs(unsigned AMs) noexcept
    {
#ifdef _WIN32
        Sleep(AMs);
#else
        timespec pause{0, static_cast<long>(AMs) * 1000000L};
        nanosleep(&pause, nullptr);
#endif
    }

    static void Register(TActualAppenderThread* AWorker) noexcept
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& slot : Workers) {
            TActualAppenderThread* empty = nullptr;
            if (slot.compare_exchange_strong(empty, AWorker)) {
                AWorker->FInTable = true;
                return;
            }
        }
    }
    static void Unregister(TActualAppenderThread* AWorker) noexcept
    {
        if (!AWorker->FInTable)
            return;
        {
            std::lock_guard<std::mutex> guard(Lock);
            for (auto& slot : Workers) {
                TActualAppenderThread* self = AWorker;
                if (slot.compare_exchange_strong(self, nullptr))
                    break;
            }
        }
        // A crash handler may have taken this worker before it left its slot: it is not
        // destroyed under the handler (which ends within the deadline).
        while (Waiting.load() != 0)
            SleepMs(1);
    }
    static void WaitForWorkers() noexcept
    {
        const std::int64_t deadline = DeadlineMs.load();
        if (deadline <= 0)
            return;
        Waiting.fetch_add(1);
        const std::int64_t end = NowMs() + deadline;
        const auto self = std::this_thread::get_id();
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker == nullptr || worker->FWorkerId.load() == self)
                continue;
            const std::uint64_t accepted = worker->FAccepted.load();
            while (worker->FSettled.load() < accepted && NowMs() < end)
                SleepMs(1);
        }
        Waiting.fetch_sub(1);
    }
    static void Install() noexcept;

#ifndef _WIN32
    // pthread_atfork's three handlers.
    static void BeforeFork() noexcept
    {
        Lock.lock();
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            // A run that is not written within two seconds (a database that hangs) is not
            // waited for longer: that worker then does nothing in the child.
            if (worker != nullptr)
                worker->FRunLockHeldForFork = worker->FRunLock.try_lock_for(std::chrono::seconds(2));
        }
    }
    static void AfterForkInParent() noexcept
    {
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker != nullptr && worker->FRunLockHeldForFork) {
                worker->FRunLockHeldForFork = false;
                worker->FRunLock.unlock();
            }
        }
        Lock.unlock();
    }
    static void AfterForkInChild() noexcept
    {
        ProcessGeneration.fetch_add(1);
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker != nullptr)
                worker->ForgetParentAfterFork();
        }
        Lock.unlock();
    }
#endif
};

namespace {

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER GPreviousFilter = nullptr;
void (*GPreviousAbort)(int) = SIG_DFL;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* AInfo)
{
    TWorkerTable::WaitForWorkers();
    return GPreviousFilter ? GPreviousFilter(AInfo) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int ASignal)
{
    TWorkerTable::WaitForWorkers();
    // The runtime reset the handler before calling it; abort ends the process on return.
    if (GPreviousAbort != SIG_DFL && GPreviousAbort != SIG_IGN && GPreviousAbort != SIG_ERR)
        GPreviousAbort(ASignal);
}
#else
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction GPrevious[NSIG];

void OnCrashSignal(int ASignal, siginfo_t* AInfo, void*)
{
    TWorkerTable::WaitForWorkers();
    // Passed on to what was there before. A fault of the processor (a code above zero)
    // comes again when the faulting instruction runs again on return, with its own details;
    // a signal sent (raise, kill, abort) is sent again, and arrives once this handler returns.
    sigaction(ASignal, &GPrevious[ASignal], nullptr);
    if (AInfo == nullptr || AInfo->si_code <= 0)
        raise(ASignal);
}
#endif

} // namespace

void TWorkerTable::Install() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] {
#ifndef _WIN32
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
#endif
        if (DeadlineMs.load() <= 0)
            return;
#ifdef _WIN32
        GPreviousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
        GPreviousAbort = std::signal(SIGABRT, OnAbort);
#else
        for (int signal : CrashSignals) {
            struct sigaction previous {};
            if (sigaction(signal, nullptr, &previous) != 0)
                continue;
            // A signal the program ignores stays ignored.
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
                continue;
            GPrevious[signal] = previous;
            struct sigaction crash {};
            crash.sa_sigaction = OnCrashSignal;
            crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&crash.sa_mask);
            sigaction(signal, &crash, nullptr);
        }
#endif
    });
}

void SetCrashFlushDeadline(std::chrono::milliseconds ADeadline)
{
    TWorkerTable::DeadlineMs.store(ADeadline.count() > 0 ? ADeadline.count() : 0);
}

std::chrono::milliseconds GetCrashFlushDeadline()
{
    return std::chrono::milliseconds(TWorkerTable::DeadlineMs.load());
}

// ---------------------------------------------------------------------------------------
// TActualAppenderThread

namespace {
// How long the worker waits, after writing a run, before it looks at the queue again and,
// when it is empty, goes to sleep until woken.
constexpr std::chrono::microseconds NapTime(200);
} // namespace

bool TryQueueFullPolicyFromName(std::string_view AName, TQueueFullPolicy& APolicy)
{
    if (SameText(AName, "Block")) {
        APolicy = TQueueFullPolicy::Block;
        return true;
    }
    if (SameText(AName, "DropNewest")) {
        APolicy = TQueueFullPolicy::DropNewest;
        return true;
    }
    if (SameText(AName, "DropOldest")) {
        APolicy = TQueueFullPolicy::DropOldest;
        return true;
    }
    return false;
}

std::string_view QueueFullPolicyName(TQueueFullPolicy APolicy)
{
    switch (APolicy) {
    case TQueueFullPolicy::DropNewest: return "DropNewest";
    case TQueueFullPolicy::DropOldest: return "DropOldest";
    default: return "Block";
    }
}

TActualAppenderThread::TActualAppenderThread(TAppender* AActualAppender)
    : FActualAppender(AActualAppender)
{
    Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
    FEventList = std::make_unique<TLoggingEventThreadsafeList>();
}

TActualAppenderThread::~TActualAppenderThread()
{
    TWorkerTable::Unregister(this);
    Terminate();
    WaitFor();
    // Nobody makes room any more: a caller still waiting goes ahead, and its event is
    // destroyed with the queue.
    FEventList->StopBounding();
    ReportDropped(FDropStreak.exchange(0));
    FEventList->Clear();
}

void TActualAppenderThread::SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy)
{
    FQueueLimit = ALimit;
    FQueueFullPolicy = APolicy;
}

void TActualAppenderThread::Start()
{
    if (FThread.joinable())
        return;
    TWorkerTable::Install();
    TWorkerTable::Register(this);
    FProcessGeneration.store(TWorkerTable::ProcessGeneration.load());
    FThread = std::thread([this] { Execute(); });
}

void TActualAppenderThread::ForgetParentAfterFork() noexcept
{
    // Only the forking thread exists here. Whatever a thread of the parent held is held for
    // good in this copy, so every lock and the queue are made anew and the old ones let go
    // of without being destroyed; the parent writes what its queue held.
    FAbandonedByFork = !FRunLockHeldForFork;
    if (FRunLockHeldForFork) {
        FRunLockHeldForFork = false;
        FRunLock.unlock();
    }
    new (&FThread) std::thread();
    new (&FWakeLock) std::mutex();
    new (&FWake) std::condition_variable();
    new (&FSpareLock) std::mutex();
    new (&FSpare) std::vector<std::unique_ptr<TLoggingEvent>>();
    new (&FRestartLock) std::mutex();
    try {
        (void)FEventList.release();
        FEventList = std::make_unique<TLoggingEventThreadsafeList>();
    } catch (...) {
        FAbandonedByFork = true; // no memory for a queue: nothing is queued in this process
    }
    FRequests = 0;
    FSleeping.store(false);
    FWorkerId.store(std::thread::id());
    FAccepted.store(0);
    FSettled.store(0);
    FDropStreak.store(0);
}

void TActualAppenderThread::StartAgainAfterFork()
{
    std::lock_guard<std::mutex> lock(FRestartLock);
    const unsigned generation = TWorkerTable::ProcessGeneration.load();
    if (FProcessGeneration.load() == generation)
        return;
    if (!FAbandonedByFork && !FTerminated.load())
        FThread = std::thread([this] { Execute(); });
    FProcessGeneration.store(generation);
}

void TActualAppenderThread::RequestLogging(const TLoggingEvent* AEvent)
{
    Assert(AEvent != nullptr, "AEvent non assegnato");
    // The first event in a forked child starts the child's own worker.
    if (FProcessGeneration.load(std::memory_order_relaxed) !=
        TWorkerTable::ProcessGeneration.load(std::memory_order_relaxed))
        StartAgainAfterFork();
    if (FAbandonedByFork) {
        CountDropped();
        return;
    }
    // The queue's lock and the wake-up lock are taken one after the other, never together.
    if (FQueueLimit == 0) {
        FEventList->Add(CopyOf(*AEvent));
        FAccepted.fetch_add(1, std::memory_order_relaxed);
    } else {
        auto copy = CopyOf(*AEvent);
        // The worker never waits for itself: an event it logs into its own queue goes in.
        const bool worker = std::this_thread::get_id() == FWorkerId.load(std::memory_order_relaxed);
        const std::size_t limit = worker ? 0 : FQueueLimit;
        bool added;
        bool displaced = false; // DropOldest: a queued event made room for this one
        if (FQueueFullPolicy == TQueueFullPolicy::DropOldest) {
            std::unique_ptr<TLoggingEvent> oldest;
            added = FEventList->AddDisplacingOldest(copy, limit, oldest);
            if (oldest) {
                displaced = true;
                FSettled.fetch_add(1, std::memory_order_relaxed);
                CountDropped();
                RecycleOne(std::move(oldest));
            }
        } else {
            added = FEventList->AddWithin(copy, limit, FQueueFullPolicy == TQueueFullPolicy::Block);
        }
        if (!added) {
            CountDropped();
            return; // nothing new to write: no need to wake the worker
        }
        FAccepted.fetch_add(1, std::memory_order_relaxed);
        // The first event accepted without a drop ends the streak of drops, reported once.
        if (!displaced && FDropStreak.load(std::memory_order_relaxed) != 0)
            ReportDropped(FDropStreak.exchange(0));
    }
    // The worker sets FSleeping before its last look at the queue, under the queue's lock;
    // this look comes after the Add above in that lock's order, or this load sees the flag.
    if (!FSleeping.load())
        return;
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        ++FRequests;
    }
    FWake.notify_one();
}

std::unique_ptr<TLoggingEvent> TActualAppenderThread::CopyOf(const TLoggingEvent& AEvent)
{
    std::unique_ptr<TLoggingEvent> spare;
    {
        std::lock_guard<std::mutex> lock(FSpareLock);
        if (!FSpare.empty()) {
            spare = std::move(FSpare.back());
            FSpare.pop_back();
        }
    }
    if (!spare)
        return std::make_unique<TLoggingEvent>(AEvent);
    spare->AssignFrom(AEvent);
    return spare;
}

void TActualAppenderThread::Recycle(TLoggingEventBatch& ABatch) noexcept
{
    const std::size_t limit = FQueueLimit != 0 ? FQueueLimit : SpareWithoutLimit;
    try {
        std::lock_guard<std::mutex> lock(FSpareLock);
        if (FSpare.capacity() < limit)
            FSpare.reserve(limit);
        for (auto& event : ABatch) {
            if (FSpare.size() >= limit)
                break;
            if (event && !event->IsOversized())
                FSpare.push_back(std::move(event));
        }
    } catch (...) {
        // No room for the spare list: the events are simply destroyed.
    }
    ABatch.clear();
}

void TActualAppenderThread::RecycleOne(std::unique_ptr<TLoggingEvent> AEvent) noexcept
{
    const std::size_t limit = FQueueLimit != 0 ? FQueueLimit : SpareWithoutLimit;
    if (!AEvent || AEvent->IsOversized())
        return;
    try {
        std::lock_guard<std::mutex> lock(FSpareLock);
        if (FSpare.size() < limit)
            FSpare.push_back(std::move(AEvent));
    } catch (...) {
        // No room for the spare list: the event is simply destroyed.
    }
}

void TActualAppenderThread::CountDropped() noexcept
{
    FDropped.fetch_add(1, std::memory_order_relaxed);
    FDropStreak.fetch_add(1, std::memory_order_relaxed);
}

void TActualAppenderThread::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        FTerminated.store(true);
    }
    FWake.notify_one();
}

void TActualAppenderThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TActualAppenderThread::ReportFailure(std::exception_ptr AError) noexcept
{
    if (FFailing)
        return;
    FFailing = true;
    // The report itself may fail (no memory left for its text): the worker goes on anyway.
    try {
        try {
            std::rethrow_exception(AError);
        } catch (const std::exception& e) {
            TLogLog::Error("TActualAppenderThread#Execute: Error writing an event: " + ExceptionClassName(e) + ": " +
                ExceptionMessage(e));
        }
    } catch (...) {
        try {
            TLogLog::Error("TActualAppenderThread#Execute: Error writing an event");
        } catch (...) {
        }
    }
}

void TActualAppenderThread::ReportDropped(std::uint64_t ACount) noexcept
{
    if (ACount == 0)
        return;
    try {
        TLogLog::Warn("TActualAppenderThread#RequestLogging: queue of '" + FActualAppender->GetName() +
            "' full (QueueLimit=" + std::to_string(FQueueLimit) + "): " + std::to_string(ACount) + " events dropped");
    } catch (...) {
    }
}

void TActualAppenderThread::Drain()
{
    // A failed event is lost, the worker goes on; one report per streak of failing events. A
    // streak ends with an event that was written: a gap between failed indexes, or written
    // events after the last failure of a batch.
    std::ptrdiff_t lastFailed = -1;
    const TEventFailure onFailure = [this, &lastFailed](std::size_t AIndex, std::exception_ptr AError) noexcept {
        if (static_cast<std::ptrdiff_t>(AIndex) != lastFailed + 1)
            FFailing = false;
        lastFailed = static_cast<std::ptrdiff_t>(AIndex);
        FFailed.fetch_add(1, std::memory_order_relaxed);
        ReportFailure(AError);
    };
    TLoggingEventBatch batch;
    while (FEventList->ExtractAll(batch) > 0) {
        const std::size_t count = batch.size();
        lastFailed = -1;
        // A fork waits until the run is written (see BeforeFork).
        std::unique_lock<std::timed_mutex> run(FRunLock);
        try {
            FActualAppender->AppendBatch(batch, onFailure);
        } catch (...) {
            // An appender that broke off the run: what it wrote stays, the rest counts as failed.
            const std::size_t first = static_cast<std::size_t>(lastFailed + 1);
            FFailed.fetch_add(count - first, std::memory_order_relaxed);
            ReportFailure(std::current_exception());
            lastFailed = static_cast<std::ptrdiff_t>(count) - 1;
        }
        if (lastFailed != static_cast<std::ptrdiff_t>(count) - 1)
            FFailing = false;
        run.unlock();
        FSettled.fetch_add(count, std::memory_order_relaxed);
        // Given back before the room is: a caller woken by Release finds a spare event.
        Recycle(batch);
        FEventList->Release(count);
    }
}

void TActualAppenderThread::DrainSafely() noexcept
{
    // Only taking a run out of the queue can still raise here (no memory for it); the events
    // stay queued for the next round, and the worker lives on.
    try {
        Drain();
    } catch (...) {
        ReportFailure(std::current_exception());
    }
}

void TActualAppenderThread::Execute()
{
#ifdef _WIN32
    // A real appender that works through COM (a database reached through ADO) needs an
    // apartment on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#else
    pthread_setname_np(pthread_self(), "TActualAppender"); // 15 characters at most
#endif
    FWorkerId.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::uint64_t seen = 0;
    for (;;) {
        DrainSafely();
        if (FTerminated.load())
            break;
        // While threads log steadily the queue refills within microseconds. The worker first
        // naps briefly, unannounced (nobody wakes it but a stop request), and looks again: the
        // logging threads seldom pay for a wake-up, the worker writes bigger runs, and an event
        // waits at most one nap longer than it would have.
        {
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait_for(lock, NapTime, [&] { return FTerminated.load(); });
        }
        if (FEventList->Count() > 0)
            continue;
        // Announce the sleep, then look at the queue once more: an event queued before this
        // look is seen here, one queued after it finds FSleeping set and wakes the worker.
        FSleeping.store(true);
        if (FEventList->Count() == 0) {
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait(lock, [&] { return FTerminated.load() || FRequests != seen; });
            seen = FRequests;
        }
        FSleeping.store(false);
    }
    // Everything queued before the stop request is written: the stop is only seen after a
    // drain, and an event racing with it is written here rather than dropped.
    DrainSafely();
#ifdef _WIN32
    if (SUCCEEDED(com))
        CoUninitialize();
#endif
}

// ---------------------------------------------------------------------------------------
// TSharedThreadAppender

TSharedThreadAppender::TSharedThreadAppender()
    : TAppender("TSharedThreadAppender")
{
    throw EAssertionFailed("Questo costruttore non deve essere chiamato");
}

TSharedThreadAppender::TSharedThreadAppender(std::unique_ptr<TAppender> AActualAppender, bool AAsynchronousLogging)
    : TAppender("TSharedThreadAppender")
{
    Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
    FActualAppender = std::move(AActualAppender);
    FAsynchronousLogging = AAsynchronousLogging;
    if (FAsynchronousLogging) {
        FLoggingThread = std::make_unique<TActualAppenderThread>(FActualAppender.get());
        FLoggingThread->Start();
    }
}

TSharedThreadAppender::~TSharedThreadAppender()
{
    // The worker writes what is queued and ends before the real appender, and with it the
    // footer, goes away.
    FLoggingThread.reset();
    FActualAppender.reset();
}

void TSharedThreadAppender::SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy)
{
    if (FLoggingThread)
        FLoggingThread->SetQueueLimit(ALimit, APolicy);
}

std::size_t TSharedThreadAppender::GetQueueCount() const
{
    return FLoggingThread ? FLoggingThread->Backlog() : 0;
}
std::uint64_t TSharedThreadAppender::GetDroppedCount() const
{
    return FLoggingThread ? FLoggingThread->DroppedCount() : 0;
}
std::uint64_t TSharedThreadAppender::GetFailedCount() const
{
    return FLoggingThread ? FLoggingThread->FailedCount() : FActualAppender->GetFailedCount();
}

void TSharedThreadAppender::Append(const TLoggingEvent& AEvent)
{
    if (FAsynchronousLogging) {
        FLoggingThread->RequestLogging(&AEvent);
        return;
    }
    std::lock_guard<std::mutex> lock(FSyncLock);
    FActualAppender->Append(AEvent);
}

bool TSharedThreadAppender::RequiresLayout() const
{
    return FActualAppender->RequiresLayout();
}

TAppenderDestinationInfo TSharedThreadAppender::GetDestinationInfo()
{
    return FActualAppender->GetDestinationInfo();
}

} // namespace kclog
