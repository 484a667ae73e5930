// The property table.
#include "logging/config/Properties.h"

#include <istream>
#include <iterator>

#include "base/Exceptions.h"
#include "base/Text.h"
#include "base/Utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kclog {

namespace {

// Bytes declared as UTF-8 (by their byte-order mark) as well-formed UTF-8: every byte that
// starts no well-formed sequence becomes U+FFFD, as a UTF-8 decoder reports it.
std::string RepairedUtf8(std::string_view ABytes)
{
    // Valid UTF-8 is kept byte for byte. Otherwise the text is decoded to code points, which turns
    // each byte that starts no sequence into U+FFFD, and then encoded again.
    if (IsValidUtf8(ABytes))
        return std::string(ABytes);
    return Utf32ToUtf8(Utf8ToUtf32(ABytes));
}

// UTF-16 code units (little- or big-endian bytes) to UTF-8; an odd trailing byte is dropped
// and an unpaired surrogate becomes U+FFFD.
std::string Utf16BytesToUtf8(std::string_view ABytes, bool ABigEndian)
{
    // Each unit takes two bytes; with an odd byte count the last byte is never read.
    std::u16string units(ABytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
        auto a = static_cast<unsigned char>(ABytes[2 * k]);
        auto b = static_cast<unsigned char>(ABytes[2 * k + 1]);
        // In little-endian order the second byte is the high one, so 41 00 gives U+0041.
        units[k] = static_cast<char16_t>(ABigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return Utf16ToUtf8(units);
}

// Bytes in the system's ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view ABytes)
{
#ifdef _WIN32
    if (ABytes.empty())
        return {};
    // The first call only measures and the second converts. Empty input returns early because the
    // measuring call would return 0.
    int n = MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), wide.data(), n);
    return WideToUtf8(wide);
#else
    // Windows-1252: Latin-1 with printable characters in 0x80-0x9F; its five unassigned
    // bytes map to the C1 controls of the same value, as Windows does.
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u32string chars;
    chars.reserve(ABytes.size());
    for (char c : ABytes) {
        auto b = static_cast<unsigned char>(c);
        // Only bytes 0x80 to 0x9F go through the table; every other byte becomes the code point of
        // the same value, so 0xE9 becomes U+00E9.
        chars.push_back(b >= 0x80 && b < 0xA0 ? char32_t{kHigh[b - 0x80]} : char32_t{b});
    }
    return Utf32ToUtf8(chars);
#endif
}

} // namespace

TProperties::~TProperties()
{
    Clear();
}

int TProperties::IndexOfKey(std::string_view AKey) const
{
    // A linear scan that compares ignoring case, so the first of several duplicate keys always
    // wins.
    for (std::size_t i = 0; i < FValues.size(); ++i)
        if (SameText(FValues[i].first, AKey))
            return static_cast<int>(i);
    return -1;
}

void TProperties::SetProperty(std::string_view AKey, std::string_view AValue)
{
    int i = IndexOfKey(AKey);
    if (i >= 0)
        FValues[static_cast<std::size_t>(i)].second->SetString(AValue);
    else
        FValues.emplace_back(std::string(AKey), std::make_unique<TString>(AValue));
}

void TProperties::RemoveProperty(std::string_view AKey)
{
    int i = IndexOfKey(AKey);
    // Only the first match is removed; a duplicate key behind it then becomes the one lookups see.
    if (i >= 0)
        FValues.erase(FValues.begin() + i);
}

std::string TProperties::GetProperty(std::string_view AKey) const
{
    return GetProperty(AKey, "");
}

std::string TProperties::GetProperty(std::string_view AKey, std::string_view ADefaultValue) const
{
    int i = IndexOfKey(AKey);
    if (i < 0)
        return std::string(ADefaultValue);
    return FValues[static_cast<std::size_t>(i)].second->ToString();
}

std::vector<std::string> TProperties::GetPropertyNames() const
{
    std::vector<std::string> names;
    names.reserve(FValues.size());
    for (const auto& entry : FValues)
        names.push_back(entry.first);
    return names;
}

std::unique_ptr<TProperties> TProperties::Subset(std::string_view APrefix) const
{
    auto subset = std::make_unique<TProperties>();
    // The prefix match here is a plain byte comparison, unlike the case-insensitive key lookup.
    for (const auto& [key, value] : FValues)
        if (std::string_view(key).substr(0, APrefix.size()) == APrefix)
            subset->FValues.emplace_back(key, std::make_unique<TString>(*value));
    return subset;
}

void TProperties::Clear()
{
    FValues.clear();
}

std::string TProperties::DecodeText(std::string_view ABytes)
{
    std::string text;
    // The byte-order mark is tested before UTF-8 validity and is not part of the decoded text.
    if (ABytes.substr(0, 3) == "\xEF\xBB\xBF")
        text = RepairedUtf8(ABytes.substr(3));
    else if (ABytes.substr(0, 2) == "\xFF\xFE")
        text = Utf16BytesToUtf8(ABytes.substr(2), false);
    else if (ABytes.substr(0, 2) == "\xFE\xFF")
        text = Utf16BytesToUtf8(ABytes.substr(2), true);
    else if (IsValidUtf8(ABytes))
        text = std::string(ABytes);
    else
        text = AnsiToUtf8(ABytes);
    // A NUL character ends the text.
    std::size_t nul = text.find('\0');
    // Everything from the first NUL on is dropped, whatever the encoding was.
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

void TProperties::Load(std::istream& AStream)
{
    Clear();
    // The whole stream is read at once. Only a bad stream counts as an error; reaching end of file
    // does not.
    std::string bytes((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
    if (AStream.bad())
        throw EInOutError("Stream read error");
    std::string text = DecodeText(bytes);

    std::size_t pos = 0;
    // Using <= lets the text after the last line break form a final line, so "a=1" with no newline
    // still yields an entry.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view line =
            std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // CR LF counts as one break and a lone CR or LF as one each, so "a\r\rb" gives the lines
        // "a", "" and "b".
        if (end == std::string::npos)
            pos = text.size() + 1;
        else
            pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);

        // A comment needs "#" as the very first character; "  #x=1" is read as key "#x" once
        // trimmed.
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Splits at the first "=", so "k=a=b" has value "a=b". Entries are appended without a
        // lookup, so a repeated key keeps both entries and lookups see the first.
        FValues.emplace_back(Trim(line.substr(0, eq)), std::make_unique<TString>(Trim(line.substr(eq + 1))));
    }
}

void TProperties::Save(TStream& AStream) const
{
    TPrintWriter writer(&AStream);
    // Each entry is written as one line. The first refused write stops saving and raises an error
    // carrying the stream's message.
    for (const auto& [key, value] : FValues)
        if (!writer.Println(key + "=" + value->ToString()))
            throw EInOutError(AStream.LastErrorMessage());
}

} // namespace kclog
