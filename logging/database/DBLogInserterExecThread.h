// The exec thread: writes one batch of events, in one transaction, through an inserter and
// a connection of its own, so batches never share a connection with the logging thread or
// with each other.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "logging/event/LoggingEvent.h"
#include "logging/database/DBLogInserter.h"

namespace kclog {

class TDBLogInserterExecThread {
public:
    // A thread that waits for Start when ACreateSuspended is true; otherwise it runs at once
    // (and, without an inserter, only reports that it has none).
    explicit TDBLogInserterExecThread(bool ACreateSuspended);
    // Waits for the thread to finish its batch; the thread's inserter and connection go with
    // it.
    ~TDBLogInserterExecThread();
    TDBLogInserterExecThread(const TDBLogInserterExecThread&) = delete;
    TDBLogInserterExecThread& operator=(const TDBLogInserterExecThread&) = delete;

    // Makes the thread's own inserter from AInserter: for a TADOLogInserter a new one on the
    // same connection string (clearing setting clNever). EAssertionFailed when the thread
    // already has one; Exception for any other inserter class.
    void SetOriginalDBLogInserter(const TDbLogInserter* AInserter);
    // Queues a copy of the event for the batch.
    void GetEventInCharge(const TLoggingEvent& AEvent);

    // Starts a suspended thread; does nothing when it already runs. When the system cannot
    // start a thread, the batch is written here, on the calling thread, instead.
    void Start();
    // Called once the batch is written (or failed), on the thread that wrote it.
    void SetOnFinished(std::function<void()> AOnFinished) { FOnFinished = std::move(AOnFinished); }
    // Waits until the batch is written (or failed).
    void WaitFor();
    bool Finished() const { return FFinished.load(); }

    // How many exec threads are writing a batch right now, in the whole process, and the
    // most there have been at once since the last ResetPeakRunning.
    static int Running();
    static int PeakRunning();
    static void ResetPeakRunning();

    // How threads are started: std::thread by default. A starter that throws
    // std::system_error stands for a system that has no thread to give.
    using TThreadStarter = std::thread (*)(std::function<void()>);
    static void SetThreadStarter(TThreadStarter AStarter);
    // Starts ABody through the current starter (the database appender's worker too);
    // std::system_error when the system has no thread to give.
    static std::thread StartThread(std::function<void()> ABody);
    // An inserter of its own for a thread that writes beside AInserter's owner: for a
    // TADOLogInserter a new one on the same connection string, with its time-outs and its
    // failing-streak record (clearing setting clNever). Exception for any other class.
    static std::unique_ptr<TDbLogInserter> CopyInserter(const TDbLogInserter* AInserter);

protected:
    // Writes the batch; a failure becomes the error diagnostic
    // "TDBLogInserterExecThread.Execute: asynchronous insert failed".
    void Execute();

private:
    // AOwnThread: false when the batch is written on the thread that called Start.
    void Run(bool AOwnThread);

    std::unique_ptr<TDbLogInserter> FDBLogInserter;
    TLoggingEventList FEventList;
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FFinished{false};
    std::function<void()> FOnFinished;
};

} // namespace kclog
