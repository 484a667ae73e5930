/*
 * Checks the catalogue container reader against containers made two ways: by the program's own
 * BuildContainer writer, and by BuildRawContainer, whose per-entry numbers can be overridden to
 * make odd or damaged tables. Each container is appended to the image bytes in kImage, as it would
 * be appended to a program file. Tests reach the entries through Find and Entries; DataOf and
 * Names turn those results into strings that compare directly. The last test reads the running
 * test program itself and checks that neither marker appears whole in it.
 */
#include "platform/gettext/CatalogueContainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/platform/gettext/ContainerBuilder.h"

using kc::gettext::CatalogueContainer;
using kc::test::BuildRawContainer;
using kc::test::RawEntry;

namespace {

const std::string kImage = "MZ program image bytes";

// Cuts the entry's bytes from the whole file, so offset is a position in image plus container, not
// in the container alone. "<absent>" marks a failed Find and stays distinct from the "" of an
// entry whose data is empty.
std::string DataOf(const std::string& file, const CatalogueContainer& c, const std::string& name)
{
    const auto* e = c.Find(name);
    if (e == nullptr)
        return "<absent>";
    return file.substr(static_cast<std::size_t>(e->offset), static_cast<std::size_t>(e->size));
}

// Names in table order, so comparisons also check the order the reader keeps.
std::vector<std::string> Names(const CatalogueContainer& c)
{
    std::vector<std::string> out;
    for (const auto& e : c.Entries())
        out.push_back(e.name);
    return out;
}

TEST(CatalogueContainer, ReadsWhatTheWriterAppends)
{
    const std::vector<kc::gettext::PackedFile> files = {
        {"locale\\bg\\lc_messages\\default.mo", "bulgarian"},
        {"locale\\de\\lc_messages\\default.mo", "deutsch"},
        {"locale\\pt_BR\\lc_messages\\default.mo", ""},
    };
    // The 16 data bytes are "bulgarian" (9) plus "deutsch" (7) plus the empty third file; each
    // 256-byte entry is three 8-byte numbers followed by a 232-byte name field.
    const std::string container = kc::gettext::BuildContainer(files);
    // begin marker + data + 46-byte gap + 3 entries of 256 + terminator + T + end marker
    EXPECT_EQ(container.size(), 39u + 16 + 46 + 3 * 256 + 8 + 8 + 39);
    const std::string file = kImage + container;
    const CatalogueContainer c = CatalogueContainer::Read(file);
    ASSERT_EQ(Names(c), (std::vector<std::string>{files[0].name, files[1].name, files[2].name}));
    EXPECT_EQ(DataOf(file, c, "LOCALE\\DE\\LC_MESSAGES\\DEFAULT.MO"), "deutsch") << "names compare without case";
    // Forward slashes and a different case still find the backslash name that the writer stored.
    EXPECT_EQ(DataOf(file, c, "locale/bg/LC_MESSAGES/default.mo"), "bulgarian");
    EXPECT_EQ(DataOf(file, c, "locale\\pt_BR\\lc_messages\\default.mo"), "");
    // No fallback from pt to pt_BR: a name has to match whole.
    EXPECT_EQ(DataOf(file, c, "locale\\pt\\lc_messages\\default.mo"), "<absent>");
    // The begin marker starts exactly where the image ends.
    EXPECT_EQ(CatalogueContainer::BeginMarkerPosition(file), kImage.size());
    // A 233-character name is one byte longer than the 232-byte name field, so the writer refuses
    // it.
    EXPECT_THROW(kc::gettext::BuildContainer({{std::string(233, 'x'), ""}}), std::invalid_argument);
}

// Each entry is found through the previous entry's next offset, whatever its name field's
// size; names are trimmed of their padding.
TEST(CatalogueContainer, EntriesWithNameFieldsOfAnyLength)
{
    // Name fields of 4, 40, 1000 and 7 bytes: "a.mo" fills its field exactly, the others are
    // padded with spaces, the second name's leading spaces are trimmed as well, and the last name
    // holds non-ASCII bytes.
    const std::vector<RawEntry> entries = {
        {"a.mo", "AAA", 4},
        {"  spaced name.mo", "BB", 40},
        {"c.mo", "C", 1000},
        {"d\xC3\xA8.mo", "DDDD", 7},
    };
    // The gap between data and table is 0, 46 and 3 bytes, so the table starts at a different
    // position in each round.
    for (const std::size_t gap : {std::size_t{0}, std::size_t{46}, std::size_t{3}}) {
        SCOPED_TRACE(gap);
        const std::string file = BuildRawContainer(kImage, entries, gap);
        const CatalogueContainer c = CatalogueContainer::Read(file);
        EXPECT_EQ(Names(c), (std::vector<std::string>{"a.mo", "spaced name.mo", "c.mo", "d\xC3\xA8.mo"}));
        EXPECT_EQ(DataOf(file, c, "a.mo"), "AAA");
        EXPECT_EQ(DataOf(file, c, "spaced name.mo"), "BB");
        EXPECT_EQ(DataOf(file, c, "c.mo"), "C");
        EXPECT_EQ(DataOf(file, c, "d\xC3\xA8.mo"), "DDDD");
    }
}

TEST(CatalogueContainer, RepeatedNameEndsTheTable)
{
    // "ONE.MO" equals "one.mo" without case, so reading stops there, and "three.mo" after it is
    // lost along with the repeat.
    const std::string file =
        BuildRawContainer(kImage, {{"one.mo", "1"}, {"two.mo", "2"}, {"ONE.MO", "x"}, {"three.mo", "3"}});
    const CatalogueContainer c = CatalogueContainer::Read(file);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"one.mo", "two.mo"}));
    EXPECT_EQ(DataOf(file, c, "one.mo"), "1") << "the earlier entry keeps its data";
}

TEST(CatalogueContainer, MarkersDecideWhetherThereIsAContainer)
{
    const std::string begin = kc::gettext::ContainerBeginMarker();
    const std::string end = kc::gettext::ContainerEndMarker();
    ASSERT_EQ(begin.size(), 39u);
    ASSERT_EQ(end.size(), 39u);
    EXPECT_EQ(begin.substr(0, 3), "DXG");

    const std::string good = BuildRawContainer(kImage, {{"x.mo", "X"}});
    EXPECT_EQ(CatalogueContainer::Read(good).Entries().size(), 1u);
    // The container at the very start of the file (position 0) does not count.
    EXPECT_TRUE(CatalogueContainer::Read(BuildRawContainer("", {{"x.mo", "X"}})).Entries().empty());
    // A marker at offset 0 gives no position at all, not position 0.
    EXPECT_FALSE(CatalogueContainer::BeginMarkerPosition(BuildRawContainer("", {{"x.mo", "X"}})).has_value());
    // Without one of the markers there is nothing.
    EXPECT_TRUE(CatalogueContainer::Read(good.substr(0, good.size() - 1)).Entries().empty());
    EXPECT_TRUE(CatalogueContainer::Read(kImage + "no container at all").Entries().empty());
    // The first begin marker counts: an image that already holds the begin marker moves B
    // there, and the offsets of the appended table no longer fit.
    const CatalogueContainer early =
        CatalogueContainer::Read(BuildRawContainer(kImage + begin + std::string(300, 'z'), {{"x.mo", "X"}}));
    // The early marker plus its 300 filler bytes puts the first marker 39 + 300 = 339 bytes before
    // the one the builder measured its offsets from, so every offset misses.
    EXPECT_EQ(early.Find("x.mo"), nullptr);
}

// Hostile numbers: the reader stops or skips, never reads outside the container and never
// loops (a backward or self-pointing next would).
TEST(CatalogueContainer, HostileTablesAreReadSafely)
{
    // Two entries: the first carries the overrides under test, the second is a plain "second.mo"
    // with data "22".
    const auto two = [](RawEntry first) {
        return std::vector<RawEntry>{std::move(first), RawEntry{"second.mo", "22"}};
    };
    // With data "1" and "22" the data takes 3 bytes and the gap 46, so the first entry starts at
    // 49: a next of 49 points at itself, 59 lands inside its three numbers, and 3 + 46 + 2 * 256 =
    // 561 is where the terminator sits. A bad next empties the whole list, while a bad data offset
    // or size drops only the first entry.
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        std::optional<std::int64_t> tableOffset;
        std::vector<std::string> expected;
    } cases[] = {
        {"next points back to itself", two({"first.mo", "1", 232, 46 + 3}), {}, {}},
        {"next points backwards", two({"first.mo", "1", 232, 0}), {}, {}},
        {"next negative", two({"first.mo", "1", 232, -256}), {}, {}},
        {"next beyond the end marker", two({"first.mo", "1", 232, INT64_C(1) << 40}), {}, {}},
        {"next into the entry's own numbers", two({"first.mo", "1", 232, 46 + 3 + 10}), {}, {}},
        {"data offset beyond the container", two({"first.mo", "1", 232, {}, INT64_C(1) << 40}), {}, {"second.mo"}},
        {"negative data offset", two({"first.mo", "1", 232, {}, -5}), {}, {"second.mo"}},
        {"size that wraps around", two({"first.mo", "1", 232, {}, {}, INT64_MAX}), {}, {"second.mo"}},
        {"negative size", two({"first.mo", "1", 232, {}, {}, -1}), {}, {"second.mo"}},
        {"table offset beyond the container", two({"first.mo", "1"}), INT64_C(1) << 33, {}},
        {"negative table offset", two({"first.mo", "1"}), -8, {}},
        {"table offset on the terminator", two({"first.mo", "1"}), 3 + 46 + 2 * 256, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = BuildRawContainer(kImage, c.entries, 46, c.tableOffset);
        EXPECT_EQ(Names(CatalogueContainer::Read(file)), c.expected);
    }
}

// Every shorter prefix, down to the empty string, lacks at least part of the end marker, so none
// of them may yield an entry.
TEST(CatalogueContainer, EveryTruncationIsReadSafely)
{
    const std::string file = BuildRawContainer(kImage, {{"a.mo", "AAAA"}, {"b.mo", "BB", 10}});
    for (std::size_t len = 0; len < file.size(); ++len)
        EXPECT_TRUE(CatalogueContainer::Read(file.substr(0, len)).Entries().empty()) << len;
}

// The reader's own program image must not carry a whole marker, or a program built from
// it would find its markers before its container.
TEST(CatalogueContainer, ProgramImageHoldsNoWholeMarker)
{
#ifdef _WIN32
    // The running test executable's own file: GetModuleFileNameW with no module handle on Windows,
    // the /proc/self/exe link elsewhere.
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const std::filesystem::path self(path);
#else
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
#endif
    std::ifstream in(self, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A tiny read would make the two not-found checks below meaningless.
    ASSERT_GT(image.size(), 1000u);
    EXPECT_EQ(image.find(kc::gettext::ContainerBeginMarker()), std::string::npos);
    EXPECT_EQ(image.find(kc::gettext::ContainerEndMarker()), std::string::npos);
    // Finding this fragment shows the search runs over real image bytes, so the markers are
    // present only in pieces, never whole.
    EXPECT_NE(image.find("BD7F1BE4-9FCF-4E3A-ABA7-3443D11AB362"), std::string::npos) << "the pieces are there";
}

} // namespace
