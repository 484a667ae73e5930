// The layout base: turns one logging event into text and supplies the texts that open and
// close an output. A layout is owned by the appender it is given to; formatting never
// changes it.
#pragma once

#include <string>

#include "base/Exceptions.h"
#include "logging/event/LoggingEvent.h"

namespace kclog {

class TLayout : public TObject {
public:
    // The text of one event. The writer appender ends each formatted event with a line
    // break, so the text need not end with one.
    virtual std::string Format(const TLoggingEvent& AEvent) = 0;
    // Appends the same text to AOut. Appenders format every event into a buffer they keep,
    // so layouts that override this write a line without allocating; the default appends
    // Format's result.
    virtual void FormatTo(std::string& AOut, const TLoggingEvent& AEvent);
    // The media type of the produced text ("text/plain" here).
    virtual std::string GetContentType() const;
    // The texts that open and close an output (empty here).
    virtual std::string GetHeader() const;
    virtual std::string GetFooter() const;
};

// The timestamp of an event as layouts write it: "yyyymmdd'_'hhnnss'_'zzz".
std::string EventTimestamp(const TLoggingEvent& AEvent);
void AppendEventTimestamp(std::string& AOut, const TLoggingEvent& AEvent);
// All stack lines of the event, each followed by CR LF.
std::string EventStackText(const TLoggingEvent& AEvent);

} // namespace kclog
