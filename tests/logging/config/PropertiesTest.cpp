// Property tables (loading, lookups, saving) and variable substitution.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/config/OptionConverter.h"
#include "logging/config/Properties.h"

using namespace kclog;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Feeds the given bytes to Load through a string stream, so that each test case controls every
// byte of the file, including NULs and byte-order marks.
void Loaded(const std::string& ABytes, TProperties& AProps)
{
    std::istringstream in(ABytes);
    AProps.Load(in);
}

// Returns the entries as (key, value) pairs in table order, duplicate keys included.
Entries EntriesOf(const TProperties& AProps)
{
    Entries entries;
    for (const std::string& key : AProps.GetPropertyNames())
        entries.emplace_back(key, "");
    // Values by position: duplicates would all read the first entry through GetProperty, so
    // the table is saved and its lines split instead.
    TStringStream out;
    AProps.Save(out);
    std::string text = out.DataString();
    std::size_t i = 0;
    // Each saved line is "key=value" ended by CR LF. Searching for '=' from the key's length
    // onward finds the separator even when the value contains '='. For example, "key=a=b" gives a
    // separator at 3 and the value "a=b".
    for (auto& entry : entries) {
        std::size_t end = text.find("\r\n", i);
        std::string line = text.substr(i, end - i);
        entry.second = line.substr(line.find('=', entry.first.size()) + 1);
        // Steps over the two-byte CR LF to the start of the next line.
        i = end + 2;
    }
    return entries;
}

struct LoadCase {
    const char* name;
    std::string bytes;
    Entries expected;
};

TEST(Properties, LoadReadsKeysAndValuesLineByLine)
{
    // Each case pairs raw file bytes with the entries expected in file order.
    const std::vector<LoadCase> cases = {
        {"value keeps further equals signs", "key = a=b", {{"key", "a=b"}}},
        {"empty key", "=x", {{"", "x"}}},
        {"comment only in first column", " #x=1\n#y=2", {{"#x", "1"}}},
        {"line without equals is skipped, empty value kept", "name\na=", {{"a", ""}}},
        {"blanks and tabs trimmed", "\t k \t=\t v w \t", {{"k", "v w"}}},
        {"CR LF, lone CR and lone LF all end lines", "a=1\r\nb=2\rc=3\nd=4\r\n",
            {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"duplicates kept in file order", "a=1\nA=2", {{"a", "1"}, {"A", "2"}}},
        {"NUL ends the text", std::string("a=1\nb=2\0c=3", 11), {{"a", "1"}, {"b", "2"}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFk=caf\xC3\xA9", {{"k", "caf\xC3\xA9"}}},
        {"after a UTF-8 mark, bytes that are no UTF-8 read as U+FFFD each",
            "\xEF\xBB\xBFk=a\xCA=b\xC0\xAF\xED\xA0\x80"
            "c\xE2\x82",
            {{"k",
                "a\xEF\xBF\xBD=b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                "c\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"UTF-16 LE byte-order mark", std::string("\xFF\xFEk\0=\0\xE9\0", 8), {{"k", "\xC3\xA9"}}},
        {"UTF-16 BE byte-order mark", std::string("\xFE\xFF\0k\0=\x20\xAC", 8), {{"k", "\xE2\x82\xAC"}}},
        {"UTF-8 without mark", "k=\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", {{"k", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"}}},
#ifndef _WIN32
        {"not UTF-8: Windows-1252", "k=caf\xE9 \x80", {{"k", "caf\xC3\xA9 \xE2\x82\xAC"}}},
#endif
    };
    for (const auto& c : cases) {
        TProperties props;
        Loaded(c.bytes, props);
        EXPECT_EQ(EntriesOf(props), c.expected) << c.name;
    }
}

TEST(Properties, LookupsActOnTheFirstMatchIgnoringCase)
{
    TProperties props;
    // "a" and "A" are both kept as entries. Lookups ignore case and act on the first match.
    Loaded("a=1\nA=2\nempty=\nLogLibrary.x=3\nloglibrary.y=4", props);

    EXPECT_EQ(props.GetProperty("a"), "1");
    EXPECT_EQ(props.GetProperty("EMPTY", "d"), "") << "a present key with an empty value is not the default";
    EXPECT_EQ(props.GetProperty("missing", "d"), "d");
    EXPECT_EQ(props.GetProperty("missing"), "");

    // Unlike lookups, the prefix test is case-sensitive, so "loglibrary.y" is left out. An empty
    // prefix copies every entry.
    auto subset = props.Subset("LogLibrary.");
    EXPECT_EQ(subset->GetPropertyNames(), std::vector<std::string>{"LogLibrary.x"})
        << "the prefix test is case-sensitive";
    EXPECT_EQ(props.Subset("")->Count(), props.Count());

    // Setting an existing key (matched ignoring case) overwrites the first match's value and keeps
    // that entry's own spelling "a". The later "A" entry is left as it was.
    props.SetProperty("A", "3");
    EXPECT_EQ(EntriesOf(props)[0], (std::pair<std::string, std::string>{"a", "3"}));
    EXPECT_EQ(EntriesOf(props)[1], (std::pair<std::string, std::string>{"A", "2"}));
    // A key that is not present is appended at the end.
    props.SetProperty("new", "n");
    EXPECT_EQ(props.GetPropertyNames().back(), "new");

    props.RemoveProperty("a");
    EXPECT_EQ(props.GetProperty("a"), "2") << "removing deletes the first entry only";
    props.RemoveProperty("absent");
    // The six entries (a, A, empty, LogLibrary.x, loglibrary.y, new) lose only the first "a",
    // which leaves 5. Removing "absent" changes nothing.
    EXPECT_EQ(props.Count(), 5);
}

TEST(Properties, SaveWritesEveryEntryAsALine)
{
    TProperties props;
    Loaded("a=1\nA=2\nkey=", props);
    TStringStream out;
    props.Save(out);
    // Every entry is written, including duplicates and empty values, and each line ends with CR
    // LF.
    EXPECT_EQ(out.DataString(), "a=1\r\nA=2\r\nkey=\r\n");
}

// A round trip through Save and Load must give back the same entries in the same order.
TEST(Properties, NonAsciiTextSurvivesSaveAndLoad)
{
    TProperties props;
    props.SetProperty("citt\xC3\xA0", "perch\xC3\xA9 \xE2\x82\xAC 5");
    props.SetProperty("\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    props.SetProperty("plain", "ascii");
    TStringStream out;
    props.Save(out);

    TProperties again;
    Loaded(out.DataString(), again);
    EXPECT_EQ(EntriesOf(again), EntriesOf(props));
}

TEST(Properties, LoadOfAFailingStreamLeavesTheTableEmpty)
{
    TProperties props;
    props.SetProperty("old", "1");
    std::istringstream in("a=1");
    // With badbit set, the stream fails before any line is read. Load must throw EInOutError, and
    // the earlier entry "old" must be gone as well.
    in.setstate(std::ios::badbit);
    EXPECT_THROW(props.Load(in), EInOutError);
    EXPECT_EQ(props.Count(), 0);
}

TEST(OptionConverter, SubstVarsExpandsReferencesFromTheSameTable)
{
    TProperties props;
    Loaded("a=1\nB=${a}\nlvl=WARN", props);
    // Each pair is the text to expand against the table above and the result expected.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"${a}-${c}/x", "1-/x"}, // a missing variable expands to nothing
        {"plain", "plain"},
        {"", ""},
        {"${A}", "1"},     // names ignore case
        {"${b}", "${a}"},  // values are not expanded again
        {"${a${b}}", "}"}, // the name is "a${b", absent; the last brace is text
        {"x${lvl}y${a}z", "xWARNy1z"},
        {"\xC3\xA9${a}\xC3\xA9",
            "\xC3\xA9"
            "1\xC3\xA9"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(TOptionConverter::SubstVars(value, props), expected) << value;
}

TEST(OptionConverter, AnUnclosedReferenceFailsAndFindAndSubstKeepsTheValue)
{
    TProperties props;
    Loaded("open=x${a\na=1\nnested=${open}\nwide=\xC3\xA9\xC3\xA9${a", props);
    try {
        TOptionConverter::SubstVars("x${a", props);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The 1 is the index of the "${" that opens the unclosed reference in "x${a".
        EXPECT_EQ(e.Message(), "\"x${a\" has no closing brace. Opening brace at 1.");
    }
    try {
        TOptionConverter::SubstVars(props.GetProperty("wide"), props);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(" Opening brace at 2."), std::string::npos) << "positions count characters";
    }
    // FindAndSubst returns the stored value unchanged when its substitution fails, instead of
    // throwing. "nested" expands to open's raw text because values are not expanded again, and an
    // absent key gives "".
    EXPECT_EQ(TOptionConverter::FindAndSubst("open", props), "x${a");
    EXPECT_EQ(TOptionConverter::FindAndSubst("nested", props), "x${a");
    EXPECT_EQ(TOptionConverter::FindAndSubst("absent", props), "");
}

} // namespace
