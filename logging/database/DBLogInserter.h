// The log inserter: how the database appender reaches a database and writes the rows of
// WS_LOG_MESSAGES (one per event) and WS_LOG_STACKTRACE (one per stack line of an event
// with an exception). The appender decides when; an inserter knows how.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "logging/event/LoggingEvent.h"

namespace kclog {

// The column values an event becomes: one row of WS_LOG_MESSAGES and one row of
// WS_LOG_STACKTRACE per stack line. What the outbox keeps while the database is away.
struct TDbLogRow {
    std::string LoggerName, StartTime;
    std::int32_t LevelCode = 0;
    std::string Msg, ProgramName, ComputerName, LogUser, LogType, Thread, ExceptionMsg, ExceptionClass, LogLevel;
    std::vector<std::string> StackTrace; // written only when ExceptionClass is not empty

    static TDbLogRow Of(const TLoggingEvent& AEvent);
    bool operator==(const TDbLogRow&) const = default;
};
using TDbLogRows = std::vector<TDbLogRow>;

// When the database appender empties both log tables.
enum TClearLogWhen {
    clNever = 0,      // never
    clOnFirstLog = 1, // when an inserter first connects, before its first rows
    clOnRequest = 2,  // when the logger's CheckWhetherClearOlderLogs asks
};

class TDbLogInserter : public TObject {
public:
    TDbLogInserter(const TDbLogInserter&) = delete;
    TDbLogInserter& operator=(const TDbLogInserter&) = delete;
    ~TDbLogInserter() override = default;

    // True: the appender hands over each event at once, on the logging thread. False: the
    // appender collects events and its worker writes each batch in one transaction.
    bool Synchronous() const { return FSynchronous; }
    void SetClearLogWhen(TClearLogWhen AValue) { FClearLogWhen = AValue; }
    TClearLogWhen GetClearLogWhen() const { return FClearLogWhen; }

    // Writes one event; false when it could not (the diagnostics say why).
    bool SingleInsert(const TLoggingEvent& AEvent) { return Insert(false, &AEvent, nullptr); }
    // Writes every event of the list in one transaction; false when it could not.
    bool BulkInsert(const TLoggingEventList& AEventList) { return Insert(true, nullptr, &AEventList); }
    // Writes the rows in one transaction, in order; false when it could not (nothing of
    // them is kept then). The inserter base can only refuse.
    virtual bool InsertRows(const TDbLogRows& ARows);
    // Empties both log tables.
    virtual void ClearAllLogs() = 0;
    // The appender kept (ADelta < 0: in its outbox) or dropped (ADelta > 0) events that the
    // inserter did not see fail, or saw fail and counted as lost: the count of events lost
    // in a failing streak is corrected by ADelta.
    virtual void AdjustLost(std::int64_t ADelta) { (void)ADelta; }
    // Called from another thread: the insert running now gives up as soon as it can, and
    // the inserter stays unusable. For shutting down with a deadline.
    virtual void Cancel() { }
    // How long to leave a failing database alone before the next attempt, at first.
    virtual std::chrono::milliseconds RetryInterval() const { return std::chrono::milliseconds(1000); }
    // Whether the last failed insert was reported in the diagnostics. An inserter that
    // reports a failing streak once says false for the failures that continue it.
    bool LastFailureReported() const { return FLastFailureReported; }

protected:
    TDbLogInserter() = default;

    // Connects when not yet connected; false (with a diagnostic) when that fails.
    virtual bool InitConnection() = 0;
    // Bulk mode takes a list and no event, single mode an event and no list.
    virtual bool Insert(bool ABulk, const TLoggingEvent* AEvent, const TLoggingEventList* AEventList) = 0;

    bool FSynchronous = false;
    TClearLogWhen FClearLogWhen = clNever;
    bool FLastFailureReported = true;
};

// The names of TClearLogWhen as configuration files write them.
const char* ClearLogWhenName(TClearLogWhen AValue);
// The value whose name equals AName ignoring case; false when there is none.
bool TryClearLogWhenFromName(std::string_view AName, TClearLogWhen& AValue);

} // namespace kclog
