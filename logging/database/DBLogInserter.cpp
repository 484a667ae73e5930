// The log inserter base: only the names of the clearing modes live here.
#include "logging/database/DBLogInserter.h"

#include "logging/event/LogLog.h"
#include "logging/output/Layout.h"

namespace kclog {

// Copies the event into column values; an event without a level still gives a row, with LevelCode
// 0 and an empty LogLevel.
TDbLogRow TDbLogRow::Of(const TLoggingEvent& AEvent)
{
    TDbLogRow row;
    const TLevel* level = AEvent.GetLevel();
    row.LoggerName = AEvent.GetLogger();
    row.StartTime = EventTimestamp(AEvent);
    row.LevelCode = level ? level->IntValue() : 0;
    row.Msg = AEvent.GetMessage();
    row.ProgramName = AEvent.GetProgramName();
    row.ComputerName = AEvent.GetComputerName();
    row.LogUser = AEvent.GetUser();
    row.LogType = AEvent.GetType();
    row.Thread = std::to_string(AEvent.GetThreadId());
    row.ExceptionMsg = AEvent.GetExceptionMsg();
    row.ExceptionClass = AEvent.GetExceptionClassName();
    row.LogLevel = level ? level->Name() : std::string();
    // Stack lines are kept only when the event names an exception class, so an event with an empty
    // class name gets an empty StackTrace whatever the event holds.
    if (!row.ExceptionClass.empty())
        row.StackTrace = AEvent.GetStackTrace();
    return row;
}

bool TDbLogInserter::InsertRows(const TDbLogRows& ARows)
{
    // The base writes nothing: it reports how many rows were refused (for example "3 rows not
    // written") and returns false, so nothing of them is kept.
    TLogLog::Error(ClassName() + " cannot write kept rows; " + std::to_string(ARows.size()) + " rows not written");
    return false;
}

const char* ClearLogWhenName(TClearLogWhen AValue)
{
    switch (AValue) {
    case clOnFirstLog: return "clOnFirstLog";
    case clOnRequest: return "clOnRequest";
    // clNever, and any value outside the enum, falls out of the switch to the name "clNever".
    case clNever: break;
    }
    return "clNever";
}

bool TryClearLogWhenFromName(std::string_view AName, TClearLogWhen& AValue)
{
    // Tries each mode's configuration name in turn, ignoring case, so "CLONREQUEST" gives
    // clOnRequest; when nothing matches, AValue is left as it was.
    for (TClearLogWhen v : {clNever, clOnFirstLog, clOnRequest}) {
        if (SameText(AName, ClearLogWhenName(v))) {
            AValue = v;
            return true;
        }
    }
    return false;
}

} // namespace kclog
