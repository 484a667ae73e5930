// The CSV layout.
#include "logging/output/TCSVLayoutUnit.h"

#include "logging/core/TLogLogUnit.h"

namespace kclog {

namespace {
// A double quote becomes two apostrophes, then the text is put between double quotes.
std::string Quoted(std::string_view AText) { return "\"" + ReplaceAll(AText, "\"", "''") + "\""; }

// A free-text field that is written as it is while that cannot split the line: quoted
// when it holds the separator, a double quote or a line break.
void AppendField(std::string& AOut, std::string_view AText, char ASeparator) {
  for (char c : AText)
    if (c == ASeparator || c == '"' || c == '\r' || c == '\n') {
      AOut += Quoted(AText);
      return;
    }
  AOut += AText;
}
}  // namespace

TCSVLayout::TCSVLayout() : FSeparator(';') { TLogLog::Debug("TCSVLayout.Create"); }

std::string TCSVLayout::GetHeader() const {
  const std::string sep(1, FSeparator);
  return kclog::Format("Time%sLevel%sUser%sType%sThread%sMessage%sException", {sep, sep, sep, sep, sep, sep});
}

std::string TCSVLayout::Format(const TLoggingEvent& AEvent) {
  const char sep = FSeparator;
  std::string text = EventTimestamp(AEvent);
  text += sep;
  text += AEvent.GetLevel()->Name();
  text += sep;
  AppendField(text, AEvent.GetUser(), sep);
  text += sep;
  AppendField(text, AEvent.GetType(), sep);
  text += sep;
  text += std::to_string(AEvent.GetThreadId());
  text += sep;
  text += Quoted(AEvent.GetMessage());
  text += sep;
  if (!AEvent.GetExceptionClassName().empty())
    text += Quoted(AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + EventStackText(AEvent));
  return text;
}

}  // namespace kclog
