/*
 * Writes registry keys as .reg text in UTF-16 little-endian and reads such text back into keys. On
 * the writing side, RegKeyText escapes a key's path and turns each value into "text", dword: or
 * hex form, depending on its type and data, and RegFileText puts the header before the keys. On
 * the reading side, DecodeLines takes UTF-16 with a leading FF FE, or UTF-8, and splits the text
 * into lines. TParser then walks those lines with one cursor, which the hex continuations also
 * advance, and attaches each value to the last key read. Every reading error throws ERegFileError,
 * which carries the line number when there is one.
 */
#include "cleaner/RegFile.h"

#include <array>
#include <cwctype>

#include "base/Text.h"
#include "base/Utf.h"

namespace kc::cleaner {

using namespace kclog;

namespace {

using TUnits = std::u16string;

// Wide text as UTF-16 code units: the same units on Windows (a lone surrogate in a
// registry name stays as it is), encoded from code points elsewhere.
TUnits ToUnits(std::wstring_view AText)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t))
        return TUnits(AText.begin(), AText.end());
    else
        return Utf8ToUtf16(WideToUtf8(AText));
}

std::wstring FromUnits(std::u16string_view AUnits)
{
    if constexpr (sizeof(wchar_t) == sizeof(char16_t))
        return std::wstring(AUnits.begin(), AUnits.end());
    else
        return Utf8ToWide(Utf16ToUtf8(AUnits));
}

// Each byte becomes one unit unchanged, which matches UTF-16 only for ASCII bytes such as
// HeaderLine.
TUnits Ascii(std::string_view AText)
{
    return TUnits(AText.begin(), AText.end());
}

// The units as the file's bytes: UTF-16 little-endian.
std::string ToBytes(std::u16string_view AUnits)
{
    std::string Bytes;
    Bytes.reserve(AUnits.size() * 2);
    for (const char16_t Unit : AUnits) {
        // The low byte goes first: the unit 0x0041 becomes the bytes 41 00.
        Bytes.push_back(static_cast<char>(Unit & 0xFF));
        Bytes.push_back(static_cast<char>(Unit >> 8));
    }
    return Bytes;
}

const TUnits CrLf = u"\r\n";
constexpr std::string_view HeaderLine = "Windows Registry Editor Version 5.00";

// The registry editor ends a hex line once it reaches this many characters, so that with
// the continuation backslash no line is wider than 80.
constexpr std::size_t HexLineLimit = 77;

// A name or path that a line-based file cannot carry.
void CheckWritable(std::u16string_view AText, const char* AWhat)
{
    // Only NUL, CR and LF are refused; other control units are written unescaped.
    for (const char16_t Unit : AText)
        if (Unit == u'\0' || Unit == u'\r' || Unit == u'\n')
            throw EConvertError(
                std::string("A registry ") + AWhat + " holding a NUL or a line break cannot be written to a .reg file");
}

TUnits Quoted(std::u16string_view AText)
{
    TUnits Out = u"\"";
    for (const char16_t Unit : AText) {
        // Only backslash and quote are escaped, the same two that ReadQuoted accepts after a
        // backslash: a"b is written "a\"b".
        if (Unit == u'\\' || Unit == u'"')
            Out += u'\\';
        Out += Unit;
    }
    Out += u'"';
    return Out;
}

// The data as UTF-16 units when it is text that "..." gives back exactly: an even length,
// one terminating NUL and no other, no line break.
bool AsPlainText(const std::vector<std::uint8_t>& AData, TUnits& AText)
{
    // Fewer than two bytes leaves no room for the terminating NUL, and an odd count does not form
    // whole units.
    if (AData.size() < 2 || AData.size() % 2 != 0)
        return false;
    const std::size_t Count = AData.size() / 2;
    AText.clear();
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const char16_t Unit = static_cast<char16_t>(AData[2 * Index] | (AData[2 * Index + 1] << 8));
        const bool Last = Index + 1 == Count;
        // A NUL before the end, a last unit that is not NUL, or any CR or LF sends the value to
        // hex. The reader appends exactly one NUL to a quoted text, so only data that ends in one
        // NUL comes back unchanged.
        if ((Unit == u'\0') != Last || Unit == u'\r' || Unit == u'\n')
            return false;
        if (!Last)
            AText += Unit;
    }
    return true;
}

TUnits HexByte(std::uint8_t AByte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    // The high nibble comes first: 0x3C gives "3c".
    return {static_cast<char16_t>(Digits[AByte >> 4]), static_cast<char16_t>(Digits[AByte & 0xF])};
}

TUnits HexTypeTag(std::uint32_t AType)
{
    if (AType == RegBinary)
        return u"hex:";
    static constexpr char Digits[] = "0123456789abcdef";
    TUnits Number;
    // The do-while always emits at least one digit, so type 0 gives "hex(0):" and type 7 gives
    // "hex(7):", in lowercase and with no leading zeros.
    do {
        Number.insert(Number.begin(), static_cast<char16_t>(Digits[AType & 0xF]));
        AType >>= 4;
    } while (AType != 0);
    return u"hex(" + Number + u"):";
}

// "hex...:" and the bytes, comma-separated, continued with "\" + CR LF + two blanks once a
// line reaches the limit. ALineLength is what the line holds before the type tag.
void AppendHex(TUnits& AOut, std::size_t ALineLength, std::uint32_t AType, const std::vector<std::uint8_t>& AData)
{
    const TUnits Tag = HexTypeTag(AType);
    AOut += Tag;
    std::size_t LineLength = ALineLength + Tag.size();
    // Empty data writes only the tag, which ReadHexList reads back as no bytes.
    for (std::size_t Index = 0; Index < AData.size(); ++Index) {
        AOut += HexByte(AData[Index]);
        // Neither a comma nor a continuation follows the last byte, so no line ends with a
        // dangling "," or "\".
        if (Index + 1 == AData.size())
            break;
        AOut += u',';
        // Each byte adds "xx," to the line. For example, with "@=hex:" (6 characters) the line
        // reaches 6 + 3·24 = 78 after the 24th byte, so that byte ends the first line.
        LineLength += 3;
        if (LineLength >= HexLineLimit) {
            AOut += u"\\\r\n  ";
            // The two blanks of the continuation are what the new line holds.
            LineLength = 2;
        }
    }
}

void AppendValue(TUnits& AOut, const TRegValue& AValue)
{
    const TUnits Name = ToUnits(AValue.Name);
    CheckWritable(Name, "value name");
    // The empty name is written @ because ReadValue refuses "" as a name.
    TUnits Line = Name.empty() ? TUnits(u"@") : Quoted(Name);
    Line += u'=';
    TUnits Text;
    // A REG_SZ goes into quotes only when AsPlainText accepts its bytes; every other type takes
    // the dword or hex forms below.
    if (AValue.Type == RegSz && AsPlainText(AValue.Data, Text)) {
        Line += Quoted(Text);
    } else if (AValue.Type == RegDword && AValue.Data.size() == 4) {
        Line += u"dword:";
        for (std::size_t Index = 4; Index-- > 0;)
            Line += HexByte(AValue.Data[Index]);
    } else {
        // The line's length so far is passed so that the first hex line's width includes the value
        // name.
        AppendHex(Line, Line.size(), AValue.Type, AValue.Data);
    }
    AOut += Line;
    AOut += CrLf;
}

std::vector<std::uint8_t> LittleEndian(std::uint64_t AValue, std::size_t ASize)
{
    std::vector<std::uint8_t> Data(ASize);
    // Byte Index takes bits 8·Index upward: 0x12345678 in 4 bytes gives 78 56 34 12.
    for (std::size_t Index = 0; Index < ASize; ++Index)
        Data[Index] = static_cast<std::uint8_t>(AValue >> (8 * Index));
    return Data;
}

void AppendUnitsAsData(std::vector<std::uint8_t>& AData, std::u16string_view AUnits)
{
    for (const char16_t Unit : AUnits) {
        AData.push_back(static_cast<std::uint8_t>(Unit & 0xFF));
        AData.push_back(static_cast<std::uint8_t>(Unit >> 8));
    }
}

// --- Reading ------------------------------------------------------------------------------

constexpr std::array<std::u16string_view, 5> RootNames{
    u"HKEY_LOCAL_MACHINE",
    u"HKEY_CURRENT_USER",
    u"HKEY_CLASSES_ROOT",
    u"HKEY_USERS",
    u"HKEY_CURRENT_CONFIG",
};

bool IsRoot(std::u16string_view AName)
{
    for (const std::u16string_view Root : RootNames)
        if (SameText(AName, Root))
            return true;
    return false;
}

bool IsBlank(char16_t AUnit)
{
    return AUnit == u' ' || AUnit == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view AText)
{
    while (!AText.empty() && IsBlank(AText.front()))
        AText.remove_prefix(1);
    return AText;
}

std::u16string_view TrimRight(std::u16string_view AText)
{
    while (!AText.empty() && IsBlank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

std::u16string_view Trim(std::u16string_view AText)
{
    return TrimRight(TrimLeft(AText));
}

int HexDigit(char16_t AUnit)
{
    if (AUnit >= u'0' && AUnit <= u'9')
        return AUnit - u'0';
    if (AUnit >= u'a' && AUnit <= u'f')
        return AUnit - u'a' + 10;
    if (AUnit >= u'A' && AUnit <= u'F')
        return AUnit - u'A' + 10;
    return -1;
}

// A hexadecimal number of 1 to AMaxDigits digits, the whole text.
bool ParseHexNumber(std::u16string_view AText, std::size_t AMaxDigits, std::uint32_t& AValue)
{
    if (AText.empty() || AText.size() > AMaxDigits)
        return false;
    AValue = 0;
    for (const char16_t Unit : AText) {
        const int Digit = HexDigit(Unit);
        if (Digit < 0)
            return false;
        AValue = (AValue << 4) | static_cast<std::uint32_t>(Digit);
    }
    return true;
}

bool StartsWithAscii(std::u16string_view AText, std::u16string_view APrefix)
{
    return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

// The file as lines of UTF-16 units, line ends (LF, CR LF) removed.
std::vector<TUnits> DecodeLines(std::string_view ABytes)
{
    TUnits Text;
    // A leading FF FE pair, as RegFileHeader writes it, marks UTF-16 little-endian; the units are
    // then read from index 2.
    if (ABytes.size() >= 2 && static_cast<unsigned char>(ABytes[0]) == 0xFF &&
        static_cast<unsigned char>(ABytes[1]) == 0xFE) {
        if (ABytes.size() % 2 != 0)
            throw ERegFileError(0, "the file ends inside a UTF-16 character");
        Text.reserve(ABytes.size() / 2 - 1);
        for (std::size_t Index = 2; Index < ABytes.size(); Index += 2)
            Text.push_back(static_cast<char16_t>(
                static_cast<unsigned char>(ABytes[Index]) | (static_cast<unsigned char>(ABytes[Index + 1]) << 8)));
    } else {
        // Any other input is taken as UTF-8, and a UTF-8 byte order mark before it is dropped.
        if (ABytes.substr(0, 3) == "\xEF\xBB\xBF")
            ABytes.remove_prefix(3);
        Text = Utf8ToUtf16(ABytes);
    }
    std::vector<TUnits> Lines;
    std::size_t Start = 0;
    for (;;) {
        // Lines are split on LF only. A CR just before the LF is dropped, so CR LF and LF both
        // work, while a lone CR stays inside the line, where CheckName refuses it in names. Text
        // that ends with a line end yields a last empty line, which Run skips as blank.
        const std::size_t End = Text.find(u'\n', Start);
        TUnits Line = Text.substr(Start, End == TUnits::npos ? TUnits::npos : End - Start);
        if (!Line.empty() && Line.back() == u'\r')
            Line.pop_back();
        Lines.push_back(std::move(Line));
        if (End == TUnits::npos)
            break;
        Start = End + 1;
    }
    return Lines;
}

// Holds all the lines and one cursor, FIndex. Run reads the header and then sorts each line by its
// first non-blank unit. ReadHexList moves FIndex over continuation lines, so Run's increment steps
// past the last of them. Keys gather in FKeys, and each value goes to the last key.
class TParser {
public:
    explicit TParser(std::vector<TUnits> ALines)
        : FLines(std::move(ALines))
    {
    }

    std::vector<TRegKey> Run()
    {
        ReadHeader();
        for (; FIndex < FLines.size(); ++FIndex) {
            const std::u16string_view Line = TrimLeft(FLines[FIndex]);
            // A ';' counts only as the line's first non-blank unit. After a value, it fails that
            // value's check instead.
            if (Trim(Line).empty() || Line.front() == u';')
                continue;
            if (Line.front() == u'[')
                ReadKey(Line);
            else if (Line.front() == u'@' || Line.front() == u'"')
                ReadValue(Line);
            else
                Fail("a line must be a [key], a value, a comment or blank");
        }
        return std::move(FKeys);
    }

private:
    [[noreturn]] void Fail(const std::string& AWhat) const { throw ERegFileError(FIndex + 1, AWhat); }

    void ReadHeader()
    {
        // Blank lines before the header are skipped. A file holding only blank lines fails as
        // empty.
        while (FIndex < FLines.size() && Trim(FLines[FIndex]).empty())
            ++FIndex;
        if (FIndex == FLines.size())
            Fail("the file is empty");
        const std::u16string_view First = Trim(FLines[FIndex]);
        if (First == u"REGEDIT4")
            Fail("REGEDIT4 files are not read, only \"Windows Registry Editor Version 5.00\"");
        // After trimming, the header must match exactly; anything else fails on its line.
        if (First != Ascii(HeaderLine))
            Fail("a registry file starts with \"Windows Registry Editor Version 5.00\"");
        ++FIndex;
    }

    void ReadKey(std::u16string_view ALine)
    {
        // A [-key] line is refused outright instead of being read as a key whose name starts with
        // '-'.
        if (ALine.size() > 1 && ALine[1] == u'-')
            Fail("key deletions ([-key]) are not supported");
        // Trailing blanks after ']' are allowed; Run has already trimmed the leading ones.
        const std::u16string_view Body = TrimRight(ALine);
        if (Body.size() < 2 || Body.back() != u']')
            Fail("a key line ends with \"]\"");
        const std::u16string_view Path = Body.substr(1, Body.size() - 2);
        CheckName(Path, "key path");
        std::size_t Start = 0;
        bool First = true;
        // Every backslash-separated part must be non-empty, and the first must be a root.
        // [HKEY_CURRENT_USER\Software] passes, while [Software\X], [HKEY_CURRENT_USER\\X] and a
        // trailing backslash fail.
        for (;;) {
            const std::size_t End = Path.find(u'\\', Start);
            const std::u16string_view Part = Path.substr(Start, End == std::u16string_view::npos ? End : End - Start);
            if (Part.empty())
                Fail("a key path has no empty part");
            if (First && !IsRoot(Part))
                Fail("a key path starts with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, "
                     "HKEY_USERS or HKEY_CURRENT_CONFIG");
            First = false;
            if (End == std::u16string_view::npos)
                break;
            Start = End + 1;
        }
        // The path is kept as it was written; the root is not normalised.
        FKeys.push_back({FromUnits(Path), {}});
    }

    void CheckName(std::u16string_view AName, const char* AWhat) const
    {
        // LF cannot occur here because DecodeLines has already split on it.
        for (const char16_t Unit : AName)
            if (Unit == u'\0' || Unit == u'\r')
                Fail(std::string("a ") + AWhat + " holds a NUL or a carriage return");
    }

    // A quoted text starting at ARest[0] == '"'; ARest is left after the closing quote.
    TUnits ReadQuoted(std::u16string_view& ARest) const
    {
        TUnits Text;
        std::size_t Index = 1;
        for (;; ++Index) {
            if (Index >= ARest.size())
                Fail("a text is not closed with \"");
            const char16_t Unit = ARest[Index];
            if (Unit == u'"')
                break;
            if (Unit == u'\\') {
                if (Index + 1 >= ARest.size() || (ARest[Index + 1] != u'\\' && ARest[Index + 1] != u'"'))
                    Fail("a backslash in a text is written \\\\ and a quote \\\"");
                ++Index;
            }
            Text += ARest[Index];
        }
        // ARest is left just after the closing quote, so the caller goes on from there.
        ARest.remove_prefix(Index + 1);
        return Text;
    }

    void ReadValue(std::u16string_view ALine)
    {
        // A value needs a key to belong to.
        if (FKeys.empty())
            Fail("a value comes before the first [key]");
        TRegValue Value;
        std::u16string_view Rest = ALine;
        if (Rest.front() == u'@') {
            Rest.remove_prefix(1);
        } else {
            const TUnits Name = ReadQuoted(Rest);
            // An empty quoted name is refused because the default value is written @.
            if (Name.empty())
                Fail("a value name is not empty; the default value is written @");
            CheckName(Name, "value name");
            Value.Name = FromUnits(Name);
        }
        Rest = TrimLeft(Rest);
        if (Rest.empty() || Rest.front() != u'=')
            Fail("a value name is followed by \"=\"");
        Rest = TrimLeft(Rest.substr(1));

        if (!Rest.empty() && Rest.front() == u'"') {
            const TUnits Text = ReadQuoted(Rest);
            if (!Trim(Rest).empty())
                Fail("nothing may follow a text value on its line");
            // A text value becomes REG_SZ with one NUL appended, the same bytes TRegValue::Text
            // gives for it.
            Value.Type = RegSz;
            AppendUnitsAsData(Value.Data, Text);
            AppendUnitsAsData(Value.Data, std::u16string_view(u"\0", 1));
        } else if (!Rest.empty() && Rest.front() == u'-') {
            Fail("value deletions (=-) are not supported");
        } else if (StartsWithAscii(Rest, u"dword:")) {
            std::uint32_t Number = 0;
            // One to eight digits without padding: "dword:1" gives 1. Nine digits fail, so the
            // number cannot overflow 32 bits.
            if (!ParseHexNumber(TrimRight(Rest.substr(6)), 8, Number))
                Fail("a dword is one to eight hexadecimal digits");
            Value.Type = RegDword;
            Value.Data = LittleEndian(Number, 4);
        } else if (StartsWithAscii(Rest, u"hex:")) {
            Value.Type = RegBinary;
            Value.Data = ReadHexList(Rest.substr(4));
        } else if (StartsWithAscii(Rest, u"hex(")) {
            // The type number lies between "hex(" and the first "):". For example, "hex(7):00"
            // gives type 7 and one zero byte, while "hex():" fails.
            const std::size_t Close = Rest.find(u"):");
            if (Close == std::u16string_view::npos || !ParseHexNumber(Rest.substr(4, Close - 4), 8, Value.Type))
                Fail("a typed hex value starts with hex(N): where N is one to eight hexadecimal digits");
            Value.Data = ReadHexList(Rest.substr(Close + 2));
        } else {
            Fail("a value is \"text\", dword:, hex: or hex(N):");
        }
        FKeys.back().Values.push_back(std::move(Value));
    }

    // Comma-separated bytes of one or two digits; a line ending in "\" goes on on the next.
    std::vector<std::uint8_t> ReadHexList(std::u16string_view AFirst)
    {
        TUnits List;
        std::u16string_view Part = TrimRight(AFirst);
        // A backslash at the end of a line is removed and the next line, trimmed, is appended.
        // FIndex moves with it, so a later error names the continuation line.
        while (!Part.empty() && Part.back() == u'\\') {
            List += Part.substr(0, Part.size() - 1);
            if (++FIndex >= FLines.size())
                Fail("the file ends inside a continued hex value");
            Part = Trim(FLines[FIndex]);
        }
        List += Part;

        std::vector<std::uint8_t> Data;
        // An empty list, as in "hex:", gives no bytes.
        if (Trim(List).empty())
            return Data;
        std::size_t Start = 0;
        for (;;) {
            const std::size_t End = List.find(u',', Start);
            const std::u16string_view Item =
                Trim(std::u16string_view(List).substr(Start, End == TUnits::npos ? End : End - Start));
            const bool Last = End == TUnits::npos;
            std::uint32_t Byte = 0;
            // One comma after the last byte is tolerated only when a byte came before it: "01,02,"
            // gives 01 02, while a lone "," fails.
            if (Item.empty() && Last && !Data.empty())
                break; // a trailing comma
            // An item may have one or two digits: "1" and "01" both give 1, while "100" fails.
            if (!ParseHexNumber(Item, 2, Byte))
                Fail("hex data is a list of bytes of two hexadecimal digits separated by commas");
            Data.push_back(static_cast<std::uint8_t>(Byte));
            if (Last)
                break;
            Start = End + 1;
        }
        return Data;
    }

    std::vector<TUnits> FLines;
    std::size_t FIndex = 0;
    std::vector<TRegKey> FKeys;
};

} // namespace

// The text's units are followed by one NUL: "AB" becomes 41 00 42 00 00 00.
TRegValue TRegValue::Text(std::wstring AName, std::wstring_view AText, std::uint32_t AType)
{
    TRegValue Value{std::move(AName), AType, {}};
    AppendUnitsAsData(Value.Data, ToUnits(AText));
    AppendUnitsAsData(Value.Data, std::u16string_view(u"\0", 1));
    return Value;
}

// Each text ends with its own NUL, and one more NUL closes the list. An empty list gives just 00
// 00.
TRegValue TRegValue::MultiText(std::wstring AName, const std::vector<std::wstring>& ATexts)
{
    TRegValue Value{std::move(AName), RegMultiSz, {}};
    for (const std::wstring& Text : ATexts) {
        AppendUnitsAsData(Value.Data, ToUnits(Text));
        AppendUnitsAsData(Value.Data, std::u16string_view(u"\0", 1));
    }
    AppendUnitsAsData(Value.Data, std::u16string_view(u"\0", 1));
    return Value;
}

TRegValue TRegValue::Dword(std::wstring AName, std::uint32_t AValue)
{
    return {std::move(AName), RegDword, LittleEndian(AValue, 4)};
}

TRegValue TRegValue::Qword(std::wstring AName, std::uint64_t AValue)
{
    return {std::move(AName), RegQword, LittleEndian(AValue, 8)};
}

bool IsRegistryRootName(std::wstring_view AName)
{
    return IsRoot(ToUnits(AName));
}

std::string RegFileHeader()
{
    // The FF FE mark appears only here, followed by the header line and one blank line. RegKeyText
    // writes no mark, so keys can be appended after the header.
    return "\xFF\xFE" + ToBytes(Ascii(HeaderLine) + CrLf + CrLf);
}

std::string RegKeyText(const TRegKey& AKey)
{
    const TUnits Path = ToUnits(AKey.Path);
    CheckWritable(Path, "key path");
    TUnits Text = u"[" + Path + u"]" + CrLf;
    for (const TRegValue& Value : AKey.Values)
        AppendValue(Text, Value);
    // The empty line after each key separates it from the next one.
    Text += CrLf;
    return ToBytes(Text);
}

std::string RegFileText(const std::vector<TRegKey>& AKeys)
{
    std::string Bytes = RegFileHeader();
    for (const TRegKey& Key : AKeys)
        Bytes += RegKeyText(Key);
    return Bytes;
}

ERegFileError::ERegFileError(std::size_t ALine, const std::string& AWhat)
    : Exception(ALine == 0 ? AWhat : "line " + std::to_string(ALine) + ": " + AWhat)
    , FLine(ALine)
{
}

std::vector<TRegKey> ParseRegFile(std::string_view ABytes)
{
    return TParser(DecodeLines(ABytes)).Run();
}

} // namespace kc::cleaner
