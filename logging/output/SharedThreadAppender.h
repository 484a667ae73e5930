// The shared thread appender: one real appender (file, rolling file, database) written on
// behalf of the loggers of several threads, each of which holds a client appender that
// forwards here.
//
// Synchronous mode: the real appender is called on the logging thread; a mutex keeps calls
// from several threads from overlapping inside it.
// Asynchronous mode: the caller only queues the event's parts, in a queue of its own thread
// (no lock, no allocation, nothing written that another logging thread writes); one worker
// thread (TActualAppenderThread) rebuilds the events and writes them in the order the calls
// were made (a call that returned before another began is written first). The worker takes
// runs of up to a few thousand events and hands each to the real appender in one batch (a
// file appender writes it with one system call per 64 KiB). After a run it naps for a fraction
// of a millisecond and looks again; when the queue is still empty it sleeps on a condition
// variable, and only a caller that finds it asleep pays for waking it. It never spins. It
// survives an event that fails to be written (reported once to the diagnostics per failing
// streak, and counted), and at shutdown writes everything queued before it was told to stop.
//
// The queue has no bound unless one is set (SetQueueLimit): then at most that many events
// are held (queued or being written, counted on one counter under a lock), and a caller that finds the queue full either waits
// for room (Block), drops its event (DropNewest) or drops the oldest event still queued to
// make room for its own (DropOldest). Dropped events are counted and reported once per
// streak of drops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/event/LoggingEvent.h"
#include "logging/output/Appender.h"

namespace kclog {

// What a caller does when a bounded queue is full.
enum class TQueueFullPolicy {
    Block,      // waits until the worker has written enough to make room
    DropNewest, // drops the event it brings
    DropOldest, // drops the oldest event still queued and queues its own; when every held
                // event is being written already, drops its own
};
// "Block" / "DropNewest" / "DropOldest" (any letter case) to the policy; false for any other
// text.
bool TryQueueFullPolicyFromName(std::string_view AName, TQueueFullPolicy& APolicy);
std::string_view QueueFullPolicyName(TQueueFullPolicy APolicy);

// A crash does not take the queues with it. When the first worker starts, the library
// installs handlers for the signals of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT;
// each only while its disposition is still the default) on Linux, and an unhandled-exception
// filter plus a SIGABRT handler (abort) on Windows, each passing on to what was there
// before. The crashing thread then waits, up to this deadline, until every worker has
// written what had been queued when the crash came (a worker that is itself the crashing
// thread is not waited for), and the crash goes on as it would have. The default is 5
// seconds; zero, set before the first worker starts, installs nothing (set later, it makes
// the handlers pass straight on).
// Best effort: a crash inside the library's own queue, or a stack overflow (the handler
// needs stack), may leave the wait to the deadline or keep it from running.
void SetCrashFlushDeadline(std::chrono::milliseconds ADeadline);
std::chrono::milliseconds GetCrashFlushDeadline();

// The queues of one worker: one per thread that logs into it (TProducerQueue, defined with
// the worker).
struct TProducerQueue;

class TActualAppenderThread {
public:
    // A worker for AActualAppender (not owned; null raises EAssertionFailed
    // "AActualAppender non assegnato"), created suspended with empty queues.
    explicit TActualAppenderThread(TAppender* AActualAppender);
    // Stops the worker (Terminate), waits for it to end, then destroys what is still queued.
    ~TActualAppenderThread();
    TActualAppenderThread(const TActualAppenderThread&) = delete;
    TActualAppenderThread& operator=(const TActualAppenderThread&) = delete;

    // Starts the worker (once).
    void Start();
    // Bounds the queue to ALimit events (0: no bound, the default) with APolicy for a full
    // queue. Set before events are queued.
    void SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy);
    std::size_t GetQueueLimit() const { return FQueueLimit; }
    TQueueFullPolicy GetQueueFullPolicy() const { return FQueueFullPolicy; }
    // Queues the parts of AEvent (thread and time of the original kept); the caller keeps its
    // event. A null event raises EAssertionFailed "AEvent non assegnato". With a full bounded
    // queue the call waits for room or drops the event, as the policy says; the worker itself
    // never waits (an appender that logs into its own queue).
    //
    // Each calling thread has a queue of its own in this worker, found through a small cache
    // of the thread: without a bound, queuing a message takes no lock, allocates nothing
    // (unless the queue grows) and writes no memory that another logging thread writes. An
    // event with an exception, a call stack or a context is queued as a whole copy.
    void RequestLogging(const TLoggingEvent* AEvent);
    // Tells the worker to stop once the queue is empty, and returns at once.
    void Terminate();
    // Waits until the worker has ended (returns at once when it never started).
    void WaitFor();
    // The number of events waiting in the queues (not yet taken by the worker).
    int QueueCount() const;
    // The backlog: events accepted and not yet written (waiting, or being written now).
    std::size_t Backlog() const;
    // The queues of threads this worker has (in use or free): a queue whose thread has ended
    // is taken back once it is empty and serves a later thread (Linux; on Windows a later
    // thread with the same identifier).
    std::size_t ThreadQueueCount() const;
    // Events dropped because the bounded queue was full, and events that could not be
    // written, since the worker was created.
    std::uint64_t DroppedCount() const { return FDropped.load(std::memory_order_relaxed); }
    std::uint64_t FailedCount() const { return FFailed.load(std::memory_order_relaxed); }

private:
    // The worker loop.
    void Execute();
    // Writes every event queued before it started, each through the real appender.
    void Drain();
    // Drain that never raises.
    void DrainSafely() noexcept;
    // Reports a failed event to the diagnostics, once per streak. Never raises.
    void ReportFailure(std::exception_ptr AError) noexcept;
    // Reports the dropped events of a streak that has ended (or of the last one). Never raises.
    void ReportDropped(std::uint64_t ACount) noexcept;
    // Counts a dropped event into the totals and the current streak.
    void CountDropped() noexcept;

    // The calling thread's queue in this worker (made on the thread's first event).
    TProducerQueue* QueueOfThisThread();
    TProducerQueue* FindOrMakeQueue();
    // Bounded mode: takes room for one event (or drops it); false when it is dropped.
    bool TakeRoom();
    // Takes, in the order of their stamps, at most AMax events stamped before ABefore out of
    // the queues into FRun (their queues into FRunQueues); returns how many.
    std::size_t TakeRun(std::uint64_t ABefore, std::size_t AMax);
    // Whether a queue holds an event the worker has not taken yet.
    bool AnythingQueued() const;
    // Lets go of the queues of threads that have ended, once they are empty.
    void ReclaimEndedQueues();
    // A spare event for the worker to fill, or a new one.
    std::unique_ptr<TLoggingEvent> SpareEvent();
    // Events accepted and events settled (written, failed or dropped), summed over the
    // queues without a lock (the crash handler reads them).
    std::uint64_t AcceptedCount() const;
    std::uint64_t SettledCount() const;

    TAppender* FActualAppender;
    std::thread FThread;
    // The queues, a list that only grows while the worker lives (a queue whose thread ended
    // is reused by a later thread); read without a lock, added to under FQueuesLock.
    std::atomic<TProducerQueue*> FQueues{nullptr};
    std::mutex FQueuesLock;
    // This worker's number, never given to another worker of the process: a thread's cache
    // of queues is keyed by it, so it never finds a queue of a worker that has gone.
    std::uint64_t FSerial;
    // Wake-up signalling. The worker announces FSleeping before it looks at the queues a
    // last time; a caller that queued an event and then finds FSleeping set counts a request
    // and wakes it.
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::uint64_t FRequests = 0; // guarded by FWakeLock
    std::atomic<bool> FSleeping{false};
    std::atomic<bool> FTerminated{false}; // set under FWakeLock
    bool FFailing = false;                // worker thread only
    std::atomic<std::thread::id> FWorkerId{};
    std::size_t FQueueLimit = 0;
    TQueueFullPolicy FQueueFullPolicy = TQueueFullPolicy::Block;
    std::atomic<std::uint64_t> FDropped{0};
    std::atomic<std::uint64_t> FDropStreak{0}; // dropped since the last accepted event
    std::atomic<std::uint64_t> FFailed{0};
    // Bounded mode only (FQueueLimit != 0), under FBoundLock: events held (accepted, not yet
    // written), events queued and not yet taken by the worker, and how many of the oldest
    // queued ones DropOldest has given up (the worker skips them when it takes them).
    std::mutex FBoundLock;
    std::condition_variable FRoom;
    std::size_t FHeld = 0;
    std::size_t FQueuedBounded = 0;
    std::size_t FDropDebt = 0;
    std::size_t FWaitingForRoom = 0;
    bool FUnbounded = false; // the worker has gone: nobody waits for room any more
    bool FInTable = false;   // registered in the table of workers (crash and fork handlers)
    friend struct TWorkerTable;

    // The run being written, worker thread only: the events and the queue of each.
    TLoggingEventBatch FRun;
    std::vector<TProducerQueue*> FRunQueues;
    struct TRunHead {
        TProducerQueue* Queue;
        const char* At; // the queue's first record not taken yet
        std::uint64_t Stamp;
    };
    std::vector<TRunHead> FHeads; // scratch of TakeRun
    // Writes FRun through the real appender and settles its events.
    void WriteRun();
    // Events written come back here to carry later messages (worker thread only): at most
    // a run's worth (or the queue's limit, when smaller) are kept.
    static constexpr std::size_t MaxRun = 2048; // events handed to the real appender at once
    std::vector<std::unique_ptr<TLoggingEvent>> FSpare;

    // After fork() the child has none of the parent's threads. The child's copy of this
    // worker forgets what the parent had queued (the parent writes it), and the first event
    // queued in the child starts a new worker there. The worker holds FRunLock while it
    // writes a run, and fork() waits for it, so the child's real appender is never copied in
    // the middle of a write.
    void StartAgainAfterFork();
    void ForgetParentAfterFork() noexcept;
    std::timed_mutex FRunLock;
    bool FRunLockHeldForFork = false;            // the forking thread holds FRunLock
    std::atomic<unsigned> FProcessGeneration{0}; // the process generation the worker runs in
    bool FAbandonedByFork = false;               // a run was being written at the fork: nothing more here
    std::mutex FRestartLock;
};

class TSharedThreadAppender : public TAppender {
public:
    // Refused: raises EAssertionFailed "Questo costruttore non deve essere chiamato".
    TSharedThreadAppender();
    // Owns AActualAppender (null raises EAssertionFailed "AActualAppender non assegnato"). In
    // asynchronous mode starts the worker.
    TSharedThreadAppender(std::unique_ptr<TAppender> AActualAppender, bool AAsynchronousLogging);
    // Asynchronous mode: writes every event queued so far and stops the worker. Then destroys
    // the real appender (which writes its footer).
    ~TSharedThreadAppender() override;

    // Queues the event (asynchronous) or writes it through the real appender now, serialised
    // with other threads (synchronous).
    void Append(const TLoggingEvent& AEvent) override;
    bool RequiresLayout() const override;
    TAppenderDestinationInfo GetDestinationInfo() override;

    TAppender* GetActualAppender() const { return FActualAppender.get(); }
    bool GetAsynchronousLogging() const { return FAsynchronousLogging; }
    // Asynchronous mode: bounds the queue (see TActualAppenderThread::SetQueueLimit); set
    // before the first event. Ignored in synchronous mode.
    void SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy);
    // The bound of the queue (0: none, and always in synchronous mode) and its policy.
    std::size_t GetQueueLimit() const { return FLoggingThread ? FLoggingThread->GetQueueLimit() : 0; }
    TQueueFullPolicy GetQueueFullPolicy() const
    {
        return FLoggingThread ? FLoggingThread->GetQueueFullPolicy() : TQueueFullPolicy::Block;
    }
    // The backlog: events accepted and not yet written (always 0 in synchronous mode).
    std::size_t GetQueueCount() const;
    // Asynchronous mode: the queues of threads the worker has (see
    // TActualAppenderThread::ThreadQueueCount; 0 in synchronous mode).
    std::size_t GetThreadQueueCount() const { return FLoggingThread ? FLoggingThread->ThreadQueueCount() : 0; }
    // Asynchronous mode: events dropped by a full bounded queue (0 in synchronous mode).
    std::uint64_t GetDroppedCount() const;
    // Events that could not be written: those the worker could not write (asynchronous
    // mode), or those the real appender could not write (synchronous mode).
    std::uint64_t GetFailedCount() const override;

private:
    std::unique_ptr<TAppender> FActualAppender;
    bool FAsynchronousLogging = false;
    std::unique_ptr<TActualAppenderThread> FLoggingThread;
    std::mutex FSyncLock; // synchronous mode: one caller at a time inside the real appender
};

} // namespace kclog
