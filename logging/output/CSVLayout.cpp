// The CSV layout.
#include "logging/output/CSVLayout.h"

#include "logging/event/LogLog.h"
#include "base/Format.h"

namespace kclog {

namespace {
// Appends the text between double quotes, each double quote in it written as two
// apostrophes; in one pass over the text.
void AppendQuoted(std::string& AOut, std::string_view AText)
{
    AOut += '"';
    for (std::size_t from = 0;;) {
        const std::size_t quote = AText.find('"', from);
        AOut.append(AText.substr(from, quote == std::string_view::npos ? std::string_view::npos : quote - from));
        if (quote == std::string_view::npos)
            break;
        AOut += "''";
        from = quote + 1;
    }
    AOut += '"';
}

// A free-text field that is written as it is while that cannot split the line: quoted
// when it holds the separator, a double quote or a line break.
void AppendField(std::string& AOut, std::string_view AText, char ASeparator)
{
    for (char c : AText)
        if (c == ASeparator || c == '"' || c == '\r' || c == '\n') {
            AppendQuoted(AOut, AText);
            return;
        }
    AOut += AText;
}
} // namespace

TCSVLayout::TCSVLayout()
    : FSeparator(';')
{
    TLogLog::Debug("TCSVLayout.Create");
}

std::string TCSVLayout::GetHeader() const
{
    const std::string sep(1, FSeparator);
    return kclog::Format("Time%sLevel%sUser%sType%sThread%sMessage%sException", {sep, sep, sep, sep, sep, sep});
}

std::string TCSVLayout::Format(const TLoggingEvent& AEvent)
{
    std::string text;
    FormatTo(text, AEvent);
    return text;
}

void TCSVLayout::FormatTo(std::string& text, const TLoggingEvent& AEvent)
{
    const char sep = FSeparator;
    AppendEventTimestamp(text, AEvent);
    text += sep;
    text += AEvent.GetLevel()->Name();
    text += sep;
    AppendField(text, AEvent.GetUser(), sep);
    text += sep;
    AppendField(text, AEvent.GetType(), sep);
    text += sep;
    text += std::to_string(AEvent.GetThreadId());
    text += sep;
    AppendQuoted(text, AEvent.GetMessage());
    text += sep;
    if (!AEvent.GetExceptionClassName().empty())
        AppendQuoted(text, AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + EventStackText(AEvent));
}

} // namespace kclog
