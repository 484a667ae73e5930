// The JSON layout.
#include "logging/output/JSONLayout.h"

#include "base/DateTime.h"
#include "base/Utf.h"

namespace kclog {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The text of a message as the caller logged it: the event stores it after its level's
// severity prefix.
std::string_view LoggedText(const TLoggingEvent& AEvent)
{
    const std::string_view message = AEvent.GetMessage();
    const std::string_view prefix = TLoggingEvent::SeverityPrefix(AEvent.GetLevel());
    // The prefix is stripped only when the message really starts with it; with an empty prefix, or
    // a message that does not begin with it, the whole text is returned.
    if (!prefix.empty() && message.substr(0, prefix.size()) == prefix)
        return message.substr(prefix.size());
    return message;
}

} // namespace

void TJSONLayout::AppendString(std::string& AOut, std::string_view AText)
{
    AOut += '"';
    std::size_t pos = 0;
    while (pos < AText.size()) {
        // The common case, printable ASCII, is copied a run at a time.
        std::size_t run = pos;
        while (run < AText.size()) {
            const auto b = static_cast<unsigned char>(AText[run]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\')
                break;
            ++run;
        }
        AOut.append(AText.substr(pos, run - pos));
        pos = run;
        // A run that reached the end leaves nothing to escape.
        if (pos == AText.size())
            break;
        const auto b = static_cast<unsigned char>(AText[pos]);
        switch (b) {
        case '"': AOut += "\\\""; break;
        case '\\': AOut += "\\\\"; break;
        case '\n': AOut += "\\n"; break;
        case '\r': AOut += "\\r"; break;
        case '\t': AOut += "\\t"; break;
        case '\b': AOut += "\\b"; break;
        case '\f': AOut += "\\f"; break;
        default:
            if (b < 0x20) {
                AOut += "\\u00";
                AOut += kHexDigits[b >> 4];
                AOut += kHexDigits[b & 0xF];
                break;
            }
            char32_t codePoint = 0;
            // Here b is at least 0x80; a length of 0 means that no well-formed sequence starts at
            // pos.
            const std::size_t length = Utf8WellFormedAt(AText, pos, codePoint);
            if (length == 0) {
                // Only the single bad byte is replaced; scanning resumes at the next byte, which
                // may start a valid sequence or a plain run.
                AOut += "\xEF\xBF\xBD";
                ++pos;
            } else {
                AOut.append(AText.substr(pos, length));
                pos += length;
            }
            // The continue skips the shared ++pos below, because pos has already moved past the
            // bytes that were written.
            continue;
        }
        ++pos;
    }
    AOut += '"';
}

std::string TJSONLayout::Format(const TLoggingEvent& AEvent)
{
    std::string text;
    FormatTo(text, AEvent);
    return text;
}

void TJSONLayout::FormatTo(std::string& AOut, const TLoggingEvent& AEvent)
{
    // The time is digits, signs and separators: nothing in it needs escaping.
    AOut += "{\"time\":\"";
    AppendIso8601(AOut, AEvent.GetStartTime());
    AOut += "\",\"level\":";
    AppendString(AOut, AEvent.GetLevel()->Name());
    AOut += ",\"message\":";
    AppendString(AOut, LoggedText(AEvent));
    AOut += ",\"logger\":";
    AppendString(AOut, AEvent.GetLogger());
    AOut += ",\"thread\":";
    AOut += std::to_string(AEvent.GetThreadId());
    // Optional fields follow in a fixed order and only when present, so every object starts with
    // time, level, message, logger and thread.
    if (!AEvent.GetType().empty()) {
        AOut += ",\"type\":";
        AppendString(AOut, AEvent.GetType());
    }
    if (!AEvent.GetExceptionClassName().empty()) {
        AOut += ",\"exception\":";
        AppendString(AOut, AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg());
    }
    // The stack is written whenever frames exist, without checking for an exception, so a stack
    // can appear without an exception field.
    if (!AEvent.GetStackTrace().empty()) {
        AOut += ",\"stack\":[";
        bool first = true;
        for (const std::string& frame : AEvent.GetStackTrace()) {
            if (!first)
                AOut += ',';
            first = false;
            AppendString(AOut, frame);
        }
        AOut += ']';
    }
    const TSourceLocation& where = AEvent.GetSourceLocation();
    // The source object is added only when IsKnown holds; its line is written as a bare number,
    // not a string.
    if (where.IsKnown()) {
        AOut += ",\"source\":{\"file\":";
        AppendString(AOut, where.File);
        AOut += ",\"line\":";
        AOut += std::to_string(where.Line);
        AOut += ",\"function\":";
        AppendString(AOut, where.Function);
        AOut += '}';
    }
    if (!AEvent.GetContext().empty()) {
        AOut += ",\"context\":{";
        bool first = true;
        // Keys and values are both escaped as strings, and they appear in the context's iteration
        // order.
        for (const auto& [key, value] : AEvent.GetContext()) {
            if (!first)
                AOut += ',';
            first = false;
            AppendString(AOut, key);
            AOut += ':';
            AppendString(AOut, value);
        }
        AOut += '}';
    }
    AOut += '}';
}

} // namespace kclog
