// The database appender: writes each event as a row of WS_LOG_MESSAGES and, for an event
// with an exception, each stack line as a row of WS_LOG_STACKTRACE, through its inserter.
//
// With a synchronous inserter (the ADO inserter's default) every event is written at once
// on the logging thread. Otherwise events are collected and every 20 of them go to an exec
// thread that writes them in one transaction on a connection of its own. At most four exec
// threads of an appender write at once: a further batch waits, on the logging thread, until
// one of them is done; a batch whose thread cannot be started is written on the logging
// thread. Destroying the appender writes what is still queued and waits for every exec
// thread it started.
//
// Setting up (what the "TDBAppender" options of a configuration file map to):
//   auto appender = std::make_unique<TDbAppender>();
//   appender->SetClearLogWhen(clOnFirstLog);                       // "ClearLogWhen", first
//   appender->SetDbLogInserter(std::make_unique<TADOLogInserter>(   // "LogInserter.Type" and
//       "Provider=SQLite;Data Source=/var/log/app/log.db"));      // "...ADO.ConnectionString"
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "logging/database/DBLogInserterExecThread.h"
#include "logging/output/Appender.h"
#include "logging/database/DBLogInserter.h"

namespace kclog {

class TDbAppender : public TAppender {
public:
    // Events queued for the batch path before an exec thread takes them.
    static constexpr int BatchSize = 20;
    // Exec threads of one appender that write at the same time.
    static constexpr int MaxExecThreads = 4;

    // No inserter: events are dropped until one is given.
    TDbAppender();
    // Takes over the inserter; its own clearing setting stays as it is.
    explicit TDbAppender(std::unique_ptr<TDbLogInserter> ADBLogInserter);
    // Writes what is queued (unless closed), waits for the exec threads, then destroys the
    // inserter.
    ~TDbAppender() override;

    // Stored in the appender only; it reaches an inserter given afterwards, so set it first.
    void SetClearLogWhen(TClearLogWhen AValue) { FClearLogWhen = AValue; }
    TClearLogWhen GetClearLogWhen() const { return FClearLogWhen; }
    // Destroys the current inserter, takes over the new one (null for none) and gives it the
    // appender's clearing setting.
    void SetDbLogInserter(std::unique_ptr<TDbLogInserter> ADBLogInserter);
    TDbLogInserter* GetDbLogInserter() const { return FDBLogInserter.get(); }

    void Append(const TLoggingEvent& AEvent) override;
    // Hands every queued event to a new exec thread and starts it, once fewer than
    // MaxExecThreads of this appender are writing (it waits until then).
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
    int QueuedEventCount() const { return FEventListToFlush.Count(); }
    // Waits until every exec thread started so far has written its batch.
    void WaitForExecThreads();

private:
    // Joins the exec threads that have finished, so their count stays small.
    void ReapFinishedThreads();

    std::unique_ptr<TDbLogInserter> FDBLogInserter;
    TClearLogWhen FClearLogWhen = clNever;
    TLoggingEventList FEventListToFlush;
    // Exec threads writing now; they free their place when done.
    std::mutex FSlotLock;
    std::condition_variable FSlotFreed;
    int FBusySlots = 0;
    std::vector<std::unique_ptr<TDBLogInserterExecThread>> FExecThreads;
};

} // namespace kclog
