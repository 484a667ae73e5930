// Hand-made catalogue containers for the tests: each entry can have its own name-field
// size, and every number can be overridden, so a test can build odd or damaged tables
// without going through the program's own writer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gettext/CatalogueContainer.h"

namespace kc::test {

struct RawEntry {
    std::string name;
    std::string data;
    std::size_t nameField = 232;                        // bytes between the three numbers and the next entry
    std::optional<std::int64_t> next, dataOffset, size; // overrides
};

inline void PutInt64(std::string& out, std::int64_t value)
{
    auto v = static_cast<std::uint64_t>(value);
    for (int k = 0; k < 8; ++k, v >>= 8)
        out.push_back(static_cast<char>(v & 0xFF));
}

// image + begin marker + data + gap + entries + 0 + T + end marker.
inline std::string BuildRawContainer(const std::string& image, const std::vector<RawEntry>& entries,
    std::size_t gap = 46, std::optional<std::int64_t> tableOffset = {})
{
    std::string out = image + kc::gettext::ContainerBeginMarker();
    const std::size_t B = out.size();
    std::vector<std::int64_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(static_cast<std::int64_t>(out.size() - B));
        out += e.data;
    }
    out.append(gap, '\0');
    const auto T = static_cast<std::int64_t>(out.size() - B);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        const auto start = static_cast<std::int64_t>(out.size() - B);
        PutInt64(out, e.next.value_or(start + 24 + static_cast<std::int64_t>(e.nameField)));
        PutInt64(out, e.dataOffset.value_or(offsets[i]));
        PutInt64(out, e.size.value_or(static_cast<std::int64_t>(e.data.size())));
        std::string field = e.name;
        field.resize(e.nameField, ' ');
        out += field;
    }
    PutInt64(out, 0);
    PutInt64(out, tableOffset.value_or(T));
    out += kc::gettext::ContainerEndMarker();
    return out;
}

} // namespace kc::test
