// The one text converter: every form agrees on well-formed text, and malformed text never
// decodes to a character in any of them.
#include "base/Utf.h"

#include <gtest/gtest.h>

using namespace kclog;

namespace {

TEST(Utf, RoundTripsEveryPlane)
{
    const struct {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Lingua", L"Lingua"},
        {"Portugu\xC3\xAAs do Brasil", L"Portugu\u00eas do Brasil"},
        {"\xD0\xB1\xD1\x8A\xD0\xBB\xD0\xB3\xD0\xB0\xD1\x80\xD1\x81\xD0\xBA\xD0\xB8",
            L"\u0431\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438"},
        {"\xE2\x80\x9E\xE2\x80\x9C", L"\u201e\u201c"},
        {"a\xF0\x9F\x98\x80z", L"a\U0001F600z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(Utf, MalformedInputBecomesReplacementCharacters)
{
    const struct {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"x\xC3", L"x\uFFFD"},                             // cut inside a sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\x80z", L"\uFFFDz"},                             // a lone continuation byte
        {"\xE2\x82z", L"\uFFFD\uFFFDz"},                   // a sequence broken by ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    }
    if constexpr (sizeof(wchar_t) == 2) {
        // A lone surrogate in UTF-16 cannot be written as UTF-8.
        EXPECT_EQ(Utf16ToUtf8(u"a\xDC00"
                              u"b"),
            "a\xEF\xBF\xBD"
            "b");
        const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xDC00) + L"b";
        EXPECT_EQ(WideToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
    }
}

// The UTF-32, UTF-16 and counting paths read malformed text exactly as the wide one does:
// an overlong "/" is two replacement characters and two characters long, never a slash.
TEST(Utf, EveryPathReadsMalformedTextTheSameWay)
{
    const struct {
        const char* utf8;
        std::u32string decoded;
    } cases[] = {
        {"a\xC0\xAF", U"a\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},               // overlong in three bytes
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},               // an encoded surrogate
        {"\xC3\xA9\xF0\x9F\x98", U"\u00e9\uFFFD\uFFFD\uFFFD"}, // cut at the end
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToUtf32(c.utf8), c.decoded);
        EXPECT_EQ(Utf8Length(c.utf8), c.decoded.size());
        EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(c.utf8)), Utf16ToUtf8(Utf8ToUtf16(c.utf8)));
        EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(c.utf8)), WideToUtf8(Utf8ToWide(c.utf8)));
        EXPECT_EQ(IsValidUtf8(c.utf8), c.decoded.find(U'\uFFFD') == std::u32string::npos);
    }
    EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD")) << "U+FFFD written out is well-formed";
    EXPECT_EQ(Utf8Left("\xC0\xAFx", 1), "\xC0") << "a cut never joins a malformed pair";
}

} // namespace
