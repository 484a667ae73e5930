// The database appender: writes each event as a row of WS_LOG_MESSAGES and, for an event
// with an exception, each stack line as a row of WS_LOG_STACKTRACE, through its inserter.
//
// With a synchronous inserter (the ADO inserter's default) every event is written at once
// on the logging thread while the database answers. Otherwise events are collected and
// every 20 of them go to the appender's worker: one long-lived thread with one connection
// of its own, which writes each batch in one transaction, in order. When the system has no
// thread to give, a batch is written on the logging thread instead.
//
// Outages. A failure of any kind (connecting, a locked or busy database, a statement, a
// commit) opens the appender's circuit (DbCircuitBreaker.h): the database is left alone
// for a back-off counted from the end of the failure, from the inserter's reconnect
// interval (a second) doubling up to MaxBackoff (a minute); then one attempt probes it.
// While the circuit is open no logging call waits on the database: rows go to the outbox
// (DbOutbox.h), a local file bounded by OutboxMaxBytes, or, without an outbox, are dropped
// and counted. The worker writes the outbox's rows to the database, in order and before
// any newer row, as soon as the circuit lets it, and takes them from the file only once
// they are committed. An appender given an outbox file that still holds rows (a run that
// ended during an outage) writes them first.
//
// Destroying the appender hands the queued events to the worker and gives it DrainTimeout
// (5 s) to write them; what it cannot write by then stays in the outbox (the operation
// running at the deadline is cancelled), and the diagnostics say how many rows are left.
//
// Setting up (what the "TDBAppender" options of a configuration file map to):
//   auto appender = std::make_unique<TDbAppender>();
//   appender->SetClearLogWhen(clOnFirstLog);                       // "ClearLogWhen", first
//   appender->SetDbLogInserter(std::make_unique<TADOLogInserter>(   // "LogInserter.Type" and
//       "Provider=SQLite;Data Source=/var/log/app/log.db"));      // "...ADO.ConnectionString"
//   appender->SetOutboxFile("/var/log/app/log.db.outbox");         // "OutboxFile"
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "logging/database/DBLogInserter.h"
#include "logging/database/DBLogInserterExecThread.h"
#include "logging/database/DbCircuitBreaker.h"
#include "logging/database/DbOutbox.h"
#include "logging/output/Appender.h"

namespace kclog {

class TDbAppender : public TAppender {
public:
    // Events queued for the batch path before the worker takes them.
    static constexpr int BatchSize = 20;
    // Rows handed to the worker and not yet written or kept; beyond it events are dropped.
    static constexpr std::size_t MaxPendingRows = 100000;
    static constexpr std::uint64_t DefaultOutboxMaxBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultDrainTimeout{5000};
    // Rows the worker writes from the outbox in one transaction.
    static constexpr std::size_t ReplayChunkRows = 500;

    // No inserter: events are dropped until one is given.
    TDbAppender();
    // Takes over the inserter; its own clearing setting stays as it is.
    explicit TDbAppender(std::unique_ptr<TDbLogInserter> ADBLogInserter);
    // Writes what is queued (unless closed) within the drain time-out, then destroys the
    // inserter.
    ~TDbAppender() override;

    // Stored in the appender only; it reaches an inserter given afterwards, so set it first.
    void SetClearLogWhen(TClearLogWhen AValue) { FClearLogWhen = AValue; }
    TClearLogWhen GetClearLogWhen() const { return FClearLogWhen; }
    // Stops the worker (draining it), destroys the current inserter, takes over the new one
    // (null for none) and gives it the appender's clearing setting.
    void SetDbLogInserter(std::unique_ptr<TDbLogInserter> ADBLogInserter);
    TDbLogInserter* GetDbLogInserter() const { return FDBLogInserter.get(); }

    // The outbox file (empty: none, rows of an outage are dropped). Rows an earlier run left
    // in it are written as soon as the database answers. Set it before the first event.
    void SetOutboxFile(const std::string& AFileName);
    std::string GetOutboxFile() const { return FOutbox ? FOutbox->FileName() : std::string(); }
    // Bytes the outbox file may grow to; takes effect with the next SetOutboxFile.
    void SetOutboxMaxBytes(std::uint64_t ABytes) { FOutboxMaxBytes = ABytes; }
    std::uint64_t GetOutboxMaxBytes() const { return FOutboxMaxBytes; }
    const TDbOutbox* GetOutbox() const { return FOutbox.get(); }
    void SetDrainTimeout(std::chrono::milliseconds AValue) { FDrainTimeout = AValue; }
    std::chrono::milliseconds GetDrainTimeout() const { return FDrainTimeout; }
    void SetMaxBackoff(std::chrono::milliseconds AValue) { FCircuit.SetMaxBackoff(AValue); }
    const TDbCircuitBreaker& GetCircuit() const { return FCircuit; }

    void Append(const TLoggingEvent& AEvent) override;
    // Hands every queued event to the worker (starting it when needed).
    void FlushEventsQueue();
    // Empties both tables when the clearing setting is clOnRequest and there is an inserter.
    void CheckWhetherClearOlderLogs() override;
    // Writes what is queued, then refuses further events.
    void Close();
    // Stealth mode is not looked at: the database appender writes as usual.
    bool RequiresLayout() const override { return false; }
    // dtDBAdo and the connection string with a TADOLogInserter; Exception "Caso non
    // contemplato" otherwise.
    TAppenderDestinationInfo GetDestinationInfo() override;

    // Events waiting for the next batch.
    int QueuedEventCount() const;
    // Waits until the worker has written (or kept in the outbox) every batch handed to it.
    void WaitForExecThreads();

private:
    // Starts the worker, with an inserter of its own, unless it runs. False when the system
    // has no thread to give; Exception when the inserter cannot be copied.
    bool EnsureWorker();
    void WorkerLoop();
    // Writes rows handed over for the batch path (outbox first), or keeps them.
    void Work(TDbLogRows& ARows, TDbLogInserter& AInserter);
    // Writes the outbox to the database chunk by chunk; true when it is empty.
    bool Replay(TDbLogInserter& AInserter);
    // Rows that cannot go to the database now: into the outbox, or dropped. AInserterFailed:
    // the inserter saw them fail (and counted them as lost).
    void Keep(const TDbLogRows& ARows, bool AInserterFailed);
    // Stops the worker within the drain time-out and reports what the outbox still holds.
    void StopWorker();
    // Time is up while stopping.
    bool DrainOver() const;

    std::unique_ptr<TDbLogInserter> FDBLogInserter;
    TClearLogWhen FClearLogWhen = clNever;
    TDbCircuitBreaker FCircuit;
    std::unique_ptr<TDbOutbox> FOutbox;
    std::uint64_t FOutboxMaxBytes = DefaultOutboxMaxBytes;
    std::chrono::milliseconds FDrainTimeout = DefaultDrainTimeout;

    // The synchronous path, one event at a time.
    std::mutex FSyncLock;

    // The batch path and the worker; FLock guards what follows.
    mutable std::mutex FLock;
    std::condition_variable FWake; // work for the worker, or stop
    std::condition_variable FIdle; // the worker finished a turn, or ended
    TDbLogRows FQueue;             // the next batch
    std::deque<TDbLogRows> FPending;
    std::size_t FPendingRows = 0;
    bool FWorkerBusy = false;
    bool FWorkerRunning = false;
    std::atomic<bool> FStopping{false};
    std::atomic<std::chrono::steady_clock::rep> FDrainDeadline{0}; // steady_clock ticks

    std::unique_ptr<TDbLogInserter> FWorkerInserter;
    std::thread FWorker;
};

} // namespace kclog
