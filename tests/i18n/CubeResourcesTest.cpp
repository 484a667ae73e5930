// The cube pack's resource string table and the per-language documents that fill it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/CubeTexts.h"
#include "base/Utf.h"
#include "base/Exceptions.h"
#include "base/Utf.h"

using namespace kclog;

using kc::fcResources;
using kc::TfcResources;

namespace {

// A language, its setter and the text each setter must give SCancelBtn.
struct Language {
    const char* name;
    void (*set)();
    const wchar_t* cancel;
};
const Language kLanguages[] = {
    {"Italian", kc::SetfcItalian, L"Annulla"},
    {"English", kc::SetfcEnglish, L"Cancel"},
    {"German", kc::SetfcGerman, L"Abbrechen"},
    {"French", kc::SetfcFrench, L"Annuler"},
    {"Portuguese", kc::SetfcPortuguese, L"Cancela"},
    {"Romanian", kc::SetfcRomanian, L"Cancel"},
    {"Spanish", kc::SetfcSpanish, L"Cancelar"},
};

// Snapshot of the whole table as name and text pairs in Names() order, so two languages can be
// compared with ==.
std::vector<std::pair<std::wstring, std::wstring>> Table()
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const std::wstring& name : fcResources().Names())
        out.emplace_back(name, fcResources().Get(name));
    return out;
}

TEST(CubeTexts, EveryLanguageReplacesTheWholeTableWithTheSameResources)
{
    kc::SetfcEnglish();
    const std::vector<std::wstring> englishNames = fcResources().Names();
    // At least 30 names, so a nearly empty table cannot pass the comparisons below.
    ASSERT_GE(englishNames.size(), 30u);

    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        // Whatever was loaded before is gone after the switch.
        fcResources().LoadFromXml(R"(<Resources><StrRes Name="sLeftOver" Text="x"/></Resources>)");
        language.set();
        EXPECT_FALSE(fcResources().Contains(L"sLeftOver"));
        EXPECT_EQ(fcResources().CodePage(), 1252);
        // Every language has exactly the English names, in the same order.
        EXPECT_EQ(fcResources().Names(), englishNames);
        EXPECT_EQ(fcResources().Get(L"SCancelBtn"), language.cancel);
        for (const std::wstring& name : englishNames)
            EXPECT_FALSE(fcResources().Get(name).empty()) << "empty text for " << WideToUtf8(name);
    }

    kc::SetfcRomanian();
    const auto romanian = Table();
    kc::SetfcEnglish();
    // Romanian gives the same pairs as English, names and texts alike.
    EXPECT_EQ(romanian, Table());
    EXPECT_EQ(fcResources().Get(L"sRowsAndColumns"), L"Rows & columns");

    kc::SetfcGerman();
    // Non-ASCII texts must come through as the right wide characters.
    EXPECT_EQ(fcResources().Get(L"sAddBtn"), L"Hinzuf\u00fcgen");
    EXPECT_EQ(fcResources().Get(L"SCloseBtn"), L"Schlie\u00dfen");
}

TEST(CubeTexts, ReaderDecodesReferencesAndIgnoresCaseOfNames)
{
    TfcResources table;
    // A BOM, a declaration, a comment, entities, single quotes, reordered attributes and a raw
    // newline all appear. "A" overrides "a" because names ignore case, so the count is 4: a, b, c
    // and empty.
    table.LoadFromXml("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<!-- texts -->\n"
                      "<Resources CodePage=\"1252\">\n"
                      "  <StrRes Name=\"a\" Text=\"&lt;&amp;&gt; &quot;q&quot; &apos;\"/>\n"
                      "  <StrRes Text='caf&#233; &#xE9;' Name='b' ></StrRes>\n"
                      "  <StrRes Name=\"c\" Text=\"two\nlines\"/>\n"
                      "  <StrRes Name=\"A\" Text=\"again\"/>\n"
                      "  <StrRes Name=\"empty\" Text=\"\"/>\n"
                      "</Resources>\n");
    EXPECT_EQ(table.Count(), 4u);
    EXPECT_EQ(table.Get(L"a"), L"again");
    EXPECT_EQ(table.Get(L"B"), L"caf\u00e9 \u00e9");
    // The newline inside the attribute value reads back as a space.
    EXPECT_EQ(table.Get(L"c"), L"two lines");
    EXPECT_TRUE(table.Contains(L"EMPTY"));
    // A missing name gives an empty string, not an error.
    EXPECT_EQ(table.Get(L"missing"), L"");
    EXPECT_EQ(table.CodePage(), 1252);

    // A second load replaces the table, so "a" now holds the decoded entities.
    table.LoadFromXml(
        R"(<Resources CodePage="1252"><StrRes Name="a" Text="&lt;&amp;&gt; &quot;q&quot; &apos;"/></Resources>)");
    EXPECT_EQ(table.Get(L"a"), L"<&> \"q\" '");
}

TEST(CubeTexts, AMalformedDocumentIsRefusedAndLeavesTheTableAsItWas)
{
    // Each document is broken in one way: wrong or missing root, unclosed tags, missing, empty or
    // repeated attributes, bad quoting, a bare '<', unknown or out-of-range references, content
    // inside StrRes, a foreign element, a bad CodePage, two roots or an open comment.
    const char* const bad[] = {
        "",
        "<Other/>",
        "<Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"x\"/>",
        "<Resources><StrRes Name=\"a\"/></Resources>",
        "<Resources><StrRes Text=\"x\"/></Resources>",
        "<Resources><StrRes Name=\"\" Text=\"x\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"x\" Text=\"y\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=x/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"x/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"a<b\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"&nbsp;\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"&amp\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"&#0;\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"&#xD800;\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"&#x110000;\"/></Resources>",
        "<Resources><StrRes Name=\"a\"Text=\"x\"/></Resources>",
        "<Resources><StrRes Name=\"a\" Text=\"x\">text</StrRes></Resources>",
        "<Resources><Other Name=\"a\" Text=\"x\"/></Resources>",
        "<Resources></Other>",
        "<Resources CodePage=\"abc\"></Resources>",
        "<Resources/><Resources/>",
        "<!-- open <Resources/>",
    };
    TfcResources table;
    table.LoadFromXml(R"(<Resources CodePage="1252"><StrRes Name="kept" Text="yes"/></Resources>)");
    for (const char* document : bad) {
        SCOPED_TRACE(document);
        // The load must throw, and the one kept entry and the code page must be untouched
        // afterwards.
        EXPECT_THROW(table.LoadFromXml(document), Exception);
        EXPECT_EQ(table.Count(), 1u);
        EXPECT_EQ(table.Get(L"kept"), L"yes");
        EXPECT_EQ(table.CodePage(), 1252);
    }
}

} // namespace
