// Builds small GNU MO catalogues for the tests, in either byte order, so each test can
// shape exactly the bytes it needs (and then damage them).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kc::test {

struct MoEntry {
    std::string key;
    std::string value;
};

inline void PutWord(std::string& out, std::size_t pos, std::uint32_t v, bool bigEndian)
{
    for (int k = 0; k < 4; ++k) {
        const int shift = bigEndian ? 24 - 8 * k : 8 * k;
        out[pos + k] = static_cast<char>((v >> shift) & 0xFF);
    }
}

// A revision-0 catalogue: 28-byte header, originals table, translations table, then the
// NUL-terminated strings. Entries must be given sorted by key, as msgfmt writes them.
inline std::string BuildMo(const std::vector<MoEntry>& entries, bool bigEndian = false)
{
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * n;
    std::string out(translations + 8 * n, '\0');
    PutWord(out, 0, 0x950412DE, bigEndian);
    PutWord(out, 4, 0, bigEndian);
    PutWord(out, 8, n, bigEndian);
    PutWord(out, 12, originals, bigEndian);
    PutWord(out, 16, translations, bigEndian);
    PutWord(out, 20, 0, bigEndian);
    PutWord(out, 24, 0, bigEndian);
    for (std::uint32_t i = 0; i < n; ++i) {
        PutWord(out, originals + 8 * i, static_cast<std::uint32_t>(entries[i].key.size()), bigEndian);
        PutWord(out, originals + 8 * i + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
        out += entries[i].key;
        out.push_back('\0');
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        PutWord(out, translations + 8 * i, static_cast<std::uint32_t>(entries[i].value.size()), bigEndian);
        PutWord(out, translations + 8 * i + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
        out += entries[i].value;
        out.push_back('\0');
    }
    return out;
}

inline std::string Utf8Header(const std::string& contentType = "text/plain; charset=UTF-8")
{
    return "Project-Id-Version: test\nLanguage: xx\nMIME-Version: 1.0\nContent-Type: " + contentType +
        "\nContent-Transfer-Encoding: 8bit\n";
}

} // namespace kc::test
