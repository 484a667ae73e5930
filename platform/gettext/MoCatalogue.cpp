/*
 * Parse checks the header and both string tables against the data, copies the bytes into a shared
 * buffer and fills a hash map of views into that buffer. Find, Keys and the header helpers only
 * read that map afterwards. Header is the translation of the empty key, HeaderField scans it line
 * by line, and DeclaresUtf8 searches the Content-Type field.
 */
#include "platform/gettext/MoCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kc::gettext {
namespace {

// The magic word as read in the file's own byte order; Parse tries little-endian first, then
// big-endian.
constexpr std::uint32_t kMagic = 0x950412DE;
// The MO header is seven 32-bit words; only the first five (magic, revision, count and the two
// table offsets) are read.
constexpr std::size_t kHeaderSize = 28;

// Reads 32-bit words in the catalogue's own byte order; callers check bounds first.
struct WordReader {
    std::string_view data;
    bool bigEndian = false;

    std::uint32_t At(std::size_t pos) const
    {
        const auto b = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(data[pos + k]));
        };
        // For example, the bytes DE 12 04 95 read little-endian give 0x950412DE.
        return bigEndian ? (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3)
                         : (b(3) << 24) | (b(2) << 16) | (b(1) << 8) | b(0);
    }
};

// Whether [offset, offset + length) lies inside a buffer of `size` bytes, without overflow.
bool InRange(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    // Checking offset against size first keeps size - offset from wrapping: offset 10, length 5
    // and size 12 give 5 <= 2, which is false.
    return offset <= size && length <= size - offset;
}

// The text of a string-table descriptor (length, offset) at `pos`, or nothing when it lies
// outside the data.
std::optional<std::string_view> StringAt(const WordReader& r, std::size_t pos)
{
    // A descriptor is two words, length then offset, so the tables step by 8 bytes per entry.
    const std::uint32_t length = r.At(pos);
    const std::uint32_t offset = r.At(pos + 4);
    if (!InRange(offset, length, r.data.size()))
        return std::nullopt;
    return r.data.substr(offset, length);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<MoCatalogue> MoCatalogue::Parse(std::string_view bytes)
{
    if (bytes.size() < kHeaderSize)
        return std::nullopt;
    WordReader r{bytes, false};
    if (r.At(0) != kMagic) {
        r.bigEndian = true;
        if (r.At(0) != kMagic)
            return std::nullopt;
    }
    if (r.At(4) != 0)
        return std::nullopt;
    // These are 64-bit so that count * 8 cannot overflow, even for the largest 32-bit count.
    const std::uint64_t count = r.At(8);
    const std::uint64_t originals = r.At(12);
    const std::uint64_t translations = r.At(16);
    if (!InRange(originals, count * 8, bytes.size()) || !InRange(translations, count * 8, bytes.size()))
        return std::nullopt;

    MoCatalogue catalogue;
    // The buffer sits behind a shared_ptr, so its address, and every view into it, stays valid
    // when the catalogue is copied or moved.
    catalogue.bytes_ = std::make_shared<const std::string>(bytes);
    r.data = *catalogue.bytes_; // the views below point into the catalogue's own copy
    catalogue.entries_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto key = StringAt(r, static_cast<std::size_t>(originals + i * 8));
        const auto value = StringAt(r, static_cast<std::size_t>(translations + i * 8));
        // A skipped entry only lowers EntryCount; the loop goes on with the next one.
        if (!key || !value)
            continue;
        // Plural entries hold "singular\0plural" and "form0\0form1...": keep the singular
        // key and the first form.
        const std::string_view singular = key->substr(0, key->find('\0'));
        // When there is no NUL, find returns npos and substr(0, npos) keeps the whole text.
        const std::string_view first = value->substr(0, value->find('\0'));
        // try_emplace keeps the first entry for a repeated singular key and ignores later ones.
        catalogue.entries_.try_emplace(singular, first);
    }
    return catalogue;
}

std::optional<std::string_view> MoCatalogue::Find(std::string_view key) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string_view> MoCatalogue::Keys() const
{
    std::vector<std::string_view> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, value] : entries_)
        keys.emplace_back(key);
    return keys;
}

std::string_view MoCatalogue::Header() const
{
    // When there is no empty key, value_or gives an empty view.
    return Find("").value_or(std::string_view());
}

std::string MoCatalogue::HeaderField(std::string_view name) const
{
    std::string_view rest = Header();
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // When the last line has no newline, rest becomes empty and the loop ends after that line.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        const std::size_t colon = line.find(':');
        // Lines without a colon and other fields are skipped, and the first matching field wins.
        if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), name))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Dropping a trailing CR lets CRLF headers work: "Content-Type: text/plain;
        // charset=UTF-8\r" yields "text/plain; charset=UTF-8".
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return {};
}

bool MoCatalogue::DeclaresUtf8() const
{
    // Lowercasing lets "charset=UTF-8" match; without a Content-Type field the result is false.
    return Lower(HeaderField("Content-Type")).find("charset=utf-8") != std::string::npos;
}

} // namespace kc::gettext
