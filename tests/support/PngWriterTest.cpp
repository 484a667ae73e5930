// The screenshots the GUI tests keep must be valid PNG files: decode what the writer
// produced (chunk CRCs, zlib stored blocks, Adler-32, scan lines) and compare pixels.
#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kc::png;

namespace {

std::uint32_t BE32(const std::uint8_t* p)
{
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// A strict decoder for exactly what the writer promises: one IHDR, IDAT chunks with a
// zlib stream of stored blocks, IEND; every CRC checked.
Image Decode(const std::vector<std::uint8_t>& png)
{
    const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(0, std::memcmp(png.data(), sig, 8));
    Image img;
    std::vector<std::uint8_t> z;
    std::size_t pos = 8;
    bool ended = false;
    while (pos + 12 <= png.size() && !ended) {
        const std::uint32_t len = BE32(&png[pos]);
        const std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        EXPECT_LE(pos + 12 + len, png.size());
        EXPECT_EQ(BE32(&png[pos + 8 + len]), Crc32(&png[pos + 4], len + 4)) << type;
        const std::uint8_t* d = &png[pos + 8];
        if (type == "IHDR") {
            img.width = static_cast<int>(BE32(d));
            img.height = static_cast<int>(BE32(d + 4));
            EXPECT_EQ(8, d[8]);
            EXPECT_EQ(2, d[9]);
        } else if (type == "IDAT") {
            z.insert(z.end(), d, d + len);
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + len;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(pos, png.size());

    // zlib: CMF/FLG check, stored blocks, Adler-32 of the inflated data
    EXPECT_EQ(0, ((z[0] << 8) | z[1]) % 31);
    std::vector<std::uint8_t> raw;
    std::size_t zp = 2;
    for (bool last = false; !last;) {
        last = z[zp] & 1;
        EXPECT_EQ(0, (z[zp] >> 1) & 3) << "only stored blocks are written";
        const unsigned len = z[zp + 1] | (z[zp + 2] << 8);
        const unsigned nlen = z[zp + 3] | (z[zp + 4] << 8);
        EXPECT_EQ(len, (~nlen) & 0xFFFF);
        raw.insert(raw.end(), z.begin() + zp + 5, z.begin() + zp + 5 + len);
        zp += 5 + len;
    }
    EXPECT_EQ(BE32(&z[zp]), Adler32(raw.data(), raw.size()));
    EXPECT_EQ(zp + 4, z.size());

    const std::size_t stride = static_cast<std::size_t>(img.width) * 3;
    EXPECT_EQ(raw.size(), (stride + 1) * img.height);
    for (int y = 0; y < img.height; ++y) {
        EXPECT_EQ(0, raw[y * (stride + 1)]);
        img.rgb.insert(img.rgb.end(), raw.begin() + y * (stride + 1) + 1, raw.begin() + (y + 1) * (stride + 1));
    }
    return img;
}

Image Gradient(int w, int h)
{
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.rgb.insert(img.rgb.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)});
    return img;
}

} // namespace

TEST(PngWriter, RoundTripsSmallAndMultiBlockPictures)
{
    // 1x1, and 300x250 whose scan lines need several 64 KiB stored blocks
    for (auto [w, h] : {std::pair{1, 1}, std::pair{300, 250}}) {
        const Image img = Gradient(w, h);
        const Image back = Decode(Encode(img));
        EXPECT_EQ(w, back.width);
        EXPECT_EQ(h, back.height);
        EXPECT_EQ(img.rgb, back.rgb);
    }
}

TEST(PngWriter, KnownChecksums)
{
    const std::uint8_t text[] = "123456789";
    EXPECT_EQ(0xCBF43926u, Crc32(text, 9));
    EXPECT_EQ(0x091E01DEu, Adler32(text, 9));
}

TEST(PngWriter, RejectsMismatchedBufferAndCountsColours)
{
    Image bad{2, 2, std::vector<std::uint8_t>(5)};
    EXPECT_THROW(Encode(bad), std::invalid_argument);

    Image blank{4, 4, std::vector<std::uint8_t>(48, 0xEE)};
    EXPECT_EQ(1, DistinctColours(blank));
    EXPECT_EQ(16, DistinctColours(Gradient(4, 4)));
    EXPECT_EQ(8, DistinctColours(Gradient(100, 100), 8));
}
