/*
 * Encodes an RGB picture as a minimal PNG that any reader can open, without compressing it. Each
 * row gets a leading filter byte of 0, and the rows are wrapped in a zlib stream of stored deflate
 * blocks closed by an Adler-32. That stream becomes the IDAT chunk, between IHDR and IEND, and
 * each chunk carries a CRC-32 from a table built on first use. Save writes the encoded bytes to a
 * file, and DistinctColours counts the colours in a picture up to a limit.
 */
#include "tests/support/PngWriter.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace kc::png {
namespace {

// Builds the reflected CRC-32 table for polynomial 0xEDB88320, as PNG and zlib use, once on the
// first call; the function-local static is initialised only once, even across threads.
const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts only the data, and the CRC covers the type and data but not the length, which
// is why start is taken after the length is written; an empty IEND takes 12 bytes: 0, "IEND", CRC.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data)
{
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, Crc32(out.data() + start, out.size() - start));
}

} // namespace

// Inverts before and after the table loop, so passing an earlier result as crc continues a
// checksum over several pieces.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc)
{
    const auto& table = CrcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reducing by 65521, the largest prime below 65536, at each byte keeps a and b below 16 bits, so
// neither overflows and they pack as b high, a low.
std::uint32_t Adler32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> Encode(const Image& image)
{
    // A 2 by 3 picture needs exactly 18 bytes; a zero or negative size or any other length throws
    // before anything is built.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        throw std::invalid_argument("png: pixel buffer does not match the picture size");

    // Raw scan lines, each with filter type 0 (none).
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto* row = image.rgb.data() + stride * y;
        raw.insert(raw.end(), row, row + stride);
    }

    // zlib stream: header, stored deflate blocks of at most 65535 bytes, Adler-32.
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::size_t pos = 0;
    do {
        // A 100 by 300 picture gives 300 rows of 301 bytes, 90300 in all, so two blocks of 65535
        // and 24765 bytes, only the second marked last.
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        // The first bit is BFINAL and the type bits 00 mean stored, so the block's bytes follow
        // uncompressed.
        z.push_back(last ? 1 : 0);
        // LEN is little-endian and is followed by NLEN, its ones' complement, which readers check
        // against it.
        z.push_back(static_cast<std::uint8_t>(len));
        z.push_back(static_cast<std::uint8_t>(len >> 8));
        z.push_back(static_cast<std::uint8_t>(~len));
        z.push_back(static_cast<std::uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + len);
        pos += len;
    } while (pos < raw.size());
    // The Adler-32 is taken over the uncompressed rows and, unlike the block lengths, written
    // big-endian.
    PutBE32(z, Adler32(raw.data(), raw.size()));

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    PutBE32(ihdr, static_cast<std::uint32_t>(image.width));
    PutBE32(ihdr, static_cast<std::uint32_t>(image.height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filter, no interlace
    PutChunk(out, "IHDR", ihdr);
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    return out;
}

// Encode throws for a bad picture before the stream is opened, so an existing file is left
// untouched; a failed open or write returns false.
bool Save(const Image& image, const std::string& path)
{
    const auto bytes = Encode(image);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f.flush());
}

int DistinctColours(const Image& image, int limit)
{
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        // Packs each pixel into one 24-bit number so equal colours collide in the set; a trailing
        // partial pixel is skipped by the loop test.
        seen.insert((std::uint32_t(image.rgb[i]) << 16) | (std::uint32_t(image.rgb[i + 1]) << 8) | image.rgb[i + 2]);
        // Stops as soon as limit colours are seen, so a caller asking "at least N colours?" need
        // not scan the whole picture.
        if (static_cast<int>(seen.size()) >= limit)
            break;
    }
    return static_cast<int>(seen.size());
}

} // namespace kc::png
