// The plain-text layout.
#include "logging/output/TSimpleLayoutUnit.h"

// Format fills a new string through FormatTo, so both entry points produce the same text.
std::string TSimpleLayout::Format(const TLoggingEvent& AEvent) {
  std::string text;
  FormatTo(text, AEvent);
  return text;
}

// Appends to text rather than replacing it: timestamp, padded level, message, then the exception
// block when an exception class name is set, each stack line indented by three spaces and ended by
// CR LF.
void TSimpleLayout::FormatTo(std::string& text, const TLoggingEvent& AEvent) {
  const std::string& level = AEvent.GetLevel()->Name();
  AppendEventTimestamp(text, AEvent);
  text += " - ";
  text += level;
  // The padding counts UTF-8 characters, not bytes: "INFO" (4) gets 6 spaces, and a name of 10 or
  // more gets none.
  std::size_t length = Utf8Length(level);
  if (length < 10) text.append(10 - length, ' ');
  text += " - ";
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
