// The database appender.
#include "logging/database/DBAppender.h"

#include <system_error>

#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBLogInserterExecThread.h"
#include "logging/event/LogLog.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace kclog {

TDbAppender::TDbAppender()
    : TAppender("TDbAppender")
{
    // The back-off starts from the inserter's reconnect interval, read again on each call, or 1000
    // ms while there is no inserter.
    FCircuit.SetInitialBackoff([this] {
        // Read on the worker and the logging threads alike; the inserter changes only while
        // the worker is stopped.
        return FDBLogInserter ? FDBLogInserter->RetryInterval() : std::chrono::milliseconds(1000);
    });
    TLogLog::Debug("TDBAppender#Create");
}

TDbAppender::TDbAppender(std::unique_ptr<TDbLogInserter> ADBLogInserter)
    : TDbAppender()
{
    // The inserter is assigned directly, unlike in SetDbLogInserter: it does not get the
    // appender's clearing setting and no worker is started.
    FDBLogInserter = std::move(ADBLogInserter);
}

TDbAppender::~TDbAppender()
{
    // If Close throws, the appender is still marked closed and destruction goes on, so the worker
    // stops and the inserter is destroyed.
    if (!FClosed) {
        try {
            Close();
        } catch (const std::exception& e) {
            TLogLog::Error("TDBAppender#Destroy: " + ExceptionMessage(e));
            FClosed = true;
        }
    }
    // The worker uses this appender's members and its copy of the inserter, so it must end before
    // they are released.
    StopWorker();
    FDBLogInserter.reset();
    TLogLog::Debug("TDBAppender#Destroy");
}

void TDbAppender::SetDbLogInserter(std::unique_ptr<TDbLogInserter> ADBLogInserter)
{
    // The worker writes with a copy of the old inserter; stopping it first ensures that no thread
    // is writing when the inserter is replaced.
    StopWorker();
    FDBLogInserter = std::move(ADBLogInserter);
    if (FDBLogInserter)
        FDBLogInserter->SetClearLogWhen(FClearLogWhen);
    // Closing the circuit means the old inserter's back-off does not delay the new one.
    FCircuit.Succeeded();
    if (FOutbox && !FOutbox->Empty() && FDBLogInserter) {
        try {
            EnsureWorker();
        } catch (const std::exception& e) {
            TLogLog::Error("TDBAppender: the outbox cannot be written: " + ExceptionMessage(e));
        }
    }
}

void TDbAppender::SetOutboxFile(const std::string& AFileName)
{
    // The worker reads the outbox, so it is stopped before the outbox is replaced or removed.
    StopWorker();
    FOutbox.reset();
    if (AFileName.empty())
        return;
    FOutbox = std::make_unique<TDbOutbox>(AFileName, FOutboxMaxBytes);
    if (!FOutbox->Empty() && FDBLogInserter) {
        TLogLog::Info("TDBAppender: writing the rows an earlier run left in the outbox " + AFileName);
        try {
            EnsureWorker();
        } catch (const std::exception& e) {
            TLogLog::Error("TDBAppender: the outbox cannot be written: " + ExceptionMessage(e));
        }
    }
}

void TDbAppender::Append(const TLoggingEvent& AEvent)
{
    if (FClosed) {
        ReportError(ClosedAppenderMessage);
        return;
    }
    if (!FDBLogInserter)
        return;
    if (FDBLogInserter->Synchronous()) {
        std::lock_guard<std::mutex> sync(FSyncLock);
        // Written here only while nothing older waits in the outbox and the circuit lets it.
        if ((!FOutbox || FOutbox->Empty()) && FCircuit.MayTry()) {
            if (FDBLogInserter->SingleInsert(AEvent)) { // failures are already in the diagnostics
                FCircuit.Succeeded();
                return;
            }
            FCircuit.Failed();
            // true: the inserter has already counted this event as lost, so Keep takes it back off
            // the count if the outbox holds it.
            Keep({TDbLogRow::Of(AEvent)}, true);
        } else {
            // false: the inserter never saw this event, so it is counted as lost only when the
            // outbox cannot hold it.
            Keep({TDbLogRow::Of(AEvent)}, false);
        }
        if (FOutbox && !FOutbox->Empty()) {
            try {
                EnsureWorker(); // it writes the outbox once the back-off has run out
            } catch (const std::exception& e) {
                TLogLog::Error("TDBAppender: the outbox cannot be written: " + ExceptionMessage(e));
            }
            // The notification wakes a waiting worker, which then checks the circuit and the
            // outbox again.
            FWake.notify_one();
        }
        return;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(TDbLogRow::Of(AEvent));
        // With BatchSize 20, the 20th queued event triggers the flush on this logging thread.
        full = FQueue.size() >= static_cast<std::size_t>(BatchSize);
    }
    if (full)
        FlushEventsQueue();
}

void TDbAppender::FlushEventsQueue()
{
    TDbLogRows batch;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The swap takes the whole queue in one step under the lock and leaves it empty for the
        // logging threads.
        batch.swap(FQueue);
    }
    if (batch.empty() || !FDBLogInserter) // without an inserter nothing can write these
        return;
    // An inserter that cannot be copied for the worker raises here; the batch is dropped, which
    // keeps the queue from growing without end.
    if (!EnsureWorker()) { // no thread to be had: the batch is not dropped but written here
        // EnsureWorker copied FWorkerInserter before the thread failed to start, so it can write
        // here; FSyncLock keeps this write apart from the synchronous path.
        std::lock_guard<std::mutex> sync(FSyncLock);
        Work(batch, *FWorkerInserter);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // For example, with 99,990 rows pending, a batch of 20 is refused and counted as lost
        // instead of being queued.
        if (FPendingRows + batch.size() <= MaxPendingRows) {
            FPendingRows += batch.size();
            FPending.push_back(std::move(batch));
            batch.clear();
        }
    }
    if (!batch.empty()) // the worker is far behind: these are dropped and counted
        FDBLogInserter->AdjustLost(static_cast<std::int64_t>(batch.size()));
    FWake.notify_one();
}

void TDbAppender::CheckWhetherClearOlderLogs()
{
    if (FClearLogWhen == clOnRequest && FDBLogInserter) {
        std::lock_guard<std::mutex> sync(FSyncLock);
        FDBLogInserter->ClearAllLogs();
    }
}

void TDbAppender::Close()
{
    if (FClosed)
        return;
    try {
        FlushEventsQueue();
    } catch (...) {
        FClosed = true;
        throw;
    }
    FClosed = true;
}

TAppenderDestinationInfo TDbAppender::GetDestinationInfo()
{
    if (FDBLogInserter && FDBLogInserter->ClassName() == "TADOLogInserter") {
        return {dtDBAdo, static_cast<const TADOLogInserter&>(*FDBLogInserter).GetConnectionString()};
    }
    throw Exception("Caso non contemplato");
}

int TDbAppender::QueuedEventCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FQueue.size());
}

void TDbAppender::WaitForExecThreads()
{
    std::unique_lock<std::mutex> lock(FLock);
    // This returns when the worker is not running, or when it has no pending batch and is not
    // writing one; events still in FQueue are not waited for.
    FIdle.wait(lock, [this] { return !FWorkerRunning || (FPending.empty() && !FWorkerBusy); });
}

// ---- the worker ----------------------------------------------------------------------

bool TDbAppender::EnsureWorker()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FWorkerRunning)
        return true;
    // A thread that ended but was never joined must be joined before FWorker is assigned again,
    // because assigning to a joinable std::thread terminates the program.
    if (FWorker.joinable())
        FWorker.join(); // a worker that ended while stopping
    if (!FWorkerInserter) {
        try {
            // The inserter is copied once per worker; StopWorker resets the copy, so the next
            // worker copies the inserter current at that time.
            FWorkerInserter = TDBLogInserterExecThread::CopyInserter(FDBLogInserter.get());
        } catch (...) {
            // The queue is emptied so that events do not pile up behind an inserter that cannot be
            // copied; the exception still reaches the caller.
            FQueue.clear();
            throw;
        }
    }
    FStopping = false;
    try {
        FWorker = TDBLogInserterExecThread::StartThread([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // Lack of a thread is reported as std::system_error, and the caller then writes on its own
        // thread.
        return false;
    }
    FWorkerRunning = true;
    return true;
}

bool TDbAppender::DrainOver() const
{
    // The deadline is kept as steady_clock ticks so that it fits in an atomic; it is looked at
    // only while stopping.
    return FStopping.load() && std::chrono::steady_clock::now().time_since_epoch().count() >= FDrainDeadline.load();
}

void TDbAppender::WorkerLoop()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "TDBAppender"); // the system keeps 15 characters
#endif
    // The inserter is held by reference; StopWorker resets FWorkerInserter only after it has
    // joined this thread.
    TDbLogInserter& inserter = *FWorkerInserter;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        const bool outboxWaiting = FOutbox && !FOutbox->Empty();
        const bool mayTry = FCircuit.MayTry();
        // While stopping, the loop ends at the deadline, or when nothing is pending and the outbox
        // is empty or the circuit forbids a try; it does not wait out a back-off.
        if (FStopping && (DrainOver() || (FPending.empty() && (!outboxWaiting || !mayTry))))
            break;
        // All pending batches are merged into one write, so a worker that fell behind writes them
        // in one call, in order.
        if (!FPending.empty() || (outboxWaiting && mayTry)) {
            TDbLogRows rows;
            for (auto& batch : FPending)
                rows.insert(rows.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            FPending.clear();
            FPendingRows = 0;
            FWorkerBusy = true;
            // FLock is released during the write so that logging threads can keep handing over
            // batches.
            lock.unlock();
            Work(rows, inserter);
            lock.lock();
            FWorkerBusy = false;
            FIdle.notify_all();
            continue;
        }
        FIdle.notify_all();
        // While outbox rows wait, the worker wakes at the circuit's retry time; otherwise it
        // sleeps until notified.
        auto until = outboxWaiting ? FCircuit.RetryAt() : std::chrono::steady_clock::time_point::max();
        const std::chrono::steady_clock::time_point deadline{
            std::chrono::steady_clock::duration(FDrainDeadline.load())};
        if (FStopping && deadline < until)
            until = deadline;
        if (until == std::chrono::steady_clock::time_point::max())
            FWake.wait(lock);
        else
            FWake.wait_until(lock, until);
    }
    // Batches still pending at exit, such as those handed over after the deadline, go to the
    // outbox or are counted as dropped.
    TDbLogRows rest;
    for (auto& batch : FPending)
        rest.insert(rest.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    FPending.clear();
    FPendingRows = 0;
    lock.unlock();
    Keep(rest, false);
    lock.lock();
    FWorkerRunning = false;
    FIdle.notify_all();
}

void TDbAppender::Work(TDbLogRows& ARows, TDbLogInserter& AInserter)
{
    // Outbox rows go first. If the circuit is open or the replay stops short, these rows are kept
    // behind them instead of overtaking them.
    if (!FCircuit.MayTry() || (FOutbox && !Replay(AInserter))) {
        Keep(ARows, false);
        return;
    }
    // An empty call, a worker turn made only for the outbox, ends here after the replay.
    if (ARows.empty())
        return;
    if (AInserter.InsertRows(ARows)) {
        FCircuit.Succeeded();
        return;
    }
    FCircuit.Failed();
    Keep(ARows, true);
}

bool TDbAppender::Replay(TDbLogInserter& AInserter)
{
    for (;;) {
        if (DrainOver())
            return FOutbox->Empty();
        TDbOutbox::TChunk chunk = FOutbox->ReadFront(ReplayChunkRows);
        // Zero bytes read means the outbox is empty.
        if (chunk.Bytes == 0)
            return true;
        if (!chunk.Rows.empty()) {
            if (!AInserter.InsertRows(chunk.Rows)) {
                FCircuit.Failed();
                // Still in the outbox: not lost.
                AInserter.AdjustLost(-static_cast<std::int64_t>(chunk.Rows.size()));
                return false;
            }
            FCircuit.Succeeded();
        }
        // The chunk is removed from the file only after it has been written; a chunk with bytes
        // but no rows is removed without an insert.
        FOutbox->RemoveFront(chunk.Bytes);
    }
}

void TDbAppender::Keep(const TDbLogRows& ARows, bool AInserterFailed)
{
    if (ARows.empty() || !FDBLogInserter)
        return;
    // For example, 20 rows and an outbox that takes 15 give 15 kept and 5 dropped. After an
    // inserter failure, which already counted all 20 as lost, the delta is -15; otherwise it is
    // +5.
    const std::size_t kept = FOutbox ? FOutbox->Append(ARows) : 0;
    const auto dropped = static_cast<std::int64_t>(ARows.size() - kept);
    // The inserter counts what it saw fail as lost; the appender knows better.
    const std::int64_t delta = AInserterFailed ? -static_cast<std::int64_t>(kept) : dropped;
    if (delta != 0)
        FDBLogInserter->AdjustLost(delta);
}

void TDbAppender::StopWorker()
{
    std::unique_lock<std::mutex> lock(FLock);
    if (FWorkerRunning) {
        // The deadline is stored before FStopping is set, so a worker that sees stopping reads a
        // deadline that is already current.
        const auto deadline = std::chrono::steady_clock::now() + FDrainTimeout;
        FDrainDeadline = deadline.time_since_epoch().count();
        FStopping = true;
        FWake.notify_all();
        if (!FIdle.wait_until(lock, deadline, [this] { return !FWorkerRunning; })) {
            // The database holds the worker beyond the deadline: its operation is cancelled
            // and its rows go to the outbox.
            FWorkerInserter->Cancel();
            FIdle.wait(lock, [this] { return !FWorkerRunning; });
        }
    }
    lock.unlock();
    // The join happens outside FLock because the worker takes FLock on its way out.
    if (FWorker.joinable())
        FWorker.join();
    // Resetting the copy means the next EnsureWorker copies whichever inserter is current then.
    FWorkerInserter.reset();
    FStopping = false;
    if (FOutbox && !FOutbox->Empty())
        TLogLog::Warn("TDBAppender: " + std::to_string(FOutbox->PendingRows()) + " rows left in the outbox " +
            FOutbox->FileName() + "; they are written when the database answers again");
}

} // namespace kclog
