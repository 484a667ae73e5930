/*
 * Converts text between UTF-8, UTF-16, UTF-32 and the platform's wide and ANSI forms, and counts
 * and cuts UTF-8 by code point. Every reading of UTF-8 goes through DecodeAt, which returns a code
 * point and its byte length and reads a malformed byte as U+FFFD of length 1, so counting,
 * offsets, cuts and conversions agree on where characters start. Every conversion that writes
 * UTF-8 from code points goes through AppendCodePoint, which turns surrogates and values above
 * U+10FFFF into U+FFFD. No state is kept between calls.
 */
#include "base/Utf.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kclog {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at APos. Returns the number of bytes it takes (at least 1, never
// past the end) and stores the code point, or U+FFFD with a length of 1 when the bytes there
// are no well-formed sequence.
std::size_t DecodeAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint)
{
    // APos must be below the text's size; each caller only calls with a position inside the text.
    const auto b0 = static_cast<unsigned char>(AText[APos]);
    if (b0 < 0x80) {
        ACodePoint = b0;
        return 1;
    }
    // len stays 0 for a continuation byte or a lead byte from 0xF8 up, which the check below
    // rejects. least is the smallest code point that needs this many bytes, so overlong forms can
    // be refused.
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        least = 0x10000;
    }
    // The size check keeps a sequence cut at the end from reading past it: a final "\xE2\x82" has
    // len 3 but only 2 bytes, so it becomes U+FFFD of length 1 and the next byte is decoded alone.
    bool ok = len != 0 && APos + len <= AText.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        const auto b = static_cast<unsigned char>(AText[APos + k]);
        if ((b & 0xC0) != 0x80)
            ok = false;
        else
            cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 gives 0, below 0x80 and so overlong; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80
    // gives 0x110000, past the range. Each becomes U+FFFD.
    if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
        ok = false;
    if (!ok) {
        ACodePoint = kReplacement;
        return 1;
    }
    ACodePoint = cp;
    return len;
}

std::size_t CodePointSize(std::string_view AText, std::size_t APos)
{
    char32_t ignored;
    return DecodeAt(AText, APos, ignored);
}

// A UTF-16 text (char16_t or a two-byte wchar_t) decoded pair by pair.
template <class Char> std::string Utf16Decode(std::basic_string_view<Char> AText)
{
    std::string out;
    out.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        char32_t cp = static_cast<char16_t>(AText[i]);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the end or
        // before a non-low unit stays alone and becomes U+FFFD in AppendCodePoint.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < AText.size()) {
            const char32_t lo = static_cast<char16_t>(AText[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        AppendCodePoint(out, cp);
    }
    return out;
}

// Encodes into AOut, replacing what it held (its storage is kept when large enough).
template <class String> void Utf16EncodeInto(std::string_view AText, String& out)
{
    out.clear();
    // One UTF-8 byte never yields more than one UTF-16 unit (four bytes give two), so this reserve
    // covers the whole output.
    out.reserve(AText.size());
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t cp;
        pos += DecodeAt(AText, pos, cp);
        // U+1F600 less 0x10000 is 0xF600: high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 +
        // 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<typename String::value_type>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<typename String::value_type>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<typename String::value_type>(cp));
        }
    }
}

template <class String> String Utf16Encode(std::string_view AText)
{
    String out;
    Utf16EncodeInto(AText, out);
    return out;
}

} // namespace

std::size_t Utf8Length(std::string_view AText)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < AText.size(); pos += CodePointSize(AText, pos))
        ++count;
    return count;
}

std::size_t Utf8Offset(std::string_view AText, std::size_t AIndex)
{
    std::size_t pos = 0;
    // Stopping at the end makes an AIndex past the last code point return the text's size.
    for (std::size_t i = 0; i < AIndex && pos < AText.size(); ++i)
        pos += CodePointSize(AText, pos);
    return pos;
}

std::string_view Utf8Left(std::string_view AText, std::size_t ACount)
{
    return AText.substr(0, Utf8Offset(AText, ACount));
}

std::string_view Utf8Mid(std::string_view AText, std::size_t AStart, std::size_t ACount)
{
    // An AStart past the end gives an empty view.
    std::string_view rest = AText.substr(Utf8Offset(AText, AStart));
    if (ACount == std::string_view::npos)
        return rest;
    return Utf8Left(rest, ACount);
}

std::size_t Utf8WellFormedAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint)
{
    char32_t cp;
    const std::size_t len = DecodeAt(AText, APos, cp);
    // U+FFFD written out in the text is three bytes long; a replacement is one.
    if (cp == kReplacement && len == 1)
        return 0;
    ACodePoint = cp;
    return len;
}

bool IsValidUtf8(std::string_view AText)
{
    char32_t cp;
    // An empty text counts as well-formed.
    for (std::size_t pos = 0; pos < AText.size();) {
        const std::size_t len = Utf8WellFormedAt(AText, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::u32string Utf8ToUtf32(std::string_view AText)
{
    std::u32string out;
    out.reserve(AText.size());
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t cp;
        pos += DecodeAt(AText, pos, cp);
        out.push_back(cp);
    }
    return out;
}

void AppendCodePoint(std::string& AOut, char32_t C)
{
    // 0xE9 becomes C3 A9: 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
    if ((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF)
        C = kReplacement;
    if (C < 0x80) {
        AOut.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
        AOut.push_back(static_cast<char>(0xC0 | (C >> 6)));
        AOut.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        AOut.push_back(static_cast<char>(0xE0 | (C >> 12)));
        AOut.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
        AOut.push_back(static_cast<char>(0xF0 | (C >> 18)));
        AOut.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
}

std::string CodePointToUtf8(char32_t C)
{
    std::string out;
    AppendCodePoint(out, C);
    return out;
}

std::string Utf32ToUtf8(std::u32string_view AText)
{
    std::string out;
    out.reserve(AText.size());
    for (char32_t c : AText)
        AppendCodePoint(out, c);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view AText)
{
    return Utf16Encode<std::u16string>(AText);
}

void Utf8ToUtf16Into(std::string_view AText, std::u16string& AOut)
{
    Utf16EncodeInto(AText, AOut);
}

std::string Utf16ToUtf8(std::u16string_view AText)
{
    return Utf16Decode(AText);
}

std::wstring Utf8ToWide(std::string_view AText)
{
    // The size of wchar_t picks the branch at compile time; with four bytes each code point is
    // stored as one unit, a malformed byte as U+FFFD.
    if constexpr (sizeof(wchar_t) == 2) {
        return Utf16Encode<std::wstring>(AText);
    } else {
        std::wstring out;
        out.reserve(AText.size());
        for (std::size_t pos = 0; pos < AText.size();) {
            char32_t cp;
            pos += DecodeAt(AText, pos, cp);
            out.push_back(static_cast<wchar_t>(cp));
        }
        return out;
    }
}

std::string WideToUtf8(std::wstring_view AText)
{
    if constexpr (sizeof(wchar_t) == 2) {
        return Utf16Decode(AText);
    } else {
        std::string out;
        out.reserve(AText.size());
        // Each four-byte unit is taken as a code point; one out of range is replaced in
        // AppendCodePoint.
        for (wchar_t c : AText)
            AppendCodePoint(out, static_cast<char32_t>(c));
        return out;
    }
}

#ifdef _WIN32
std::string Utf8ToAnsi(std::string_view AText)
{
    std::wstring wide = Utf8ToWide(AText);
    // The first WideCharToMultiByte call, with no buffer, returns the byte count needed; the
    // second writes into a string of exactly that size.
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}
#else
std::string Utf8ToAnsi(std::string_view AText)
{
    return std::string(AText);
}
#endif

} // namespace kclog
