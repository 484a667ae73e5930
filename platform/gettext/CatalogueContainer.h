// The container of files appended to the program file after its executable image:
//
//   begin marker | file data ... | gap | table entries ... | 0 | T | end marker
//
// All integers are 64-bit signed little-endian; offsets are relative to B, the first byte
// after the begin marker. Each table entry is: next-entry offset, data offset, size, then
// the name (UTF-8, blank-padded) up to the next entry. A next offset of 0 ends the table;
// T is the offset of the first entry.
//
// The marker texts are kept in two pieces and joined only at run time, so the program
// image that carries this code never contains a whole marker before its own container.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kc::gettext {

std::string ContainerBeginMarker();
std::string ContainerEndMarker();

struct ContainerEntry {
    std::string name;     // as stored, trimmed
    std::uint64_t offset; // absolute position of the file's first byte
    std::uint64_t size;
};

class CatalogueContainer {
public:
    // Reads the table of the container appended to `fileBytes`. Without both markers (at
    // positions above 0) the container is empty. Reading stops at the first entry that
    // points outside the container or backwards, and at a name that repeats an earlier
    // one (case ignored); entries read before stay available. An entry whose data lies
    // outside the container is left out.
    static CatalogueContainer Read(std::string_view fileBytes);

    const std::vector<ContainerEntry>& Entries() const { return entries_; }

    // The entry of that name (ASCII case ignored, "/" and "\" alike).
    const ContainerEntry* Find(std::string_view name) const;

    // Position of the begin marker, or nothing when the bytes carry no container. The
    // packer cuts an earlier container off there before appending a new one.
    static std::optional<std::uint64_t> BeginMarkerPosition(std::string_view fileBytes);

private:
    std::vector<ContainerEntry> entries_;
};

// One file to pack: its name in the table and its bytes.
struct PackedFile {
    std::string name;
    std::string data;
};

// The container bytes for `files`, in order, to be appended directly after an executable
// image. `entrySize` is the size of each table entry (the name field takes what is left
// after the three numbers) and `gap` the count of zero bytes between the data and the
// table. Throws std::invalid_argument when a name does not fit its field.
std::string BuildContainer(const std::vector<PackedFile>& files, std::size_t entrySize = 256, std::size_t gap = 46);

} // namespace kc::gettext
