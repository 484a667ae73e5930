// Writes 24-bit RGB pictures as PNG files without any library: the image data goes into
// uncompressed (stored) deflate blocks, which every PNG reader accepts. Used by the GUI
// driver to keep screenshots as test artefacts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kc::png {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3 bytes, rows top to bottom
};

// The PNG file's bytes for the image. Throws std::invalid_argument when the pixel buffer
// does not match the dimensions.
std::vector<std::uint8_t> Encode(const Image& image);

// Writes the PNG to a file; false when the file cannot be written.
bool Save(const Image& image, const std::string& path);

// Number of different colours in the picture, counted up to `limit` (a blank or
// single-colour capture gives 1).
int DistinctColours(const Image& image, int limit = 1024);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t Adler32(const std::uint8_t* data, std::size_t size);

} // namespace kc::png
