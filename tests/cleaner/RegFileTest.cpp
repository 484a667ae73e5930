// The registry editor's export format: the bytes the backup writes, values of every type
// back byte for byte, what the reader tolerates and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/RegFile.h"

using namespace kclog;

using namespace kc::cleaner;

namespace {

// UTF-16 LE bytes of ASCII text, as a registry file holds it.
std::string Utf16(std::string_view AText)
{
    std::string Bytes;
    for (const char C : AText) {
        Bytes.push_back(C);
        Bytes.push_back('\0');
    }
    return Bytes;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> AList)
{
    std::vector<std::uint8_t> Out;
    for (const int B : AList)
        Out.push_back(static_cast<std::uint8_t>(B));
    return Out;
}

std::vector<std::uint8_t> Counting(std::size_t ACount)
{
    std::vector<std::uint8_t> Out;
    for (std::size_t Index = 0; Index < ACount; ++Index)
        Out.push_back(static_cast<std::uint8_t>(Index));
    return Out;
}

// The line of hex bytes from AFrom to ATo - 1, "xx," each, for the expected files.
std::string HexRun(std::size_t AFrom, std::size_t ATo, bool ALastComma)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (std::size_t Index = AFrom; Index < ATo; ++Index) {
        Out += Digits[(Index >> 4) & 0xF];
        Out += Digits[Index & 0xF];
        if (Index + 1 < ATo || ALastComma)
            Out += ',';
    }
    return Out;
}

} // namespace

// One key with a value of every form, written exactly as the registry editor writes it:
// header, escapes, the default value, dword, the hex forms with their type numbers, and a
// long binary value continued at the editor's 80 columns.
TEST(RegFile, WritesTheRegistryEditorsText)
{
    const TRegKey Key{
        L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}",
        {
            TRegValue::Text(L"", L"KeltoReader Control"),
            TRegValue::Text(L"Path \"quoted\"", L"C:\\Program Files\\Kelto\\"),
            TRegValue::Dword(L"Count", 42),
            {L"Blob", RegBinary, Bytes({0x00, 0x01, 0xFE, 0xFF})},
            TRegValue::Text(L"Expand", L"%A%", RegExpandSz),
            TRegValue::MultiText(L"Multi", {L"a", L"b"}),
            TRegValue::Qword(L"Big", 0x0102030405060708ull),
            {L"Nothing", RegNone, {}},
            {L"Own", 0x100000, Bytes({0x01})},
            {L"Settings", RegBinary, Counting(70)},
        }};
    const std::string Expected = "\xFF\xFE" +
        Utf16("Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}]\r\n"
              "@=\"KeltoReader Control\"\r\n"
              "\"Path \\\"quoted\\\"\"=\"C:\\\\Program Files\\\\Kelto\\\\\"\r\n"
              "\"Count\"=dword:0000002a\r\n"
              "\"Blob\"=hex:00,01,fe,ff\r\n"
              "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
              "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
              "\"Big\"=hex(b):08,07,06,05,04,03,02,01\r\n"
              "\"Nothing\"=hex(0):\r\n"
              "\"Own\"=hex(100000):01\r\n"
              // "Settings"=hex: is 15 characters: 21 bytes fill the first line to 78 with
              // its backslash, 25 bytes every line after it.
              "\"Settings\"=hex:" +
            HexRun(0, 21, true) +
            "\\\r\n"
            "  " +
            HexRun(21, 46, true) +
            "\\\r\n"
            "  " +
            HexRun(46, 70, false) +
            "\r\n"
            "\r\n");
    EXPECT_EQ(RegFileText({Key}), Expected);
    EXPECT_EQ(RegFileHeader() + RegKeyText(Key), Expected) << "a file grows key by key";
}

// Every value comes back with its type and exact bytes, including data that "..." or
// dword: could not carry: those are written in a hex form.
TEST(RegFile, ValuesOfEveryKindComeBackByteForByte)
{
    const std::vector<TRegValue> Values = {
        TRegValue::Text(L"", L"default"),
        TRegValue::Text(L"empty", L""),
        TRegValue::Text(L"\\back\\slash\\", L"\"\\\\server\\share\\\""),
        TRegValue::Text(L"non-ASCII \u00e8\u4e2d\U0001D11E", L"Citt\u00e0 \u4e2d\u6587 \U0001D11E"),
        TRegValue::Text(L"line break", L"one\r\ntwo"),
        TRegValue::Text(L"tab and ] and ;", L"a\tb ] ; c"),
        {L"no terminator", RegSz, Bytes({0x61, 0x00, 0x62, 0x00})},
        {L"inner NUL", RegSz, Bytes({0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00})},
        {L"odd length", RegSz, Bytes({0x61, 0x00, 0x00})},
        {L"empty text data", RegSz, {}},
        TRegValue::Text(L"expand", L"%SystemRoot%\\system32", RegExpandSz),
        TRegValue::MultiText(L"multi", {L"first", L"", L"third"}),
        {L"binary empty", RegBinary, {}},
        {L"binary long", RegBinary, Counting(300)},
        TRegValue::Dword(L"dword max", 0xFFFFFFFFu),
        TRegValue::Dword(L"dword zero", 0),
        {L"dword short", RegDword, Bytes({0x01, 0x02, 0x03})},
        {L"big endian", RegDwordBigEndian, Bytes({0x00, 0x00, 0x01, 0x00})},
        {L"link", RegLink, Bytes({0x5C, 0x00, 0x52, 0x00})},
        TRegValue::Qword(L"qword", 0xFEDCBA9876543210ull),
        {L"none", RegNone, Bytes({0xAA})},
        {L"own type", 0xFFFFFFFFu, Counting(3)},
    };
    const std::vector<TRegKey> Keys = {
        {L"HKEY_CURRENT_USER\\Software\\Kelto", Values},
        {L"HKEY_CURRENT_USER\\Software\\Kelto\\Empty key", {}},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Kelto [1] {x}\\]odd", {TRegValue::Dword(L"a", 1)}},
        {L"HKEY_CLASSES_ROOT\\.kelto", {TRegValue::Text(L"", L"kelto")}},
        {L"HKEY_USERS\\S-1-5-21-1\\Software\\Classes\\kelto", {}},
    };
    const std::vector<TRegKey> Read = ParseRegFile(RegFileText(Keys));
    ASSERT_EQ(Read.size(), Keys.size());
    for (std::size_t K = 0; K < Keys.size(); ++K) {
        EXPECT_EQ(Read[K].Path, Keys[K].Path);
        ASSERT_EQ(Read[K].Values.size(), Keys[K].Values.size()) << K;
        for (std::size_t V = 0; V < Keys[K].Values.size(); ++V)
            EXPECT_EQ(Read[K].Values[V], Keys[K].Values[V]) << "value " << V << " of key " << K;
    }
}

// Names a line-based file cannot carry make the writer fail, so the caller knows the key
// is not backed up, rather than write a file that reads back as something else.
TEST(RegFile, RefusesToWriteWhatCannotBeReadBack)
{
    EXPECT_THROW(RegKeyText({L"HKEY_CURRENT_USER\\a\nb", {}}), EConvertError);
    EXPECT_THROW(RegKeyText({L"HKEY_CURRENT_USER\\a", {TRegValue::Dword(L"x\ry", 1)}}), EConvertError);
    EXPECT_THROW(RegKeyText({L"HKEY_CURRENT_USER\\a", {TRegValue::Dword(std::wstring(L"x\0y", 3), 1)}}), EConvertError);
}

// What the registry editor and hand-made files may hold besides our own form: blank lines
// and comments, blanks around "=", short dwords, upper-case hex with blanks, continued
// lines, LF line ends, UTF-8 text with or without its mark.
TEST(RegFile, ReadsWhatTheRegistryEditorAndHandsWrite)
{
    const std::string Text = "\r\n"
                             "Windows Registry Editor Version 5.00\n"
                             "\n"
                             "; exported by hand\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelto]   \n"
                             "  ; a comment between values\n"
                             "@ = \"d\u00e9faut\"\n"
                             "\"n\" = dword:2A\n"
                             "\"h\"=hex: 0A, 0b ,C,\\\n"
                             "    ff\n"
                             "\"e\"=hex(2):\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Kelto\\Sub]\r\n";
    const std::vector<TRegKey> Expected = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelto",
            {TRegValue::Text(L"", L"d\u00e9faut"), TRegValue::Dword(L"n", 42),
                {L"h", RegBinary, Bytes({0x0A, 0x0B, 0x0C, 0xFF})}, {L"e", RegExpandSz, {}}}},
        {L"HKEY_CURRENT_USER\\Software\\Kelto\\Sub", {}},
    };
    EXPECT_EQ(ParseRegFile(Text), Expected);
    EXPECT_EQ(ParseRegFile("\xEF\xBB\xBF" + Text), Expected);
    // The same text as the registry editor's UTF-16 with its mark.
    std::string Wide = "\xFF\xFE";
    for (const char16_t Unit :
        std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\.DEFAULT\\x]\r\n"
                       u"\"\u4e2d\"=\"\U0001D11E\"\r\n"))
        Wide += std::string{static_cast<char>(Unit & 0xFF), static_cast<char>(Unit >> 8)};
    EXPECT_EQ(ParseRegFile(Wide),
        (std::vector<TRegKey>{{L"HKEY_USERS\\.DEFAULT\\x", {TRegValue::Text(L"\u4e2d", L"\U0001D11E")}}}));
}

// Files the undo must not act on are refused with the line that is wrong.
TEST(RegFile, RefusesMalformedFilesNamingTheLine)
{
    const std::string H = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string K = H + "[HKEY_CURRENT_USER\\Software\\Kelto]\r\n";
    const struct {
        std::string Text;
        std::size_t Line;
        const char* Says;
    } Cases[] = {
        {"REGEDIT4\r\n", 1, "REGEDIT4"},
        {"Windows Registry Editor Version 4.00\r\n", 1, "starts with"},
        {H + "[-HKEY_CURRENT_USER\\Software\\Kelto]\r\n", 3, "key deletions"},
        {H + "\"a\"=\"b\"\r\n", 3, "before the first [key]"},
        {H + "[HKEY_SOMEWHERE\\Kelto]\r\n", 3, "starts with HKEY_LOCAL_MACHINE"},
        {H + "[Software\\Kelto]\r\n", 3, "starts with HKEY_LOCAL_MACHINE"},
        {H + "[HKEY_CURRENT_USER\\Software\\Kelto\r\n", 3, "ends with"},
        {H + "[HKEY_CURRENT_USER\\\\Kelto]\r\n", 3, "empty part"},
        {H + "[HKEY_CURRENT_USER\\Kelto\\]\r\n", 3, "empty part"},
        {K + "\"a\"=-\r\n", 4, "value deletions"},
        {K + "\"a\"=dword:123456789\r\n", 4, "dword"},
        {K + "\"a\"=dword:\r\n", 4, "dword"},
        {K + "\"a\"=dword:12g4\r\n", 4, "dword"},
        {K + "\"a\"=hex:0g\r\n", 4, "hex data"},
        {K + "\"a\"=hex:123\r\n", 4, "hex data"},
        {K + "\"a\"=hex:01,,02\r\n", 4, "hex data"},
        {K + "\"a\"=hex:,\r\n", 4, "hex data"},
        {K + "\"a\"=hex(:01\r\n", 4, "hex(N)"},
        {K + "\"a\"=hex(123456789):01\r\n", 4, "hex(N)"},
        {K + "\"a\"=hex:01,\\", 5, "ends inside"},
        {K + "\"a\"=\"open\r\n", 4, "not closed"},
        {K + "\"a\"=\"C:\\temp\"\r\n", 4, "backslash"},
        {K + "\"a\"=\"b\" ; note\r\n", 4, "nothing may follow"},
        {K + "\"\"=\"b\"\r\n", 4, "written @"},
        {K + "\"a\" \"b\"\r\n", 4, "followed by"},
        {K + "\"a\"=str(2):\"x\"\r\n", 4, "a value is"},
        {K + "junk\r\n", 4, "a line must be"},
        {K + "\"a\r\"=dword:1\r\n", 4, "carriage return"},
        {"\xFF\xFE" + Utf16("Windows Registry Editor Version 5.00\r\n") + "x", 0, "UTF-16"},
        {"", 2, "empty"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        try {
            ParseRegFile(Case.Text);
            ADD_FAILURE() << "accepted";
        } catch (const ERegFileError& E) {
            EXPECT_EQ(E.Line(), Case.Line) << E.Message();
            EXPECT_NE(E.Message().find(Case.Says), std::string::npos) << E.Message();
        }
    }
}
