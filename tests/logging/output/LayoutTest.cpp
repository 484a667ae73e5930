// The five layouts, byte for byte.
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/LogLog.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/PatternLayout.h"
#include "logging/output/SimpleLayout.h"
#include "logging/output/XMLLayout.h"

using namespace kclog;

namespace {

using logtest::MakeEvent;

// Each test builds its own layout, so no formatting state carries from one test into the next;
// FTime and FError are the only inputs the tests share.
class LayoutTest : public logtest::LoggingTest {
protected:
    // 5 March 2024 14:07:09.042, the moment of every event below.
    const TDateTime FTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 42);
    // The angle brackets in this text show each layout's escaping: HTML turns them into entity
    // references, while the XML, CSV and simple layouts write them unchanged.
    const EInOutError FError{"disk <full>"};
};

// ---------------------------------------------------------------------------------------
// Simple layout

TEST_F(LayoutTest, SimpleLayoutLines)
{
    TSimpleLayout layout;
    // The level name is padded to ten characters and followed by " - ", and a WARN message gets
    // the "## " marker in front of its text.
    EXPECT_EQ(layout.Format(*MakeEvent(WARN, "disk low", FTime)), "20240305_140709_042 - WARN       - ## disk low");
    // ADVINFO gets no marker, so the marker depends on the level: none here, "##" for WARN, "####"
    // for ERROR.
    EXPECT_EQ(layout.Format(*MakeEvent(ADVINFO, "x", FTime)), "20240305_140709_042 - ADVINFO    - x");
    // The stack text "frame 1\r\nframe 2" is split at its line breaks; each frame is indented
    // three spaces, and every output line ends in CR LF, the last one included.
    EXPECT_EQ(layout.Format(*MakeEvent(ERROR, "failed", FTime, "", "", "ROOT", &FError, "frame 1\r\nframe 2")),
        "20240305_140709_042 - ERROR      - #### failed\r\n"
        "###EInOutError: disk <full>\r\n"
        "###Stack trace:\r\n"
        "   frame 1\r\n"
        "   frame 2\r\n");
    // With an exception and an empty stack the text ends with the stack title.
    EXPECT_EQ(layout.Format(*MakeEvent(INFO, "m", FTime, "", "", "ROOT", &FError)),
        "20240305_140709_042 - INFO       - m\r\n###EInOutError: disk <full>\r\n###Stack trace:\r\n");
    EXPECT_EQ(layout.GetContentType(), "text/plain");
    // Plain text has neither a header nor a footer, so the two are checked together as one empty
    // string.
    EXPECT_EQ(layout.GetHeader() + layout.GetFooter(), "");
}

// ---------------------------------------------------------------------------------------
// CSV layout

TEST_F(LayoutTest, CsvLayoutFieldsAndQuoting)
{
    TCSVLayout layout;
    // The header lists the seven columns in the order every Format line writes them.
    EXPECT_EQ(layout.GetHeader(), "Time;Level;User;Type;Thread;Message;Exception");
    EXPECT_EQ(layout.GetFooter(), "");
    EXPECT_EQ(layout.GetContentType(), "text/csv");

    // The message is always quoted, even when it needs no quoting, and each double quote inside it
    // becomes two apostrophes.
    auto plain = MakeEvent(INFO, "He said \"no\"", FTime, "MAIN", "SQL");
    // Every event here is made on this thread, so one thread string serves all the expected lines.
    const std::string thread = std::to_string(plain->GetThreadId());
    EXPECT_EQ(layout.Format(*plain), "20240305_140709_042;INFO;MAIN;SQL;" + thread + ";\"He said ''no''\";");

    // FATAL puts six "#" before the message. The exception column joins the class, the text and
    // the stack with nothing in between; each stack line ends in CR LF, and the stack's quotes
    // become apostrophes too.
    auto failed = MakeEvent(FATAL, "m", FTime, "", "", "ROOT", &FError, "f1\nf\"2\"");
    EXPECT_EQ(layout.Format(*failed),
        "20240305_140709_042;FATAL;;;" + thread + ";\"###### m\";\"EInOutError: disk <full>f1\r\nf''2''\r\n\"");

    // A user or type that would split the line is quoted like the message; others are not.
    const struct {
        // text is the user or type given to the event; field is what must stand between the
        // semicolons.
        const char* text;
        const char* field;
    } cases[] = {{"a;b", "\"a;b\""}, {"say \"hi\"", "\"say ''hi''\""}, {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\n", "\"lf\n\""}, {"O'Brien, Jr. ''x''", "O'Brien, Jr. ''x''"}};
    // Each text is tried once as the user and once as the type, so both columns follow one quoting
    // rule. The "lf\n" case shows that a lone LF forces quotes as well, and a line break inside
    // quotes is kept as written.
    for (const auto& c : cases) {
        EXPECT_EQ(layout.Format(*MakeEvent(INFO, "m", FTime, c.text, "SQL")),
            std::string("20240305_140709_042;INFO;") + c.field + ";SQL;" + thread + ";\"m\";")
            << c.text;
        EXPECT_EQ(layout.Format(*MakeEvent(INFO, "m", FTime, "MAIN", c.text)),
            std::string("20240305_140709_042;INFO;MAIN;") + c.field + ";" + thread + ";\"m\";")
            << c.text;
    }
}

// ---------------------------------------------------------------------------------------
// XML layout

// The character data of the first element named ATag, CDATA sections joined, as an XML
// parser reports it; fails the test when the element is not well-formed CDATA.
std::string CharacterData(const std::string& AXml, const std::string& ATag)
{
    std::size_t pos = AXml.find("<" + ATag);
    // The data begins after the first ">" following the tag name, so the attributes never count as
    // content.
    pos = AXml.find('>', pos) + 1;
    const std::size_t end = AXml.find("</" + ATag + ">", pos);
    std::string data;
    // Each pass consumes one whole CDATA section. A text holding "]]>" can only be carried split
    // across sections, and joining them here gives back the text as written.
    while (pos < end) {
        if (AXml.compare(pos, 9, "<![CDATA[") != 0) {
            ADD_FAILURE() << "text outside CDATA in " << AXml.substr(pos, end - pos);
            return data;
        }
        // pos + 9 skips the nine characters of "<![CDATA["; the body runs to the next "]]>", so no
        // single body can hold that sequence itself.
        const std::size_t close = AXml.find("]]>", pos + 9);
        data += AXml.substr(pos + 9, close - pos - 9);
        pos = close + 3;
    }
    return data;
}

TEST_F(LayoutTest, XmlLayoutElements)
{
    TXMLLayout layout;
    EXPECT_EQ(layout.GetContentType(), "text/xml");
    EXPECT_EQ(layout.GetHeader() + layout.GetFooter(), "");
    // The attributes come in the order timestamp, user, type, level, and the message sits in one
    // CDATA section with the WARN marker.
    EXPECT_EQ(layout.Format(*MakeEvent(WARN, "disk low", FTime, "MAIN", "IO")),
        "<LogLibrary:event timestamp=\"20240305_140709_042\" user=\"MAIN\" type=\"IO\" level=\"WARN\">\r\n"
        "    <LogLibrary:message><![CDATA[## disk low]]></LogLibrary:message>\r\n"
        "</LogLibrary:event>\r\n");
    // An empty user and type are still written as empty attributes. The exception element carries
    // the class in an attribute, and its CDATA holds the text, " - STACK TRACE: " and the stack
    // with its CR LF kept.
    EXPECT_EQ(layout.Format(*MakeEvent(ERROR, "failed", FTime, "", "", "ROOT", &FError, "f1\r\nf2\r\n")),
        "<LogLibrary:event timestamp=\"20240305_140709_042\" user=\"\" type=\"\" level=\"ERROR\">\r\n"
        "    <LogLibrary:message><![CDATA[#### failed]]></LogLibrary:message>\r\n"
        "    <LogLibrary:exception class=\"EInOutError\"><![CDATA[disk <full> - STACK TRACE: f1\r\nf2\r\n]]>"
        "</LogLibrary:exception>\r\n"
        "</LogLibrary:event>\r\n");
}

TEST_F(LayoutTest, XmlLayoutStaysWellFormedForAnyText)
{
    TXMLLayout layout;
    // The message holds "]]>" twice, a longer run of brackets and a CDATA opener; CharacterData
    // recovering it exactly shows the sections were split where they had to be.
    const std::string message = "a]]>b]]]>c<![CDATA[d]]";
    EInOutError tricky("x]]>y");
    const std::string xml = layout.Format(*MakeEvent(INFO, message, FTime, "<bob & \"co\">", "a>b", "ROOT", &tricky));
    EXPECT_EQ(CharacterData(xml, "LogLibrary:message"), message);
    // An exception with no stack still gets the " - STACK TRACE: " suffix, with nothing after it.
    EXPECT_EQ(CharacterData(xml, "LogLibrary:exception"), "x]]>y - STACK TRACE: ");
    // In attributes "<", ">", "&" and the double quote become entity references.
    EXPECT_NE(xml.find("user=\"&lt;bob &amp; &quot;co&quot;&gt;\" type=\"a&gt;b\""), std::string::npos) << xml;
}

// What XML cannot carry at all (control characters, U+FFFF, bytes that are no UTF-8) is
// written as U+FFFD; tabs and line breaks in attributes are character references, since a
// parser reads them as blanks otherwise. Other text, UTF-8 included, is written unchanged.
TEST_F(LayoutTest, XmlLayoutWritesOnlyWhatXmlCarries)
{
    TXMLLayout layout;
    const std::string fffd = "\xEF\xBF\xBD";
    // Traced: "a", then U+0001 becomes one U+FFFD, "b", the byte FF becomes one, "c", U+FFFF
    // becomes one; "d" and the rest, the tab, CR LF, the two-byte "é" and the four-byte character,
    // pass unchanged.
    const std::string xml = layout.Format(*MakeEvent(INFO,
        "a\x01"
        "b\xFF"
        "c\xEF\xBF\xBF"
        "d\tcaf\xC3\xA9\r\n\xF0\x9F\x98\x80",
        FTime, "u\tv\r\nw\x1B", "t\xC3"));
    EXPECT_EQ(CharacterData(xml, "LogLibrary:message"),
        "a" + fffd + "b" + fffd + "c" + fffd + "d\tcaf\xC3\xA9\r\n\xF0\x9F\x98\x80");
    // In the user attribute the tab, CR and LF become &#9;, &#13; and &#10;, and ESC becomes
    // U+FFFD. The type ends in the lead byte C3 with nothing after it, a cut sequence that becomes
    // one U+FFFD.
    EXPECT_NE(xml.find("user=\"u&#9;v&#13;&#10;w" + fffd + "\" type=\"t" + fffd + "\""), std::string::npos) << xml;
}

// ---------------------------------------------------------------------------------------
// HTML layout

TEST_F(LayoutTest, HtmlLayoutHeaderAndFooter)
{
    THTMLLayout layout;
    EXPECT_EQ(layout.GetTitle(), "LogLibrary Log Messages");
    // The title is text: it reaches the title element with "<", ">" and "&" escaped.
    layout.SetTitle("<Wizard> & co");
    EXPECT_EQ(layout.GetContentType(), "text/html");
    // The header is built from the current title, so it reflects the SetTitle above. It leaves
    // tbody open; the rows that Format writes go inside it.
    EXPECT_EQ(layout.GetHeader(),
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n"
        "    \"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
        "<html>\r\n"
        "    <head>\r\n"
        "        <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
        "        <title>&lt;Wizard&gt; &amp; co</title>\r\n"
        "        <style type=\"text/css\">\r\n"
        "        <!--\r\n"
        "            body {background: #FFFFFF; margin: 6px; font-family: arial,sans-serif; font-size: small;}\r\n"
        "            table {font-family: arial,sans-serif; font-size: 9pt;}\r\n"
        "            th {background: #336699; color: #FFFFFF; text-align: left;}\r\n"
        "            td.debug {color: #339933}\r\n"
        "            td.warn {color: #FF9229}\r\n"
        "            td.error {color: #CC0000}\r\n"
        "            td.fatal {color: #FF0000}\r\n"
        "        -->\r\n"
        "        </style>\r\n"
        "    </head>\r\n"
        "    <body>\r\n"
        "        <table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">\r\n"
        "            <thead>\r\n"
        "                <tr>\r\n"
        "                    <th>Time</th>\r\n"
        "                    <th>Level</th>\r\n"
        "                    <th>User</th>\r\n"
        "                    <th>Type</th>\r\n"
        "                    <th>Thread</th>\r\n"
        "                    <th>Message</th>\r\n"
        "                </tr>\r\n"
        "            </thead>\r\n"
        "            <tbody>\r\n");
    // The footer closes tbody, table, body and html, in that order, the elements the header left
    // open.
    EXPECT_EQ(layout.GetFooter(), "            </tbody>\r\n        </table>\r\n    </body>\r\n</html>\r\n");
    // An empty title gives an empty title element, not the default one.
    layout.SetTitle("");
    EXPECT_NE(layout.GetHeader().find("<title></title>"), std::string::npos);
}

TEST_F(LayoutTest, HtmlLayoutRow)
{
    THTMLLayout layout;
    auto event = MakeEvent(INFO, "ok", FTime, "MAIN", "SQL");
    // A row has six cells in the header's column order, and the level cell's class is the level's
    // name.
    EXPECT_EQ(layout.Format(*event),
        "                <tr>\r\n"
        "                    <td title=\"Timestamp\">20240305_140709_042</td>\r\n"
        "                    <td title=\"Level\" class=\"INFO\">INFO</td>\r\n"
        "                    <td title=\"User\">MAIN</td>\r\n"
        "                    <td title=\"Type\">SQL</td>\r\n"
        "                    <td title=\"Thread\">" +
            std::to_string(event->GetThreadId()) +
            "</td>\r\n"
            "                    <td title=\"Message\">ok</td>\r\n"
            "                </tr>\r\n");
}

TEST_F(LayoutTest, HtmlLayoutRowStylesByLevel)
{
    THTMLLayout layout;
    const std::vector<std::pair<const TLevel*, std::string>> cases = {
        {INFO, "<tr>"},
        {DEBUG, "<tr>"},
        {WARN, "<tr style=\"background-color: yellow;\">"},
        {ERROR, "<tr style=\"background-color: orange;\">"},
        {FATAL, "<tr style=\"background-color: red;\">"},
    };
    // Only the row's opening is compared: 16 spaces, the tr tag and CR LF, so for "<tr>" the
    // length is 16 + 4 + 2 = 22. INFO and DEBUG rows have no style; WARN, ERROR and FATAL get a
    // background colour.
    for (const auto& [level, opening] : cases)
        EXPECT_EQ(layout.Format(*MakeEvent(level, "m", FTime)).substr(0, 16 + opening.size() + 2),
            std::string(16, ' ') + opening + "\r\n")
            << level->Name();
}

// The text of the message cell of a row.
std::string MessageCell(const std::string& ARow)
{
    const std::string open = "<td title=\"Message\">";
    std::size_t start = ARow.find(open) + open.size();
    // The cell runs to the last "</td>" of the row, so the stack table nested in the message cell
    // stays in the returned text.
    return ARow.substr(start, ARow.rfind("</td>") - start);
}

// A message is text: "&", "<" and ">" are escaped, so it shows as written and cannot put
// mark-up into the page. The markers become real angle brackets only in a layout that
// allows mark-up, and even there the text around them is escaped.
TEST_F(LayoutTest, HtmlLayoutMessageCell)
{
    struct Case {
        bool allowMarkup;
        const char* message;
        const char* cell;
    };
    // Without mark-up the markers hold no "&", "<" or ">", so they pass literally. With mark-up
    // the text between them is still escaped (the "&" in the href, the "<i>"), and the malformed
    // "--@@lt@--" stays as written. A CR or LF anywhere wraps the cell in PRE, with the line
    // breaks kept.
    const Case cases[] = {
        {false, "a<b>c", "a&lt;b&gt;c"},
        {false, "fish & chips", "fish &amp; chips"},
        {false, "&lt;b&gt; is already escaped", "&amp;lt;b&amp;gt; is already escaped"},
        {false, "--@@lt@@--script--@@gt@@--x", "--@@lt@@--script--@@gt@@--x"},
        {false, "--@@lt@@--b--@@gt@@--<i>&", "--@@lt@@--b--@@gt@@--&lt;i&gt;&amp;"},
        {true, "--@@lt@@--b--@@gt@@--x", "<b>x"},
        {true, "--@@lt@@--a href=\"?p=1&q=2\"--@@gt@@--<i>--@@lt@@--/a--@@gt@@--",
            "<a href=\"?p=1&amp;q=2\">&lt;i&gt;</a>"},
        {true, "fish & <chips> &amp;", "fish &amp; &lt;chips&gt; &amp;amp;"},
        {true, "--@@lt@--", "--@@lt@--"},
        {false, "one\rtwo", "<PRE>one\rtwo</PRE>"},
        {false, "one\r\ntwo", "<PRE>one\r\ntwo</PRE>"},
        {true, "one\ntwo\n--@@lt@@--b--@@gt@@--three", "<PRE>one\ntwo\n<b>three</PRE>"},
    };
    for (const Case& c : cases) {
        // A fresh layout for each case keeps an earlier SetAllowMarkup from reaching the next one.
        THTMLLayout layout;
        layout.SetAllowMarkup(c.allowMarkup);
        EXPECT_EQ(MessageCell(layout.Format(*MakeEvent(INFO, c.message, FTime))), c.cell)
            << c.message << (c.allowMarkup ? " (mark-up allowed)" : "");
    }
    THTMLLayout layout;
    EXPECT_FALSE(layout.GetAllowMarkup()) << "mark-up must be asked for";

    // The exception follows the message; in a message with a CR both sit inside PRE.
    EXPECT_EQ(MessageCell(layout.Format(*MakeEvent(INFO, "a\rb", FTime, "", "", "ROOT", &FError))),
        "<PRE>a\rb<BR>EInOutError: disk &lt;full&gt;</PRE>");
    // Stack lines are plain text: a C++ frame's template brackets and ampersands are escaped.
    EXPECT_EQ(MessageCell(layout.Format(*MakeEvent(INFO, "m", FTime, "", "", "ROOT", &FError, "f<int>(a&&)\nf2"))),
        "m<BR>EInOutError: disk &lt;full&gt;"
        "<table cellspacing=\"0\" cellpadding=\"4\" width=\"100%\"><thead><tr><th>Stack trace</th></thead><tbody>\r\n"
        "<tr><td>f&lt;int&gt;(a&amp;&amp;)</td></tr>\r\n"
        "<tr><td>f2</td></tr>\r\n"
        "</tbody></table>\r\n");
}

// User, type and an exception's text come from callers too: text, never mark-up, so "&"
// is escaped there as in the message (a bare "&" would start an entity of the caller's).
TEST_F(LayoutTest, HtmlLayoutEscapesUserTypeAndException)
{
    THTMLLayout layout;
    const std::string row = layout.Format(*MakeEvent(INFO, "m", FTime, "<script>", "a>b & c"));
    EXPECT_NE(row.find("<td title=\"User\">&lt;script&gt;</td>"), std::string::npos) << row;
    EXPECT_NE(row.find("<td title=\"Type\">a&gt;b &amp; c</td>"), std::string::npos) << row;

    // A std::runtime_error works as well as EInOutError. The "&amp;" already in its text is
    // escaped again, so no text is taken as a ready-made entity.
    const std::runtime_error failure("R&D <down> &amp;");
    const std::string failed = layout.Format(*MakeEvent(ERROR, "m", FTime, "", "", "ROOT", &failure));
    EXPECT_NE(failed.find(": R&amp;D &lt;down&gt; &amp;amp;"), std::string::npos) << failed;
}

// ---------------------------------------------------------------------------------------
// Pattern layout

TEST_F(LayoutTest, PatternLayoutConversions)
{
    struct Case {
        const char* Pattern;
        const char* Message;
        const char* Expected;
    };
    // %n writes a single CR, and an empty pattern formats like "%m%n". Both %d in "%d %d{yyyy}"
    // use the braces' format, so one date format serves every %d of a pattern. %L is the logger
    // name, and INFO messages carry no marker.
    const Case cases[] = {
        {"%d{yyyy} [%-5p] %L - %m%n", "ok", "2024 [INFO ] ROOT - ok\r"},
        {"%.3m", "abcdef", "abc"},
        {"%8m", "abc", "     abc"},
        {"%-8m|", "abc", "abc     |"},
        {"%d %d{yyyy}", "m", "2024 2024"},
        {"%d{yyyy-mm-dd hh:nn:ss,zzz} %m", "m", "2024-03-05 14:07:09,042 m"},
        {"", "ok", "ok\r"},
        {"%m%n", "ok", "ok\r"},
        {"[%p|%p] %m %m", "x", "[INFO|INFO] x x"},
        {"%5m|", "\xC3\xA9", "    \xC3\xA9|"}, // widths count characters
        {"%.1m|", "\xC3\xA9t\xC3\xA9", "\xC3\xA9|"},
        {"no conversions", "m", "no conversions"},
    };
    for (const auto& c : cases) {
        TPatternLayout layout(c.Pattern);
        EXPECT_EQ(layout.Format(*MakeEvent(INFO, c.Message, FTime)), c.Expected) << c.Pattern;
    }
    // The default layout formats like "%m%n"; the "## " is the WARN marker in front of the
    // message.
    EXPECT_EQ(TPatternLayout().Format(*MakeEvent(WARN, "w", FTime)), "## w\r");
}

TEST_F(LayoutTest, PatternLayoutCompiledTemplate)
{
    TPatternLayout layout("%d{hh:nn} %-5p %.40L %e %m%n");
    // Compiled, the message is argument 0, the level 1, the exception 2 and the logger 3. Widths
    // and precisions move into the placeholders, the braces after %d go to the separate date
    // format, and %n becomes a literal CR.
    EXPECT_EQ(layout.GetFormatString(), "%d %1:-5s %3:.40s %2:s %0:s\r");
    EXPECT_EQ(layout.GetDateFormatString(), "hh:nn");
}

TEST_F(LayoutTest, PatternLayoutExceptionAndDefaultDate)
{
    TPatternLayout withException("%m: %e");
    // %e writes the class, ": ", the text and the stack in brackets with each line ending CR LF;
    // without an exception it writes nothing.
    EXPECT_EQ(withException.Format(*MakeEvent(ERROR, "failed", FTime, "", "", "ROOT", &FError, "f1\nf2")),
        "#### failed: EInOutError: disk <full> [f1\r\nf2\r\n]");
    EXPECT_EQ(withException.Format(*MakeEvent(INFO, "fine", FTime)), "fine: ");

    TPatternLayout localeDate("%d|%m");
    // With no braces after %d, the date comes out as DateTimeToStr writes it.
    EXPECT_EQ(localeDate.Format(*MakeEvent(INFO, "m", FTime)), DateTimeToStr(FTime) + "|m");
}

TEST_F(LayoutTest, BrokenPatternsFailEveryEventAndAreReportedOnce)
{
    logtest::TempDir dir;
    const std::string file = dir.File("diag.log");
    TLogLog::initialize(file);
    // An unknown conversion, a lone trailing "%", a width on %d, stray %s and a width or precision
    // of two million all fail. Each pattern is formatted three times, and each time must throw.
    for (const char* pattern : {"%x %m", "100%", "%5d %m", "%m %s %s %s %s", "%.2000000m", "%2000000p"}) {
        TPatternLayout layout(pattern);
        for (int i = 0; i < 3; ++i)
            EXPECT_THROW(layout.Format(*MakeEvent(INFO, "m", FTime)), EConvertError) << pattern;
    }
    // The diagnostics file is read only after TLogLog::finalize, once logging to it has ended.
    TLogLog::finalize();
    const std::string diagnostics = logtest::ReadFile(file);
    for (std::string pattern : {"'%x %m'", "'100%'", "'%5d %m'", "'%m %s %s %s %s'", "'%.2000000m'", "'%2000000p'"}) {
        pattern = "TPatternLayout#Format: the pattern " + pattern;
        std::size_t first = diagnostics.find(pattern);
        EXPECT_NE(first, std::string::npos) << pattern;
        // A second match after the first would mean a pattern was reported on each event instead
        // of once.
        EXPECT_EQ(diagnostics.find(pattern, first + 1), std::string::npos) << pattern;
    }
    // The file starts with the first report, under the ERROR prefix.
    EXPECT_EQ(diagnostics.substr(0, 11), "### ERROR: ");
}

} // namespace
