// The XML layout.
#include "logging/output/XMLLayout.h"
#include "base/Utf.h"

namespace kclog {

namespace {

// Whether XML 1.0 can carry the character (its "Char" production).
bool IsXmlChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
        (C >= 0x10000 && C <= 0x10FFFF);
}

// AText as XML can carry it: each byte that starts no well-formed UTF-8 sequence, and
// each character XML does not allow, replaced by U+FFFD. Returns AText itself (no copy)
// when it needs no change, which is the common case; AStore then holds the changed text.
std::string_view XmlCarried(std::string_view AText, std::string& AStore)
{
    std::size_t pos = 0;
    char32_t cp = 0;
    auto carriedAt = [&](std::size_t AAt, std::size_t& ALength) {
        const auto b = static_cast<unsigned char>(AText[AAt]);
        if (b >= 0x20 && b < 0x80) {
            ALength = 1;
            return true;
        }
        ALength = Utf8WellFormedAt(AText, AAt, cp);
        return ALength > 0 && IsXmlChar(cp);
    };
    std::size_t length = 0;
    while (pos < AText.size() && carriedAt(pos, length))
        pos += length;
    if (pos == AText.size())
        return AText;
    AStore.assign(AText.substr(0, pos));
    while (pos < AText.size()) {
        if (carriedAt(pos, length)) {
            AStore.append(AText.substr(pos, length));
        } else {
            AStore += "\xEF\xBF\xBD";
            if (length == 0)
                length = 1;
        }
        pos += length;
    }
    return AStore;
}

// Appends the value escaped for an attribute between double quotes.
void AppendAttribute(std::string& out, std::string_view AValue)
{
    std::string store;
    const std::string_view value = XmlCarried(AValue, store);
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out.push_back(c);
        }
    }
}

// Appends text to be placed inside "<![CDATA[" ... "]]>": every "]]>" ends one section
// after its "]]" and starts the next one with ">".
void AppendCDataContent(std::string& AOut, std::string_view AText)
{
    std::string store;
    const std::string_view text = XmlCarried(AText, store);
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find("]]>", from);
        if (end == std::string_view::npos) {
            AOut.append(text.substr(from));
            return;
        }
        AOut.append(text.substr(from, end - from));
        AOut += "]]]]><![CDATA[>";
        from = end + 3;
    }
}

} // namespace

std::string TXMLLayout::Format(const TLoggingEvent& AEvent)
{
    std::string text;
    FormatTo(text, AEvent);
    return text;
}

void TXMLLayout::FormatTo(std::string& text, const TLoggingEvent& AEvent)
{
    text += "<LogLibrary:event timestamp=\"";
    // The timestamp is digits and underscores: nothing in it needs escaping.
    AppendEventTimestamp(text, AEvent);
    text += "\" user=\"";
    AppendAttribute(text, AEvent.GetUser());
    text += "\" type=\"";
    AppendAttribute(text, AEvent.GetType());
    text += "\" level=\"";
    AppendAttribute(text, AEvent.GetLevel()->Name());
    text += "\">\r\n";
    text += "    <LogLibrary:message><![CDATA[";
    AppendCDataContent(text, AEvent.GetMessage());
    text += "]]></LogLibrary:message>\r\n";
    if (!AEvent.GetExceptionClassName().empty()) {
        text += "    <LogLibrary:exception class=\"";
        AppendAttribute(text, AEvent.GetExceptionClassName());
        text += "\"><![CDATA[";
        AppendCDataContent(text, AEvent.GetExceptionMsg() + " - STACK TRACE: " + EventStackText(AEvent));
        text += "]]></LogLibrary:exception>\r\n";
    }
    text += "</LogLibrary:event>\r\n";
}

} // namespace kclog
