// The plain-text layout.
#include "logging/output/SimpleLayout.h"
#include "base/Utf.h"

namespace kclog {

// Builds one plain-text entry: Format returns a fresh string filled by FormatTo, which appends the
// event's timestamp, a level label padded to ten characters and the message; when the event
// carries an exception class name, it adds that class, the exception's message and each
// stack-trace line indented by three spaces, with lines separated by CRLF.
std::string TSimpleLayout::Format(const TLoggingEvent& AEvent)
{
    std::string text;
    FormatTo(text, AEvent);
    return text;
}

namespace {

// " - NAME      - ": the text between the timestamp and the message, the level's name
// padded to ten characters.
std::string_view LevelLabel(const TLevel* ALevel, std::string& AScratch)
{
    // The nine shared levels' labels, ready made: the label is written for every event.
    switch (ALevel->IntValue()) {
    case TLevelValue::Off:
        // Compares the level object itself: another level with the same value but not the shared
        // object falls through to the built label.
        if (ALevel == OFF)
            return " - OFF        - ";
        break;
    case TLevelValue::Fatal:
        if (ALevel == FATAL)
            return " - FATAL      - ";
        break;
    case TLevelValue::Error:
        if (ALevel == ERROR)
            return " - ERROR      - ";
        break;
    case TLevelValue::Warn:
        if (ALevel == WARN)
            return " - WARN       - ";
        break;
    case TLevelValue::Info:
        if (ALevel == INFO)
            return " - INFO       - ";
        break;
    case TLevelValue::AdvInfo:
        if (ALevel == ADVINFO)
            return " - ADVINFO    - ";
        break;
    case TLevelValue::Debug:
        if (ALevel == DEBUG)
            return " - DEBUG      - ";
        break;
    case TLevelValue::Trace:
        if (ALevel == TRACE)
            return " - TRACE      - ";
        break;
    case TLevelValue::All:
        if (ALevel == ALL)
            return " - ALL        - ";
        break;
    default: break;
    }
    const std::string& level = ALevel->Name();
    AScratch = " - ";
    AScratch += level;
    // Pads by characters, not bytes: a five-character name gets five spaces, however many UTF-8
    // bytes it takes; ten or more characters get none.
    const std::size_t length = Utf8Length(level);
    if (length < 10)
        AScratch.append(10 - length, ' ');
    AScratch += " - ";
    return AScratch;
}

} // namespace

void TSimpleLayout::FormatTo(std::string& text, const TLoggingEvent& AEvent)
{
    // Holds the label of a level that is not one of the shared ones; the view returned by
    // LevelLabel points into it, so it must live until the append on the next line.
    std::string scratch;
    AppendEventTimestamp(text, AEvent);
    text += LevelLabel(AEvent.GetLevel(), scratch);
    text += AEvent.GetMessage();
    if (!AEvent.GetExceptionClassName().empty()) {
        text += "\r\n###";
        text += AEvent.GetExceptionClassName();
        text += ": ";
        text += AEvent.GetExceptionMsg();
        text += "\r\n###Stack trace:\r\n";
        for (const std::string& line : AEvent.GetStackTrace()) {
            text += "   ";
            text += line;
            text += "\r\n";
        }
    }
}

} // namespace kclog
