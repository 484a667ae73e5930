// The texts of the command line, the reports and the messages after a run are in every
// catalogue the program carries, translated, with the placeholders and paragraph breaks of
// the Italian text (Format fills them in order, so their order must stay too).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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
