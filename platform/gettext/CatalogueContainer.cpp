/*
 * Reads and writes the container described in the header. BuildContainer lays out the data, a zero
 * gap, a table of fixed-size entries and a trailer. Read walks that table from T, found just
 * before the end marker, and keeps only entries whose numbers stay inside the container. Both
 * sides share the little-endian helpers and the markers that Join assembles at run time. Find and
 * Read's duplicate check compare names through SameName.
 */
#include "platform/gettext/CatalogueContainer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kc::gettext {
namespace {

// This is the length of a whole marker, the prefix's characters plus the id's. Read adds it to the
// begin marker's position to get B, so it must equal the joined length.
constexpr std::size_t kMarkerSize = 39;

// The pieces are separate objects; only the joined copy made at run time is whole.
const char kMarkerPrefix[] = "DXG";
const char kBeginId[] = "BD7F1BE4-9FCF-4E3A-ABA7-3443D11AB362";
const char kEndId[] = "1C58841C-D8A0-4457-BF54-D8315D4CF49D";

std::string Join(const char* prefix, const char* id)
{
    std::string out;
    out.reserve(kMarkerSize);
    // A loop over volatile reads keeps the optimiser from folding the two pieces into one
    // constant.
    for (const volatile char* p = prefix; *p; ++p)
        out.push_back(*p);
    for (const volatile char* p = id; *p; ++p)
        out.push_back(*p);
    return out;
}

// Assembles the eight bytes from pos upward, least significant first, so bytes 10 00 00 00 00 00
// 00 00 give 16. The caller must make sure pos + 8 lies within bytes.
std::int64_t ReadInt64(std::string_view bytes, std::uint64_t pos)
{
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(pos) + k]);
    return static_cast<std::int64_t>(v);
}

// Mirror of ReadInt64: the lowest byte is written first, and a negative value is stored as its
// two's-complement bit pattern.
void WriteInt64(std::string& out, std::int64_t value)
{
    auto v = static_cast<std::uint64_t>(value);
    for (int k = 0; k < 8; ++k) {
        out.push_back(static_cast<char>(v & 0xFF));
        v >>= 8;
    }
}

// Also strips NULs, and removes the blank padding that BuildContainer puts after a name.
std::string Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

bool SameName(std::string_view a, std::string_view b)
{
    // Folds each byte to lower case and '/' to '\', so "Locale/DE" and "locale\de" compare equal
    // once their lengths match.
    const auto fold = [](unsigned char c) { return c == '/' ? '\\' : static_cast<char>(std::tolower(c)); };
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [&](unsigned char x, unsigned char y) { return fold(x) == fold(y); });
}

} // namespace

std::string ContainerBeginMarker()
{
    return Join(kMarkerPrefix, kBeginId);
}
std::string ContainerEndMarker()
{
    return Join(kMarkerPrefix, kEndId);
}

std::optional<std::uint64_t> CatalogueContainer::BeginMarkerPosition(std::string_view fileBytes)
{
    const std::size_t begin = fileBytes.find(ContainerBeginMarker());
    // Position 0 is refused, because a container only counts when an image comes before it.
    if (begin == std::string_view::npos || begin == 0)
        return std::nullopt;
    return begin;
}

// Every read lies inside [B, E), E being the end marker's position: the table, the names
// and the files must all sit between the two markers.
CatalogueContainer CatalogueContainer::Read(std::string_view fileBytes)
{
    CatalogueContainer container;
    const std::size_t beginPos = fileBytes.find(ContainerBeginMarker());
    const std::size_t endPos = fileBytes.find(ContainerEndMarker());
    if (beginPos == std::string_view::npos || endPos == std::string_view::npos || beginPos == 0 || endPos == 0)
        return container;
    const std::uint64_t B = beginPos + kMarkerSize;
    const std::uint64_t E = endPos;
    if (E < B + 8)
        return container;
    const std::int64_t T = ReadInt64(fileBytes, E - 8);
    if (T < 0 || static_cast<std::uint64_t>(T) > E - B)
        return container;

    std::uint64_t pos = B + static_cast<std::uint64_t>(T);
    while (pos < E) {
        if (E - pos < 8)
            break;
        const std::int64_t next = ReadInt64(fileBytes, pos);
        // A next offset of 0 is the terminator that BuildContainer writes where the last entry's
        // next offset points.
        if (next == 0)
            break;
        // The next entry must lie ahead of this entry's three numbers and inside the
        // container; anything else would loop or read outside it.
        if (next < 0 || static_cast<std::uint64_t>(next) > E - B || B + static_cast<std::uint64_t>(next) < pos + 24)
            break;
        const std::uint64_t nextPos = B + static_cast<std::uint64_t>(next);
        const std::int64_t dataOffset = ReadInt64(fileBytes, pos + 8);
        const std::int64_t size = ReadInt64(fileBytes, pos + 16);
        // Because nextPos is at least pos + 24 and at most E, the name field and the two reads
        // before it stay inside the container. With 256-byte entries the name field is 232 bytes.
        const std::string name =
            Trim(fileBytes.substr(static_cast<std::size_t>(pos + 24), static_cast<std::size_t>(nextPos - pos - 24)));
        // A repeated name ends the whole table. Only kept entries are searched, so the name of an
        // entry that was left out can still appear later.
        if (container.Find(name) != nullptr)
            break;
        // Size is compared with the room left after dataOffset rather than added to it, so a huge
        // size cannot wrap into an in-range sum.
        const bool dataInside = dataOffset >= 0 && size >= 0 && static_cast<std::uint64_t>(dataOffset) <= E - B &&
            static_cast<std::uint64_t>(size) <= E - B - static_cast<std::uint64_t>(dataOffset);
        if (dataInside && !name.empty())
            container.entries_.push_back(
                {name, B + static_cast<std::uint64_t>(dataOffset), static_cast<std::uint64_t>(size)});
        pos = nextPos;
    }
    return container;
}

const ContainerEntry* CatalogueContainer::Find(std::string_view name) const
{
    for (const ContainerEntry& e : entries_)
        if (SameName(e.name, name))
            return &e;
    return nullptr;
}

std::string BuildContainer(const std::vector<PackedFile>& files, std::size_t entrySize, std::size_t gap)
{
    // This check comes before any subtraction of 24, which would wrap around for a smaller
    // unsigned entrySize.
    if (entrySize < 24)
        throw std::invalid_argument("table entries need at least 24 bytes");
    std::string out = ContainerBeginMarker();
    const std::size_t B = out.size();
    std::vector<std::int64_t> offsets;
    for (const PackedFile& f : files) {
        offsets.push_back(static_cast<std::int64_t>(out.size() - B));
        out += f.data;
    }
    out.append(gap, '\0');
    // Example: one file "a" of 3 bytes with the defaults gives T = 3 + 46 = 49. Its entry's next
    // offset is 305, and its name is followed by 231 blanks.
    const auto T = static_cast<std::int64_t>(out.size() - B);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].name;
        if (name.size() > entrySize - 24)
            throw std::invalid_argument("file name too long for its table entry: " + name);
        const auto entryStart = static_cast<std::int64_t>(out.size() - B);
        WriteInt64(out, entryStart + static_cast<std::int64_t>(entrySize));
        WriteInt64(out, offsets[i]);
        WriteInt64(out, static_cast<std::int64_t>(files[i].data.size()));
        out += name;
        out.append(entrySize - 24 - name.size(), ' ');
    }
    // Read stops at this zero. It then finds T in the last eight bytes before the end marker.
    WriteInt64(out, 0);
    WriteInt64(out, T);
    out += ContainerEndMarker();
    return out;
}

} // namespace kc::gettext
