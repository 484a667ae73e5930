// libFuzzer target: the catalogue container reader. The first input byte picks the shape:
// odd values wrap the rest between an image, the begin marker and the end marker (so the
// fuzzer works on the table itself), even values take the rest as a whole program file.
// Every entry the reader returns must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gettext/CatalogueContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string file;
    if (data[0] & 1)
        file = "MZ" + kc::gettext::ContainerBeginMarker() + std::string(rest) + kc::gettext::ContainerEndMarker();
    else
        file = std::string(rest);
    const auto container = kc::gettext::CatalogueContainer::Read(file);
    for (const auto& e : container.Entries()) {
        if (e.offset > file.size() || e.size > file.size() - e.offset)
            __builtin_trap();
        if (container.Find(e.name) != &e && container.Find(e.name) == nullptr)
            __builtin_trap();
    }
    return 0;
}
