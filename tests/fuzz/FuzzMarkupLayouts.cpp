// libFuzzer target: the XML, HTML and CSV layouts format one fuzzed event each. Nothing may
// crash, and each output is read back:
//   - XML: the event element is well-formed XML 1.0 (checked by the strict reader below)
//     and a reader gets back the message, the exception text, the user, the type, the
//     level and the timestamp. Characters that XML cannot carry at all (control
//     characters, bytes that are no UTF-8) come back as U+FFFD;
//   - CSV: the line, read with the layout's own quoting (a field that starts with a double
//     quote runs to the next one; the layout writes none inside a field), has its seven
//     fields, the quoted ones holding the message and the exception text with double
//     quotes written as two apostrophes;
//   - HTML: header, row and footer form a page in which every "<" starts one of the tags
//     the layout writes, and the elements nest, whatever the message holds (the markers
//     "--@@lt@@--" and "--@@gt@@--" included: by default they are text); the message is in
//     the row escaped as text ("&", "<", ">"). A layout that allows mark-up turns the
//     markers into tags of the caller's: its rows are only formatted, not checked. The
//     fuzzed title and stack lines carry no "<".
// Seeds: the event's texts (message, logger, user, type, exception message, stack), then
// the page title, each ended by "\ ".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/XMLLayout.h"

using namespace kclog;

namespace {

using kcfuzz::Check;

// ---------------------------------------------------------------------------------------
// XML

bool IsXmlChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
        (C >= 0x10000 && C <= 0x10FFFF);
}

// The text as XML can carry it: every byte that starts no well-formed UTF-8 sequence, and
// every character XML does not allow, replaced by U+FFFD.
std::string XmlCarried(std::string_view AText)
{
    std::string out;
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t cp = 0;
        const std::size_t len = kcfuzz::Utf8SequenceAt(AText, pos, cp);
        if (len == 0 || !IsXmlChar(cp)) {
            out += "\xEF\xBF\xBD";
            pos += len == 0 ? 1 : len;
            continue;
        }
        out.append(AText.substr(pos, len));
        pos += len;
    }
    return out;
}

// XML's end-of-line handling: CR LF and a lone CR become LF.
std::string XmlLineEnds(std::string_view AText)
{
    std::string out;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] != '\r') {
            out.push_back(AText[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < AText.size() && AText[i + 1] == '\n')
            ++i;
    }
    return out;
}

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // character data of the element itself, as a reader reports it
    std::vector<XmlElement> children;

    const std::string* Attribute(std::string_view AName) const
    {
        for (const auto& [n, v] : attributes)
            if (n == AName)
                return &v;
        return nullptr;
    }
};

// A strict reader of the XML the layout writes: elements, attributes, character data,
// CDATA sections and character references, with XML 1.0's rules for all of them (legal
// characters in UTF-8, names, quoted attribute values without "<", unique attributes,
// matching end tags, no "]]>" in character data, references to legal characters). It
// reports character data and attribute values as a conforming reader does, after the
// end-of-line and attribute-value normalisations. Declarations, comments and processing
// instructions are refused: the layout writes none.
class XmlReader {
public:
    explicit XmlReader(std::string_view AText)
        : FText(AText)
    {
    }

    // The top-level elements, separated only by white space; nothing when the text is not
    // well-formed.
    std::optional<std::vector<XmlElement>> ReadFragment()
    {
        for (std::size_t pos = 0; pos < FText.size();) {
            char32_t cp = 0;
            const std::size_t len = kcfuzz::Utf8SequenceAt(FText, pos, cp);
            if (len == 0 || !IsXmlChar(cp))
                return std::nullopt;
            pos += len;
        }
        std::vector<XmlElement> elements;
        SkipSpace();
        while (FPos < FText.size()) {
            XmlElement e;
            if (!Element(e))
                return std::nullopt;
            elements.push_back(std::move(e));
            SkipSpace();
        }
        return elements;
    }

private:
    static bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }
    static bool IsNameStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C == ':'; }
    static bool IsNameChar(char C) { return IsNameStart(C) || (C >= '0' && C <= '9') || C == '-' || C == '.'; }

    bool At(std::string_view AWhat) const { return FText.substr(FPos, AWhat.size()) == AWhat; }

    bool SkipSpace()
    {
        const std::size_t start = FPos;
        while (FPos < FText.size() && IsSpace(FText[FPos]))
            ++FPos;
        return FPos > start;
    }

    bool Name(std::string& AName)
    {
        if (FPos >= FText.size() || !IsNameStart(FText[FPos]))
            return false;
        const std::size_t start = FPos;
        while (FPos < FText.size() && IsNameChar(FText[FPos]))
            ++FPos;
        AName = std::string(FText.substr(start, FPos - start));
        return true;
    }

    // A reference after "&": the predefined entities and decimal or hexadecimal character
    // references to legal characters.
    bool Reference(std::string& AOut)
    {
        const std::size_t semicolon = FText.find(';', FPos);
        if (semicolon == std::string_view::npos)
            return false;
        const std::string_view body = FText.substr(FPos + 1, semicolon - FPos - 1);
        FPos = semicolon + 1;
        static const std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [n, c] : named)
            if (body == n) {
                AOut.push_back(c);
                return true;
            }
        if (body.size() < 2 || body[0] != '#')
            return false;
        const bool hex = body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8)
            return false;
        char32_t value = 0;
        for (const char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
        }
        if (!IsXmlChar(value))
            return false;
        AOut += CodePointToUtf8(value);
        return true;
    }

    bool AttributeValue(std::string& AValue)
    {
        if (FPos >= FText.size() || (FText[FPos] != '"' && FText[FPos] != '\''))
            return false;
        const char quote = FText[FPos++];
        for (;;) {
            if (FPos >= FText.size())
                return false;
            const char c = FText[FPos];
            if (c == quote) {
                ++FPos;
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&') {
                if (!Reference(AValue))
                    return false;
                continue;
            }
            if (c == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n')
                ++FPos; // one line end, one blank
            AValue.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
            ++FPos;
        }
    }

    bool Element(XmlElement& AElement)
    {
        if (!At("<"))
            return false;
        ++FPos;
        if (!Name(AElement.name))
            return false;
        for (;;) {
            const bool spaced = SkipSpace();
            if (At("/>")) {
                FPos += 2;
                return true;
            }
            if (At(">")) {
                ++FPos;
                break;
            }
            std::string name, value;
            if (!spaced || !Name(name))
                return false;
            SkipSpace();
            if (!At("="))
                return false;
            ++FPos;
            SkipSpace();
            if (!AttributeValue(value) || AElement.Attribute(name))
                return false;
            AElement.attributes.emplace_back(std::move(name), std::move(value));
        }
        // Content up to the matching end tag.
        std::string raw; // character data before end-of-line handling
        for (;;) {
            if (FPos >= FText.size())
                return false;
            if (At("</")) {
                FPos += 2;
                std::string name;
                if (!Name(name) || name != AElement.name)
                    return false;
                SkipSpace();
                if (!At(">"))
                    return false;
                ++FPos;
                AElement.text += XmlLineEnds(raw);
                return true;
            }
            if (At("<![CDATA[")) {
                const std::size_t end = FText.find("]]>", FPos + 9);
                if (end == std::string_view::npos)
                    return false;
                raw.append(FText.substr(FPos + 9, end - FPos - 9));
                FPos = end + 3;
                continue;
            }
            if (At("<")) {
                XmlElement child;
                if (!Element(child))
                    return false;
                AElement.children.push_back(std::move(child));
                continue;
            }
            if (At("]]>"))
                return false;
            if (At("&")) {
                // A reference is not subject to end-of-line handling: a CR written as
                // "&#13;" stays a CR.
                AElement.text += XmlLineEnds(raw);
                raw.clear();
                if (!Reference(AElement.text))
                    return false;
                continue;
            }
            raw.push_back(FText[FPos++]);
        }
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

bool IsBlank(std::string_view AText)
{
    return AText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void CheckXml(const TLoggingEvent& AEvent, const std::string& AXml)
{
    XmlReader reader(AXml);
    const auto fragment = reader.ReadFragment();
    Check(fragment.has_value(), "the XML layout writes well-formed XML");
    Check(fragment->size() == 1, "one element per event");
    const XmlElement& event = fragment->front();
    Check(event.name == "LogLibrary:event" && IsBlank(event.text), "the event element");
    Check(event.attributes.size() == 4, "four attributes");
    const std::string* timestamp = event.Attribute("timestamp");
    const std::string* user = event.Attribute("user");
    const std::string* type = event.Attribute("type");
    const std::string* level = event.Attribute("level");
    Check(timestamp && user && type && level, "timestamp, user, type and level");
    Check(*timestamp == EventTimestamp(AEvent), "the timestamp comes back");
    Check(*user == XmlCarried(AEvent.GetUser()), "the user comes back");
    Check(*type == XmlCarried(AEvent.GetType()), "the type comes back");
    Check(*level == AEvent.GetLevel()->Name(), "the level comes back");

    const bool hasException = !AEvent.GetExceptionClassName().empty();
    Check(event.children.size() == (hasException ? 2u : 1u), "message and exception elements");
    const XmlElement& message = event.children[0];
    Check(message.name == "LogLibrary:message" && message.attributes.empty() && message.children.empty(),
        "the message element");
    Check(message.text == XmlLineEnds(XmlCarried(AEvent.GetMessage())), "the message comes back");
    if (hasException) {
        const XmlElement& exception = event.children[1];
        Check(
            exception.name == "LogLibrary:exception" && exception.attributes.size() == 1 && exception.children.empty(),
            "the exception element");
        const std::string* cls = exception.Attribute("class");
        Check(cls && *cls == XmlCarried(AEvent.GetExceptionClassName()), "the exception class comes back");
        Check(exception.text ==
                XmlLineEnds(XmlCarried(AEvent.GetExceptionMsg() + " - STACK TRACE: " + EventStackText(AEvent))),
            "the exception text comes back");
    }
}

// ---------------------------------------------------------------------------------------
// CSV

// One record read with the layout's quoting rules; nothing when a quoted field is not
// closed, is followed by anything but the separator, or a line break ends the record
// before the text does.
std::optional<std::vector<std::string>> ReadCsvRecord(std::string_view ALine)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end;
        if (pos < ALine.size() && ALine[pos] == '"') {
            const std::size_t close = ALine.find('"', pos + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            end = close + 1;
        } else {
            end = ALine.find_first_of(";\r\n", pos);
            if (end == std::string_view::npos)
                end = ALine.size();
        }
        fields.emplace_back(ALine.substr(pos, end - pos));
        if (end == ALine.size())
            return fields;
        if (ALine[end] != ';')
            return std::nullopt;
        pos = end + 1;
    }
}

std::string CsvQuoted(std::string_view AText)
{
    return "\"" + ReplaceAll(AText, "\"", "''") + "\"";
}

void CheckCsv(const TLoggingEvent& AEvent, const std::string& ALine)
{
    const auto fields = ReadCsvRecord(ALine);
    Check(fields.has_value(), "the CSV line reads as one record");
    Check(fields->size() == 7, "seven CSV fields");
    const std::vector<std::string>& f = *fields;
    Check(f[0] == EventTimestamp(AEvent), "CSV timestamp");
    Check(f[1] == AEvent.GetLevel()->Name(), "CSV level");
    // User and type: a field that starts with a double quote is read as a quoted one.
    for (const auto& [field, text] : {std::pair{&f[2], &AEvent.GetUser()}, std::pair{&f[3], &AEvent.GetType()}})
        Check(*field == (!field->empty() && field->front() == '"' ? CsvQuoted(*text) : *text), "CSV user and type");
    Check(f[4] == std::to_string(AEvent.GetThreadId()), "CSV thread");
    Check(f[5] == CsvQuoted(AEvent.GetMessage()), "CSV message");
    if (AEvent.GetExceptionClassName().empty())
        Check(f[6].empty(), "CSV without exception");
    else
        Check(f[6] ==
                CsvQuoted(AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + EventStackText(AEvent)),
            "CSV exception");
}

// ---------------------------------------------------------------------------------------
// HTML

// Checks that every "<" of the page starts a tag the layout writes and that the elements
// nest; a table row or section may leave its "tr" open, as HTML allows.
void CheckHtmlTags(std::string_view AHtml)
{
    static const std::string_view opening[] = {"<html>", "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", "<title>",
        "<style type=\"text/css\">", "<body>", "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">", "<thead>",
        "<tbody>", "<tr>", "<th>", "<td>", "<tr style=\"background-color: yellow;\">",
        "<tr style=\"background-color: orange;\">", "<tr style=\"background-color: red;\">", "<td title=\"Timestamp\">",
        "<td title=\"User\">", "<td title=\"Type\">", "<td title=\"Thread\">", "<td title=\"Message\">", "<PRE>",
        "<BR>"};
    std::vector<std::string> open;
    std::size_t pos = 0;
    while ((pos = AHtml.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = AHtml.substr(pos);
        if (rest.rfind("<!DOCTYPE HTML PUBLIC ", 0) == 0 || rest.rfind("<!--", 0) == 0) {
            const std::string_view close = rest[2] == '-' ? "-->" : ">";
            const std::size_t end = rest.find(close);
            Check(end != std::string_view::npos, "declaration or comment closed");
            Check(rest.substr(1, end).find('<') == std::string_view::npos, "no '<' inside a declaration or comment");
            pos += end + close.size();
            continue;
        }
        const std::size_t end = rest.find('>');
        Check(end != std::string_view::npos, "tag closed");
        const std::string_view tag = rest.substr(0, end + 1);
        pos += tag.size();
        if (tag[1] == '/') {
            const std::string name(tag.substr(2, tag.size() - 3));
            while (!open.empty() && open.back() != name && open.back() == "tr")
                open.pop_back();
            Check(!open.empty() && open.back() == name, "end tag matches an open element");
            open.pop_back();
            continue;
        }
        bool known = false;
        for (const std::string_view t : opening)
            known = known || tag == t;
        constexpr std::string_view levelCell = "<td title=\"Level\" class=\"";
        if (!known && tag.rfind(levelCell, 0) == 0 && tag.size() >= levelCell.size() + 2) {
            const std::string_view level = tag.substr(levelCell.size(), tag.size() - levelCell.size() - 2);
            known = toLevel(level) != nullptr && tag.substr(tag.size() - 2) == "\">";
        }
        Check(known, "every '<' starts a tag the layout writes");
        const std::size_t nameEnd = tag.find_first_of(" >");
        const std::string name(tag.substr(1, nameEnd - 1));
        if (name != "BR" && name != "meta")
            open.push_back(name);
    }
    Check(open.empty(), "every element is closed");
}

// AText as HTML text: "&", "<" and ">" written as their entities.
std::string HtmlText(std::string_view AText)
{
    std::string out;
    for (const char c : AText) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

std::string NoAngle(std::string AText)
{
    for (char& c : AText)
        if (c == '<')
            c = '(';
    return AText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const kcfuzz::FuzzedEvent fuzzed = kcfuzz::ConsumeEvent(provider);
    const TLoggingEvent& event = *fuzzed.Event;
    const std::string title = NoAngle(provider.ConsumeRandomLengthString(64));

    TXMLLayout xml;
    const std::string xmlText = xml.Format(event);
    CheckXml(event, xmlText);
    std::string appended = "x";
    xml.FormatTo(appended, event);
    Check(appended == "x" + xmlText, "XML FormatTo appends what Format returns");

    TCSVLayout csv;
    CheckCsv(event, csv.Format(event));

    // The HTML row of the same event with its stack lines free of "<".
    std::string stack;
    for (const std::string& line : event.GetStackTrace())
        stack += NoAngle(line) + "\r\n";
    const kcfuzz::Fault<int> fault(event.GetExceptionMsg());
    const bool hasException = !event.GetExceptionClassName().empty();
    const TLoggingEvent htmlNow(event.GetLevel(), fuzzed.Message, event.GetLogger(), event.GetUser(), event.GetType(),
        "fuzz", "HOST", hasException ? &fault : nullptr, stack);
    const TLoggingEvent htmlEvent(htmlNow, event.GetStartTime());
    THTMLLayout html;
    html.SetTitle(title);
    const std::string row = html.Format(htmlEvent);
    std::string rowAppended = "x";
    html.FormatTo(rowAppended, htmlEvent);
    Check(rowAppended == "x" + row, "HTML FormatTo appends what Format returns");
    CheckHtmlTags(html.GetHeader() + row + html.GetFooter());
    Check(row.find(HtmlText(htmlEvent.GetMessage())) != std::string::npos, "the message is in the row as text");
    THTMLLayout markup;
    markup.SetAllowMarkup(true);
    const std::string markupRow = markup.Format(htmlEvent);
    if (htmlEvent.GetMessage().find("--@@") == std::string::npos)
        Check(markupRow == row, "mark-up allowed changes nothing without a marker");
    return 0;
}
