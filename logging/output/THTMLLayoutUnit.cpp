// The HTML layout.
#include "logging/output/THTMLLayoutUnit.h"

#include "logging/core/TLogLogUnit.h"

namespace kclog {

namespace {

// Every line of the header, the footer and each row ends in CR LF whatever the platform.
const std::string_view CRLF = "\r\n";


// Indents by ABlanks spaces so the output nests visibly: the header uses depths 0 to 20, and each
// row sits at 16 and 20, inside the tbody left open by GetHeader.
void AppendLine(std::string& AOut, int ABlanks, std::string_view AText) {
  AOut.append(static_cast<std::size_t>(ABlanks), ' ');
  AOut += AText;
  AOut += CRLF;
}

// Appends AText with each character of ASpecial ('<', '>' and maybe '&') written as its
// entity.
void AppendEscaped(std::string& AOut, std::string_view AText, std::string_view ASpecial) {
  // from marks the start of the run not yet copied; each match copies that run, then the entity.
  // For example, "a<b&c" with "<>" gives "a&lt;b&c", and with "<>&" gives "a&lt;b&amp;c".
  std::size_t from = 0;
  for (std::size_t at = AText.find_first_of(ASpecial); at != std::string_view::npos;
       at = AText.find_first_of(ASpecial, from)) {
    AOut.append(AText.substr(from, at - from));
    // Any matched character other than '<' or '>' becomes &amp;, so ASpecial may hold only these
    // three characters.
    AOut += AText[at] == '<' ? "&lt;" : AText[at] == '>' ? "&gt;" : "&amp;";
    from = at + 1;
  }
  // Copies the tail after the last match, or the whole text when nothing matched.
  AOut.append(AText.substr(from));
}

// Caller-supplied names and the exception text: no mark-up, entities pass as written.
void AppendEscapedAngles(std::string& AOut, std::string_view AText) { AppendEscaped(AOut, AText, "<>"); }

// Text that is never mark-up (the title, stack lines): '&' escaped too.
void AppendEscapedText(std::string& AOut, std::string_view AText) { AppendEscaped(AOut, AText, "<>&"); }

// Only these three exact level values get a background colour; any other value, including one
// between them, leaves the row without a style.
std::string_view RowStyle(const TLevel* ALevel) {
  switch (ALevel->IntValue()) {
    case 40000: return " style=\"background-color: yellow;\"";
    case 50000: return " style=\"background-color: orange;\"";
    case 60000: return " style=\"background-color: red;\"";
    default: return {};
  }
}

}  // namespace

// The default title is escaped like any other title when the header is written.
THTMLLayout::THTMLLayout() : FTitle("LogLibrary Log Messages") { TLogLog::Debug("THTMLLayout.Create"); }

void THTMLLayout::SetTitle(std::string_view ATitle) {
  FTitle.assign(ATitle);
  TLogLog::Debug("THTMLLayout.SetTitle: " + FTitle);
}

// Leaves html, body, table and tbody open so that rows from FormatTo can follow; GetFooter must
// come last to close them.
std::string THTMLLayout::GetHeader() const {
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
  // These rules style a level cell only when its class, which FormatTo sets to the level's name,
  // equals one of these words.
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

// Closes, in reverse order, the elements that GetHeader left open.
std::string THTMLLayout::GetFooter() const {
  std::string f;
  AppendLine(f, 12, "</tbody>");
  AppendLine(f, 8, "</table>");
  AppendLine(f, 4, "</body>");
  AppendLine(f, 0, "</html>");
  return f;
}

// Builds the row in a fresh string; FormatTo itself appends to an existing buffer.
std::string THTMLLayout::Format(const TLoggingEvent& AEvent) {
  std::string row;
  FormatTo(row, AEvent);
  return row;
}

void THTMLLayout::FormatTo(std::string& AOut, const TLoggingEvent& AEvent) {
  // The exception text and the stack table appear only when the exception class name is non-empty;
  // a stack trace without a class name is not shown.
  const bool hasException = !AEvent.GetExceptionClassName().empty();
  const std::string& level = AEvent.GetLevel()->Name();

  std::string exceptionPart;
  if (hasException) {
    // <BR> puts the exception on its own line after the message, inside the PRE block when there
    // is one.
    exceptionPart = "<BR>";
    AppendEscapedAngles(exceptionPart, AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg());
  }

  std::string stackTable;
  // A nested table with one row per stack line. It is added after </PRE>, so it never sits inside
  // the preformatted block.
  if (hasException && !AEvent.GetStackTrace().empty()) {
    stackTable = "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><thead><tr><th>Stack trace</th></thead><tbody>";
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

  // The message escaped, then the markers that stand for real angle brackets put back.
  std::string message;
  AppendEscapedAngles(message, AEvent.GetMessage());
  // This cheap search skips both replacement passes when there is no marker. The markers hold no
  // angle brackets, so they survive escaping; for example, "--@@lt@@--b--@@gt@@--x" ends as
  // "<b>x".
  if (message.find("--@@") != std::string::npos)
    message = ReplaceAll(ReplaceAll(message, "--@@lt@@--", "<"), "--@@gt@@--", ">");
  // A message of several lines keeps them, whether they end in CR LF, CR or LF alone.
  const bool preformatted = message.find_first_of("\r\n") != std::string::npos;

  // Writes only the indent; each tag written after it supplies its own CR LF.
  auto open = [&AOut](int ABlanks) { AOut.append(static_cast<std::size_t>(ABlanks), ' '); };
  open(16);
  AOut += "<tr";
  // Gives plain "<tr" + ">" for levels without a style.
  AOut += RowStyle(AEvent.GetLevel());
  AOut += ">\r\n";
  open(20);
  AOut += "<td title=\"Timestamp\">";
  AppendEventTimestamp(AOut, AEvent);
  AOut += "</td>\r\n";
  open(20);
  AOut += "<td title=\"Level\" class=\"";
  // The level name is written unescaped, once as the cell's class and once as its text.
  AOut += level;
  AOut += "\">";
  AOut += level;
  AOut += "</td>\r\n";
  open(20);
  AOut += "<td title=\"User\">";
  AppendEscapedAngles(AOut, AEvent.GetUser());
  AOut += "</td>\r\n";
  open(20);
  AOut += "<td title=\"Type\">";
  AppendEscapedAngles(AOut, AEvent.GetType());
  AOut += "</td>\r\n";
  open(20);
  AOut += "<td title=\"Thread\">";
  AOut += std::to_string(AEvent.GetThreadId());
  AOut += "</td>\r\n";
  open(20);
  AOut += "<td title=\"Message\">";
  // PRE wraps only the message and the exception part, so their line breaks are kept.
  if (preformatted) AOut += "<PRE>";
  AOut += message;
  AOut += exceptionPart;
  if (preformatted) AOut += "</PRE>";
  AOut += stackTable;
  AOut += "</td>\r\n";
  open(16);
  AOut += "</tr>\r\n";
}

}  // namespace kclog
