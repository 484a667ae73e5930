/*
 * Converts between UTF-8 and wide strings one code point at a time, with the wchar_t width chosen
 * at compile time. With a 2-byte wchar_t, code points above U+FFFF become surrogate pairs, and
 * pairs are joined again on the way back. Both directions put U+FFFD in place of anything that is
 * not a valid scalar value.
 */
#include "Utf.h"

#include <cstdint>

namespace kc::gettext {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendWide(std::wstring& out, char32_t cp)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            // Example: for U+1F600, 0x1F600 - 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D =
            // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // The lead byte carries 5, 4 or 3 payload bits for the 2, 3 and 4 byte forms; for example,
    // U+00E9 gives 0xC3 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// Decodes one code point at a time; a malformed or overlong sequence consumes one byte
// and yields U+FFFD.
std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    // The output never has more units than the input has bytes: a 4-byte sequence yields at most
    // two units.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // A continuation byte 10xxxxxx or a byte 11111xxx in lead position leaves len at 0 and is
        // rejected below.
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        // A sequence cut off at the end of the input fails here, before any byte past the end is
        // read.
        bool ok = len != 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b & 0x3F);
        }
        // The min check rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Values
        // above U+10FFFF and encoded surrogates are rejected too.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Only the lead byte is consumed, so the following bytes are examined again as
            // possible starts: E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        AppendWide(out, cp);
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            // Keeps just 16 bits so the checks below see a UTF-16 unit.
            cp &= 0xFFFF;
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const auto lo = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        // A high surrogate without a low one after it, or a lone low surrogate, lands here. With a
        // 4-byte wchar_t, values above U+10FFFF land here as well.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace kc::gettext
