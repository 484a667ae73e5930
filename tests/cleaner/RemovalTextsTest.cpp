// The texts of the command line, the reports and the messages after a run are in every
// catalogue the program carries, translated, with the placeholders and paragraph breaks of
// the Italian text (Format fills them in order, so their order must stay too).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cleaner/Refusal.h"
#include "cleaner/RemovalTexts.h"
#include "tests/cleaner/ShippedLanguage.h"
#include "base/Utf.h"
#include "platform/gettext/MoCatalogue.h"

using namespace kclog;

using kc::gettext::MoCatalogue;

namespace {

// The placeholders in order ("ssd" for "%s ... %s ... %d").
std::string Placeholders(std::string_view AText)
{
    std::string Kinds;
    for (std::size_t At = AText.find('%'); At != std::string_view::npos; At = AText.find('%', At + 2))
        if (At + 1 < AText.size())
            Kinds += AText[At + 1];
    return Kinds;
}

std::size_t Count(std::string_view AText, std::string_view AWhat)
{
    std::size_t N = 0;
    for (std::size_t At = AText.find(AWhat); At != std::string_view::npos; At = AText.find(AWhat, At + 1))
        ++N;
    return N;
}

} // namespace

TEST(RemovalTexts, EveryCatalogueTranslatesEveryText)
{
    std::size_t Languages = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(kc::test::CatalogueFolder())) {
        const std::string Code = Entry.path().filename().string();
        SCOPED_TRACE(Code);
        std::ifstream In(Entry.path() / "LC_MESSAGES" / "default.mo", std::ios::binary);
        const auto Catalogue =
            MoCatalogue::Parse(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()));
        ASSERT_TRUE(Catalogue.has_value());
        ++Languages;
        for (const std::wstring_view Text : kc::cleaner::texts::All) {
            const std::string Key = WideToUtf8(Text);
            const std::string Value(Catalogue->Find(Key).value_or(""));
            SCOPED_TRACE(Key);
            ASSERT_FALSE(Value.empty());
            EXPECT_EQ(Placeholders(Value), Placeholders(Key));
            EXPECT_EQ(Count(Value, "\n\n"), Count(Key, "\n\n"));
            if (Code == "it")
                EXPECT_EQ(Value, Key);
            else
                EXPECT_NE(Value, Key) << "translated";
        }
    }
    EXPECT_EQ(Languages, 8u);
}

// The results page's line of a found file keeps its layout (four blanks and the path); a
// file that will not be executed gets a line below it with the translated short reason. The
// report's detail puts the same short reason before what was found.
TEST(RemovalTexts, AFileThatWillNotBeExecutedIsMarkedWithTheShortReason)
{
    using namespace kc::cleaner;
    using TLines = std::vector<std::wstring>;
    const std::wstring Path = L"C:\\Program Files (x86)\\Kelto\\unins000.exe";
    struct TCase {
        const char* Language;
        TRefusalKind Kind;
        TLines Lines;
        std::wstring Report;
    };
    const TCase Cases[] = {
        {"it", TRefusalKind::None, {L"    " + Path}, L"Everyone may write"},
        {"it", TRefusalKind::OthersMayChange,
            {L"    " + Path, L"        Non verr\u00e0 eseguito: modificabile da altri utenti"},
            L"modificabile da altri utenti: Everyone may write"},
        {"en", TRefusalKind::None, {L"    " + Path}, L"Everyone may write"},
        {"en", TRefusalKind::Changed, {L"    " + Path, L"        Will not be run: changed since the search"},
            L"changed since the search: Everyone may write"},
        {"de", TRefusalKind::NetworkVolume,
            {L"    " + Path, L"        Wird nicht ausgef\u00fchrt: auf einem Netzlaufwerk"},
            L"auf einem Netzlaufwerk: Everyone may write"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Language);
        kc::test::UseShippedLanguage(C.Language);
        EXPECT_EQ(FoundFileLines(Path, C.Kind), C.Lines);
        EXPECT_EQ(RefusalReportText(C.Kind, L"Everyone may write"), C.Report);
    }
    // Every kind has a short text of its own; a refusal without detail is its short text.
    kc::test::UseShippedLanguage("en");
    std::set<std::wstring> Texts;
    for (const TRefusalKind Kind : {TRefusalKind::Changed, TRefusalKind::NetworkVolume, TRefusalKind::Link,
             TRefusalKind::Owner, TRefusalKind::OthersMayChange, TRefusalKind::Unverifiable, TRefusalKind::Untrusted}) {
        EXPECT_EQ(RefusalReportText(Kind, L""), RefusalShortText(Kind));
        Texts.insert(RefusalShortText(Kind));
    }
    EXPECT_EQ(Texts.size(), 7u);
    EXPECT_EQ(RefusalShortText(TRefusalKind::None), L"");
    kc::test::UseNoCatalogue();
}
