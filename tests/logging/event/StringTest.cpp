// The string toolkit: TString, TStringTokenizer, IndexOf and StartsWith.
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/String.h"

using namespace kclog;

namespace {

// Drains the tokenizer by calling NextToken while HasMoreTokens holds, so the tokenizer is
// exhausted afterwards and a later CountTokens returns 0.
std::vector<std::string> AllTokens(TStringTokenizer& ATokenizer)
{
    std::vector<std::string> tokens;
    while (ATokenizer.HasMoreTokens())
        tokens.push_back(ATokenizer.NextToken());
    return tokens;
}

TEST(TStringTokenizerTest, TokensBetweenDelimitersNeverEmptyNeverTrimmed)
{
    struct Case {
        const char* Text;
        const char* Delims;
        bool ReturnDelims;
        std::vector<std::string> Tokens;
    };
    // "DEBUG, A1,,A2 " on "," gives three tokens: the empty run between the two commas makes no
    // token, and the spaces around A1 and A2 are kept. With ReturnDelims each delimiter comes back
    // as its own token, so "a,b;c" gives five. The last case shows that a multi-byte delimiter is
    // matched as one character and the characters around it are not split.
    const Case cases[] = {
        {"DEBUG, A1,,A2 ", ",", false, {"DEBUG", " A1", "A2 "}}, {"DEBUG,A", ",", false, {"DEBUG", "A"}},
        {"X", ",", false, {"X"}}, {"", ",", false, {}}, {",,", ",", false, {}},
        {"a,b;c", ",;", true, {"a", ",", "b", ";", "c"}}, {",a,", ",", true, {",", "a", ","}},
        {"\xC3\xA9\xE2\x82\xAC\xC3\xA9", "\xE2\x82\xAC", false, {"\xC3\xA9", "\xC3\xA9"}}, // a multi-byte delimiter
    };
    for (const auto& c : cases) {
        TStringTokenizer tokenizer(c.Text, c.Delims, c.ReturnDelims);
        // CountTokens is checked before draining, so it must count without consuming. The text is
        // streamed as the failure message to show which case failed.
        EXPECT_EQ(tokenizer.CountTokens(), static_cast<int>(c.Tokens.size())) << c.Text;
        EXPECT_EQ(AllTokens(tokenizer), c.Tokens) << c.Text;
    }
}

TEST(TStringTokenizerTest, DefaultDelimitersAndExhaustion)
{
    // The default set splits on space, tab, CR and LF, and "\r\n" is one run of delimiters, so no
    // empty token appears between c and d.
    TStringTokenizer plain("a b\tc\r\nd");
    EXPECT_EQ(AllTokens(plain), (std::vector<std::string>{"a", "b", "c", "d"}));
    TStringTokenizer withDelims("a b", " \t\n\r", true);
    EXPECT_EQ(AllTokens(withDelims), (std::vector<std::string>{"a", " ", "b"}));
    // Once drained, CountTokens is 0 and NextToken throws EListError instead of returning an empty
    // token.
    EXPECT_EQ(withDelims.CountTokens(), 0);
    EXPECT_THROW(withDelims.NextToken(), EListError);
}

TEST(TStringTest, KeysOfTheConfiguration)
{
    // StartsWith is case-sensitive, as the lower-case prefix shows. The prefix
    // "LogLibrary.logger." has 18 characters, so the one-argument Substring(19), which counts from
    // 1, starts at the 'd' and gives "db".
    TString key("LogLibrary.logger.db");
    EXPECT_TRUE(key.StartsWith("LogLibrary.logger."));
    EXPECT_FALSE(key.StartsWith("loglibrary.logger."));
    EXPECT_EQ(key.Substring(19).ToString(), "db");
    EXPECT_TRUE(key.EqualsIgnoreCase("LOGLIBRARY.LOGGER.DB"));
    EXPECT_FALSE(key.Equals("LOGLIBRARY.LOGGER.DB"));
    EXPECT_EQ(key.Length(), 20);
}

TEST(TStringTest, PositionsCountedFromZeroOrOneAsEachOperationSays)
{
    TString abc("abc");
    // CharAt counts from 0 and throws EListError outside 0..Length()-1. The one-argument Substring
    // counts from 1, treats 0 like 1 and gives "" past the end. Substring(1, 3) takes a 0-based
    // start and an exclusive end.
    EXPECT_EQ(abc.CharAt(0), U'a');
    EXPECT_EQ(abc.Substring(0).ToString(), "abc");
    EXPECT_EQ(abc.Substring(1).ToString(), "abc");
    EXPECT_EQ(abc.Substring(2).ToString(), "bc");
    EXPECT_EQ(abc.Substring(3).ToString(), "c");
    EXPECT_EQ(abc.Substring(4).ToString(), "");
    EXPECT_EQ(abc.Substring(1, 3).ToString(), "bc");
    EXPECT_THROW(abc.CharAt(3), EListError);
    EXPECT_THROW(abc.CharAt(-1), EListError);

    // The StartsWith offset counts from 0 and may equal Length(), where only "" matches. Past
    // that, it fails.
    EXPECT_TRUE(abc.StartsWith("", 3));
    EXPECT_FALSE(abc.StartsWith("", 4));
    EXPECT_FALSE(abc.StartsWith("abcd"));
    EXPECT_TRUE(abc.StartsWith("bc", 1));
    EXPECT_FALSE(abc.StartsWith("bc", 2));
    EXPECT_TRUE(abc.EndsWith("bc"));
    EXPECT_TRUE(abc.EndsWith("ab", 2));

    TString text("a.b.c");
    EXPECT_EQ(text.IndexOf(U'.'), 1);
    // The search starts at index 2 and skips the '.' at 1. LastIndexOf with a start searches
    // backwards, so from 2 it finds index 1.
    EXPECT_EQ(text.IndexOf(U'.', 2), 3);
    EXPECT_EQ(text.IndexOf(".c"), 3);
    EXPECT_EQ(text.IndexOf("x"), -1);
    EXPECT_EQ(text.LastIndexOf(U'.'), 3);
    EXPECT_EQ(text.LastIndexOf(U'.', 2), 1);
    EXPECT_EQ(text.LastIndexOf("a."), 0);

    TString accented("\xC3\xA9t\xC3\xA9!"); // positions count characters, not bytes
    // The six bytes make four characters. CharAt returns a char32_t code point.
    EXPECT_EQ(accented.Length(), 4);
    EXPECT_EQ(accented.CharAt(2), U'\u00E9');
    EXPECT_EQ(accented.IndexOf("!"), 3);
    EXPECT_EQ(accented.Substring(3).ToString(), "\xC3\xA9!");
}

TEST(TStringTest, ContentOperations)
{
    const char raw[] = {'a', 'b', '\0', 'c'};
    // Copying stops at the embedded NUL, so passing all 4 bytes still gives "ab". The length is
    // only an upper bound.
    EXPECT_EQ(TString(raw, sizeof raw).ToString(), "ab");
    EXPECT_EQ(TString(raw, 2).ToString(), "ab");

    TString s("  Mixed Case \t");
    // Trim removes the two leading spaces and the trailing " \t", which leaves 10 characters. The
    // case changes on the next lines modify s in place.
    s.Trim();
    EXPECT_EQ(s.ToString(), "Mixed Case");
    EXPECT_EQ(s.Length(), 10);
    s.ToUppercase();
    EXPECT_EQ(s.ToString(), "MIXED CASE");
    s.ToLowerCase();
    EXPECT_EQ(s.ToString(), "mixed case");
    EXPECT_EQ(s.Replace(U' ', U'_').ToString(), "mixed_case");
    EXPECT_EQ(s.Concat("!").ToString(), "mixed case!");
    EXPECT_EQ(s.ToString(), "mixed case"); // the operations that return a TString leave it alone

    EXPECT_LT(TString("a").CompareTo("b"), 0);
    // CompareTo is case-sensitive, so "b" sorts after "B". CompareToIgnoreCase makes them equal.
    EXPECT_GT(TString("b").CompareTo("B"), 0);
    EXPECT_EQ(TString("b").CompareToIgnoreCase("B"), 0);
    TString same("mixed case");
    // The TObject overload compares the contents of another TString, not its identity.
    EXPECT_TRUE(s.Equals(static_cast<const TObject*>(&same)));
}

TEST(StringRoutinesTest, IndexOfAndStartsWith)
{
    // The free IndexOf takes a 0-based start, and a start past the last match gives -1.
    EXPECT_EQ(IndexOf("a.b.c", ".", 2), 3);
    EXPECT_EQ(IndexOf("a.b.c", ".", 4), -1);
    EXPECT_EQ(IndexOf("a.b.c", ".", 0), 1);
    EXPECT_EQ(IndexOf("a.b.c", "", 0), -1);
    // The start and the result 3 are code-point positions, not byte offsets.
    EXPECT_EQ(IndexOf("\xC3\xA9%\xC3\xA9%", "%", 2), 3); // code point positions
    EXPECT_TRUE(StartsWith("abc", "bc", 1));
    EXPECT_FALSE(StartsWith("abc", "bc", 2));
    EXPECT_TRUE(StartsWith("abc", "", 3));
    EXPECT_FALSE(StartsWith("abc", "abcd", 0));
}

} // namespace
