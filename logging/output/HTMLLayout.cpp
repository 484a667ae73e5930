// The HTML layout.
#include "logging/output/HTMLLayout.h"

#include <algorithm>

#include "logging/event/LogLog.h"

namespace kclog {

namespace {

const std::string_view CRLF = "\r\n";

void AppendLine(std::string& AOut, int ABlanks, std::string_view AText)
{
    AOut.append(static_cast<std::size_t>(ABlanks), ' ');
    AOut += AText;
    AOut += CRLF;
}

// Appends AText as text, never mark-up: '<', '>' and '&' written as their entities, so
// what a caller logs (a message, a user or type name, an exception's text) shows as it was
// written and cannot open a tag or an entity of its own. The runs between them are copied
// whole, in one pass over the text.
void AppendEscapedText(std::string& AOut, std::string_view AText)
{
    std::size_t from = 0;
    for (std::size_t at = 0; at < AText.size(); ++at) {
        const char c = AText[at];
        if (c != '<' && c != '>' && c != '&')
            continue;
        AOut.append(AText.data() + from, at - from);
        AOut += c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&amp;";
        from = at + 1;
    }
    AOut.append(AText.data() + from, AText.size() - from);
}

std::string_view RowStyle(const TLevel* ALevel)
{
    switch (ALevel->IntValue()) {
    case 40000: return " style=\"background-color: yellow;\"";
    case 50000: return " style=\"background-color: orange;\"";
    case 60000: return " style=\"background-color: red;\"";
    default: return {};
    }
}

} // namespace

THTMLLayout::THTMLLayout()
    : FTitle("LogLibrary Log Messages")
{
    TLogLog::Debug("THTMLLayout.Create");
}

void THTMLLayout::SetTitle(std::string_view ATitle)
{
    FTitle.assign(ATitle);
    TLogLog::Debug("THTMLLayout.SetTitle: " + FTitle);
}

std::string THTMLLayout::GetHeader() const
{
    std::string h;
    AppendLine(h, 0, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"");
    AppendLine(h, 4, "\"http://www.w3.org/TR/html4/strict.dtd\">");
    AppendLine(h, 0, "<html>");
    AppendLine(h, 4, "<head>");
    AppendLine(h, 8, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
    std::string title = "<title>";
    AppendEscapedText(title, FTitle);
    title += "</title>";
    AppendLine(h, 8, title);
    AppendLine(h, 8, "<style type=\"text/css\">");
    AppendLine(h, 8, "<!--");
    AppendLine(h, 12, "body {background: #FFFFFF; margin: 6px; font-family: arial,sans-serif; font-size: small;}");
    AppendLine(h, 12, "table {font-family: arial,sans-serif; font-size: 9pt;}");
    AppendLine(h, 12, "th {background: #336699; color: #FFFFFF; text-align: left;}");
    AppendLine(h, 12, "td.debug {color: #339933}");
    AppendLine(h, 12, "td.warn {color: #FF9229}");
    AppendLine(h, 12, "td.error {color: #CC0000}");
    AppendLine(h, 12, "td.fatal {color: #FF0000}");
    AppendLine(h, 8, "-->");
    AppendLine(h, 8, "</style>");
    AppendLine(h, 4, "</head>");
    AppendLine(h, 4, "<body>");
    AppendLine(h, 8, "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">");
    AppendLine(h, 12, "<thead>");
    AppendLine(h, 16, "<tr>");
    AppendLine(h, 20, "<th>Time</th>");
    AppendLine(h, 20, "<th>Level</th>");
    AppendLine(h, 20, "<th>User</th>");
    AppendLine(h, 20, "<th>Type</th>");
    AppendLine(h, 20, "<th>Thread</th>");
    AppendLine(h, 20, "<th>Message</th>");
    AppendLine(h, 16, "</tr>");
    AppendLine(h, 12, "</thead>");
    AppendLine(h, 12, "<tbody>");
    return h;
}

std::string THTMLLayout::GetFooter() const
{
    std::string f;
    AppendLine(f, 12, "</tbody>");
    AppendLine(f, 8, "</table>");
    AppendLine(f, 4, "</body>");
    AppendLine(f, 0, "</html>");
    return f;
}

std::string THTMLLayout::Format(const TLoggingEvent& AEvent)
{
    std::string row;
    FormatTo(row, AEvent);
    return row;
}

void THTMLLayout::FormatTo(std::string& AOut, const TLoggingEvent& AEvent)
{
    const bool hasException = !AEvent.GetExceptionClassName().empty();
    const std::string& level = AEvent.GetLevel()->Name();

    std::string exceptionPart;
    if (hasException) {
        exceptionPart = "<BR>";
        AppendEscapedText(exceptionPart, AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg());
    }

    std::string stackTable;
    if (hasException && !AEvent.GetStackTrace().empty()) {
        stackTable =
            "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><thead><tr><th>Stack trace</th></thead><tbody>";
        stackTable += CRLF;
        for (const std::string& line : AEvent.GetStackTrace()) {
            stackTable += "<tr><td>";
            AppendEscapedText(stackTable, line);
            stackTable += "</td></tr>";
            stackTable += CRLF;
        }
        stackTable += "</tbody></table>";
        stackTable += CRLF;
    }

    // The message escaped as text; where mark-up is allowed, the markers that stand for real
    // angle brackets are then put back (escaping leaves the markers as they are, so only a
    // message that holds one needs the second step; any other is escaped straight into the
    // output).
    const std::string& rawMessage = AEvent.GetMessage();
    std::string message;
    const bool marked = FAllowMarkup && rawMessage.find("--@@") != std::string::npos;
    if (marked) {
        AppendEscapedText(message, rawMessage);
        message = ReplaceAll(ReplaceAll(message, "--@@lt@@--", "<"), "--@@gt@@--", ">");
    }
    // A message of several lines keeps them, whether they end in CR LF, CR or LF alone.
    const bool preformatted =
        std::any_of(rawMessage.begin(), rawMessage.end(), [](char c) { return c == '\r' || c == '\n'; });

    // The row's fixed text in as few pieces as possible: each cell's closing, the next
    // line's indent and the next cell's opening are one piece.
    using namespace std::string_view_literals;
    AOut.append(16, ' ');
    AOut += "<tr"sv;
    AOut += RowStyle(AEvent.GetLevel());
    AOut += ">\r\n                    <td title=\"Timestamp\">"sv;
    AppendEventTimestamp(AOut, AEvent);
    AOut += "</td>\r\n                    <td title=\"Level\" class=\""sv;
    AOut += level;
    AOut += "\">"sv;
    AOut += level;
    AOut += "</td>\r\n                    <td title=\"User\">"sv;
    AppendEscapedText(AOut, AEvent.GetUser());
    AOut += "</td>\r\n                    <td title=\"Type\">"sv;
    AppendEscapedText(AOut, AEvent.GetType());
    AOut += "</td>\r\n                    <td title=\"Thread\">"sv;
    AOut += std::to_string(AEvent.GetThreadId());
    AOut += "</td>\r\n                    <td title=\"Message\">"sv;
    if (preformatted)
        AOut += "<PRE>"sv;
    if (marked)
        AOut += message;
    else
        AppendEscapedText(AOut, rawMessage);
    AOut += exceptionPart;
    if (preformatted)
        AOut += "</PRE>"sv;
    AOut += stackTable;
    AOut += "</td>\r\n                </tr>\r\n"sv;
}

} // namespace kclog
