// The log inserter: how the database appender reaches a database and writes the rows of
// WS_LOG_MESSAGES (one per event) and WS_LOG_STACKTRACE (one per stack line of an event
// with an exception). The appender decides when; an inserter knows how.
#pragma once

#include "base/Exceptions.h"
#include "logging/event/LoggingEvent.h"

namespace kclog {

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
    // appender collects events and an exec thread writes each batch in one transaction.
    bool Synchronous() const { return FSynchronous; }
    void SetClearLogWhen(TClearLogWhen AValue) { FClearLogWhen = AValue; }
    TClearLogWhen GetClearLogWhen() const { return FClearLogWhen; }

    // Writes one event; false when it could not (the diagnostics say why).
    bool SingleInsert(const TLoggingEvent& AEvent) { return Insert(false, &AEvent, nullptr); }
    // Writes every event of the list in one transaction; false when it could not.
    bool BulkInsert(const TLoggingEventList& AEventList) { return Insert(true, nullptr, &AEventList); }
    // Empties both log tables.
    virtual void ClearAllLogs() = 0;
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
