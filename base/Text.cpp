/*
 * Byte-level text helpers and file-name splitting. Case mapping and comparison touch only ASCII
 * letters, so multi-byte UTF-8 sequences pass through unchanged. Integer parsing reports failure
 * through TryStrToInt, which StrToInt and StrToIntDef build on. The file-name functions all cut at
 * FileNameStart, the position just after the last path delimiter.
 */
#include "base/Text.h"

#include "base/Exceptions.h"

#include <charconv>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Plain text helpers

namespace {
char AsciiUpper(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}
char AsciiLower(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}
} // namespace

std::string UpperCase(std::string_view AText)
{
    std::string out(AText);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string LowerCase(std::string_view AText)
{
    std::string out(AText);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

int CompareText(std::string_view A, std::string_view B)
{
    std::size_t n = std::min(A.size(), B.size());
    // Bytes compare as unsigned after lowering, so a non-ASCII byte sorts after every ASCII one.
    // When one text is a prefix of the other, the shorter comes first: "abc" against "ABCD" gives
    // -1.
    for (std::size_t i = 0; i < n; ++i) {
        auto a = static_cast<unsigned char>(AsciiLower(A[i]));
        auto b = static_cast<unsigned char>(AsciiLower(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

bool SameText(std::string_view A, std::string_view B)
{
    // The size check settles unequal lengths before any byte is compared.
    return A.size() == B.size() && CompareText(A, B) == 0;
}

namespace {

template <class Char> bool SameAsciiText(std::basic_string_view<Char> A, std::basic_string_view<Char> B)
{
    // The wide and UTF-16 forms also fold only ASCII letters; any other character must match
    // exactly.
    auto upper = [](Char C) { return C >= 'a' && C <= 'z' ? static_cast<Char>(C - 'a' + 'A') : C; };
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (upper(A[i]) != upper(B[i]))
            return false;
    return true;
}

} // namespace

bool SameText(std::wstring_view A, std::wstring_view B)
{
    return SameAsciiText(A, B);
}

bool SameText(std::u16string_view A, std::u16string_view B)
{
    return SameAsciiText(A, B);
}

std::string Trim(std::string_view AText)
{
    std::size_t first = 0, last = AText.size();
    // Every byte up to 0x20, space and control characters alike, counts as blank.
    while (first < last && static_cast<unsigned char>(AText[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(AText[last - 1]) <= 0x20)
        --last;
    return std::string(AText.substr(first, last - first));
}

std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew)
{
    // An empty AOld would match at every position without advancing pos, so the text is returned
    // unchanged.
    if (AOld.empty())
        return std::string(AText);
    std::string out;
    out.reserve(AText.size());
    std::size_t pos = 0;
    // Matches are taken left to right without overlap: replacing "aa" with "b" in "aaa" gives
    // "ba".
    for (std::size_t hit; (hit = AText.find(AOld, pos)) != std::string_view::npos; pos = hit + AOld.size()) {
        out.append(AText, pos, hit - pos);
        out.append(ANew);
    }
    out.append(AText, pos);
    return out;
}

bool TryStrToInt(std::string_view AText, long long& AValue)
{
    std::string_view digits = AText;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return false;
    unsigned long long magnitude = 0;
    // from_chars accepts no sign of its own, so a second sign, a blank or any trailing character
    // makes the whole text fail, as does a magnitude beyond unsigned long long.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return false;
    constexpr unsigned long long limit = 9223372036854775807ULL;
    // A negative value may go one past the positive limit, which admits -9223372036854775808.
    if (magnitude > limit + (negative ? 1 : 0))
        return false;
    AValue = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
}

long long StrToInt(std::string_view AText)
{
    long long value = 0;
    if (!TryStrToInt(AText, value))
        throw EConvertError("'" + std::string(AText) + "' is not a valid integer value");
    return value;
}

long long StrToIntDef(std::string_view AText, long long ADefault)
{
    long long value = 0;
    return TryStrToInt(AText, value) ? value : ADefault;
}

// ---------------------------------------------------------------------------------------
// File names

bool IsPathDelimiter(char AChar)
{
#ifdef _WIN32
    return AChar == '\\' || AChar == '/';
#else
    return AChar == '/';
#endif
}

namespace {
// The position just after the last delimiter (or drive colon on Windows); 0 when none.
std::size_t FileNameStart(std::string_view AFileName)
{
    // The scan runs from the end, so the last delimiter wins: "a/b/c.txt" splits at 4.
    for (std::size_t i = AFileName.size(); i > 0; --i) {
        char c = AFileName[i - 1];
        if (IsPathDelimiter(c))
            return i;
#ifdef _WIN32
        // On Windows, "C:file.txt" starts its name after the colon, at 2.
        if (c == ':')
            return i;
#endif
    }
    return 0;
}
} // namespace

std::string ExtractFilePath(std::string_view AFileName)
{
    return std::string(AFileName.substr(0, FileNameStart(AFileName)));
}

std::string ExtractFileName(std::string_view AFileName)
{
    return std::string(AFileName.substr(FileNameStart(AFileName)));
}

std::string ExtractFileExt(std::string_view AFileName)
{
    std::string_view name = AFileName.substr(FileNameStart(AFileName));
    // The dot is sought only within the name, so a dotted directory gives no extension:
    // "dir.d/file" yields an empty text, and "x.tar.gz" yields ".gz".
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension)
{
    std::size_t start = FileNameStart(AFileName);
    std::size_t dot = AFileName.substr(start).rfind('.');
    // Without a dot in the name, AExtension is appended to the whole text; otherwise it replaces
    // everything from the last dot.
    std::string out(dot == std::string_view::npos ? AFileName : AFileName.substr(0, start + dot));
    out.append(AExtension);
    return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view APath)
{
    std::string out(APath);
    // An empty path becomes a lone delimiter.
    if (out.empty() || !IsPathDelimiter(out.back()))
        out.push_back(PathDelim);
    return out;
}

} // namespace kclog
