// The XML layout.
#include "logging/output/TXMLLayoutUnit.h"

namespace {

// Works byte by byte. UTF-8 continuation bytes pass through unchanged, since none of them equals
// these ASCII characters. The apostrophe is left as it is, because every value is placed between
// double quotes.
std::string EscapeAttribute(std::string_view AValue) {
  std::string out;
  out.reserve(AValue.size());
  for (char c : AValue) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Text to be placed inside "<![CDATA[" ... "]]>": every "]]>" ends one section after its
// "]]" and starts the next one with ">".
std::string CDataContent(std::string_view AText) { return ReplaceAll(AText, "]]>", "]]]]><![CDATA[>"); }

}  // namespace

std::string TXMLLayout::Format(const TLoggingEvent& AEvent) {
  // The attribute order is fixed: timestamp, user, type, level. Each value is escaped before it is
  // placed between its quotes.
  std::string text = "<LogLibrary:event timestamp=\"";
  text += EscapeAttribute(EventTimestamp(AEvent));
  text += "\" user=\"";
  text += EscapeAttribute(AEvent.GetUser());
  text += "\" type=\"";
  text += EscapeAttribute(AEvent.GetType());
  text += "\" level=\"";
  text += EscapeAttribute(AEvent.GetLevel()->Name());
  text += "\">\r\n";
  text += "    <LogLibrary:message><![CDATA[";
  text += CDataContent(AEvent.GetMessage());
  text += "]]></LogLibrary:message>\r\n";
  if (!AEvent.GetExceptionClassName().empty()) {
    text += "    <LogLibrary:exception class=\"";
    text += EscapeAttribute(AEvent.GetExceptionClassName());
    text += "\"><![CDATA[";
    // The message and the stack are joined before the split, so a "]]>" that spans the joint is
    // split too. For example, "a]]>b" becomes "a]]]]><![CDATA[>b".
    text += CDataContent(AEvent.GetExceptionMsg() + " - STACK TRACE: " + EventStackText(AEvent));
    text += "]]></LogLibrary:exception>\r\n";
  }
  // There is no root element: each event element ends with CR LF and stands alone.
  text += "</LogLibrary:event>\r\n";
  return text;
}
