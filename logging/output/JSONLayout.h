// The JSON layout: one JSON object per event, on one line (JSON Lines), for programs that
// read logs rather than people:
//
//   {"time":"2026-12-13T11:41:51.123+01:00","level":"WARN","message":"disk low",
//    "logger":"ROOT","thread":4711,"type":"SQL","exception":"EInOutError: disk full",
//    "stack":["frame 1","frame 2"],"context":{"request":"42"}}
//
// "time" is the local time with milliseconds and its offset from UTC; "message" is the
// text as it was logged, without the severity prefix ("## ", ...) that the other layouts
// write, since "level" says it; "thread" is a number. "type" is there only when the event
// has a message type, "exception" ("<class>: <message>") and "stack" (one string per
// frame) only when the event carries them, "source" ({"file":..,"line":..,"function":..},
// the place of the logging call) only when the event knows it, "context" (the logging
// thread's context) only when it is not empty. There is no header or footer.
//
// Every line is valid JSON whatever the event holds: strings are UTF-8, '"', '\' and the
// control characters U+0000 to U+001F are escaped (\n \r \t \b \f, the others \u00XX),
// and each byte that starts no well-formed UTF-8 sequence is written as U+FFFD. The line
// holds no line break of its own; the appender ends it as it ends every event.
#pragma once

#include <string>
#include <string_view>

#include "logging/output/Layout.h"

namespace kclog {

class TJSONLayout : public TLayout {
public:
    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;
    std::string GetContentType() const override { return "application/json"; }

    // Appends AText as a JSON string, quotes included, escaped and made valid UTF-8 as
    // described above.
    static void AppendString(std::string& AOut, std::string_view AText);
};

} // namespace kclog
