#include "platform/gettext/MoCatalogue.h"

#include <gtest/gtest.h>

#include "tests/platform/gettext/MoBuilder.h"

using kc::gettext::MoCatalogue;
using kc::test::BuildMo;
using kc::test::PutWord;

namespace {

std::vector<kc::test::MoEntry> SampleEntries()
{
    return {{"", kc::test::Utf8Header()}, {"Cartella:", "Folder:"}, {"Lingua", "Language"},
        {"Riga uno\nRiga due", "Line one\nLine two"}, {"file\0files", std::string("file\0files", 10)},
        {"suite %s", "%s suite"}};
}

TEST(MoCatalogue, FindsEntriesInBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const auto mo = MoCatalogue::Parse(BuildMo(SampleEntries(), bigEndian));
        ASSERT_TRUE(mo.has_value());
        EXPECT_EQ(mo->Find("Cartella:"), "Folder:");
        EXPECT_EQ(mo->Find("Riga uno\nRiga due"), "Line one\nLine two");
        EXPECT_EQ(mo->Find("suite %s"), "%s suite");
        EXPECT_EQ(mo->Find("file"), "file") << "a plural entry answers its singular key with its first form";
        EXPECT_FALSE(mo->Find("Assente").has_value());
        EXPECT_FALSE(mo->Find("cartella:").has_value()) << "keys are compared exactly";
        EXPECT_EQ(mo->HeaderField("content-type"), "text/plain; charset=UTF-8");
        EXPECT_EQ(mo->HeaderField("Language"), "xx");
    }
}

TEST(MoCatalogue, ContentTypeDeclaresUtf8OnlyWithTheCharset)
{
    const struct {
        const char* contentType;
        bool utf8;
    } cases[] = {
        {"text/plain; charset=UTF-8", true},
        {"text/plain; CHARSET=utf-8", true},
        {"text/plain;charset=Utf-8", true},
        {"text/plain; charset=ISO-8859-1", false},
        {"text/plain; charset=CHARSET", false},
        {"text/plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        const auto mo = MoCatalogue::Parse(BuildMo({{"", kc::test::Utf8Header(c.contentType)}, {"a", "b"}}));
        ASSERT_TRUE(mo.has_value());
        EXPECT_EQ(mo->DeclaresUtf8(), c.utf8);
    }
    const auto headerless = MoCatalogue::Parse(BuildMo({{"a", "b"}}));
    ASSERT_TRUE(headerless.has_value());
    EXPECT_FALSE(headerless->DeclaresUtf8());
}

// Damage at fixed places of a valid catalogue: the whole catalogue or the damaged entry
// disappears, the rest of it stays usable.
TEST(MoCatalogue, DamagedHeadersAndTablesAreRejected)
{
    const std::string good = BuildMo(SampleEntries());
    const std::size_t n = SampleEntries().size();
    const std::size_t originals = 28;
    const std::size_t translations = originals + 8 * n;
    const struct {
        const char* what;
        std::size_t pos;
        std::uint32_t value;
    } rejected[] = {
        {"wrong magic", 0, 0x12345678},
        {"revision 1", 4, 1},
        {"major revision 1", 4, 0x00010000},
        {"count beyond the data", 8, 0x10000000},
        {"count that overflows 32 bits when multiplied", 8, 0xFFFFFFFF},
        {"originals table beyond the data", 12, 0xFFFFFFF0},
        {"translations table beyond the data", 16, static_cast<std::uint32_t>(good.size() - 4)},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        PutWord(bad, c.pos, c.value, false);
        EXPECT_FALSE(MoCatalogue::Parse(bad).has_value());
    }

    // Entry 1 ("Cartella:") damaged in four ways; entry 2 ("Lingua") must survive each.
    const struct {
        const char* what;
        std::size_t pos;
        std::uint32_t value;
    } entryDamage[] = {
        {"key offset beyond the data", originals + 8 + 4, static_cast<std::uint32_t>(good.size() + 1)},
        {"key length past the end", originals + 8, static_cast<std::uint32_t>(good.size())},
        {"translation length that wraps around", translations + 8, 0xFFFFFFFF},
        {"translation offset at the very end with a length", translations + 8 + 4,
            static_cast<std::uint32_t>(good.size())},
    };
    for (const auto& c : entryDamage) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        PutWord(bad, c.pos, c.value, false);
        const auto mo = MoCatalogue::Parse(bad);
        ASSERT_TRUE(mo.has_value());
        EXPECT_FALSE(mo->Find("Cartella:").has_value());
        EXPECT_EQ(mo->Find("Lingua"), "Language");
    }
}

// Every truncation of a valid catalogue is read without reading past its end (the
// sanitizer builds check the "without"); a cut inside the tables loses the catalogue, a
// cut inside the strings loses at most the entries whose texts were cut.
TEST(MoCatalogue, EveryTruncationIsReadSafely)
{
    const std::string good = BuildMo(SampleEntries());
    for (std::size_t len = 0; len + 1 < good.size(); ++len) { // the last byte is only a NUL
        const std::string cut = good.substr(0, len);
        const auto mo = MoCatalogue::Parse(cut);
        if (len < 28 + 16 * SampleEntries().size()) {
            EXPECT_FALSE(mo.has_value()) << len;
            continue;
        }
        ASSERT_TRUE(mo.has_value()) << len;
        EXPECT_LT(mo->EntryCount(), SampleEntries().size()) << len;
    }
    EXPECT_EQ(MoCatalogue::Parse(good)->EntryCount(), SampleEntries().size());
}

// Entries whose translations point at the same bytes share one text: every key finds the
// same characters, at the same place, and the catalogue no longer needs the bytes it was
// read from. A copy shares the texts and outlives the original.
TEST(MoCatalogue, EntriesPointingAtOneTranslationShareIt)
{
    std::vector<kc::test::MoEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back({"key" + std::to_string(1000 + i), "x"});
    const std::string big(4096, 'v');
    entries[0].value = big;
    std::string bytes = BuildMo(entries);
    const std::size_t translations = 28 + 8 * entries.size();
    const std::string firstDescriptor = bytes.substr(translations, 8);
    for (std::size_t i = 1; i < entries.size(); ++i)
        bytes.replace(translations + 8 * i, 8, firstDescriptor);

    std::optional<MoCatalogue> mo = MoCatalogue::Parse(bytes);
    bytes.assign(bytes.size(), '\0');
    ASSERT_TRUE(mo.has_value());
    ASSERT_EQ(mo->EntryCount(), entries.size());
    const std::string_view first = mo->Find("key1000").value_or("");
    EXPECT_EQ(first, big);
    for (const auto& e : entries) {
        const auto value = mo->Find(e.key);
        ASSERT_TRUE(value.has_value()) << e.key;
        EXPECT_EQ(value->data(), first.data()) << e.key;
        EXPECT_EQ(value->size(), big.size()) << e.key;
    }

    const MoCatalogue copy = *mo;
    mo.reset();
    EXPECT_EQ(copy.Find("key1199").value_or(""), big);
    EXPECT_EQ(copy.Find("key1199")->data(), first.data());
}

} // namespace
