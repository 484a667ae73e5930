// libFuzzer target: any bytes as an MO catalogue. Reading, looking up every key and the
// header must never read outside the input or crash. A second test runs it on inputs up to
// 1 MiB under a memory limit: however the tables point into the bytes, the catalogue must
// not grow beyond them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gettext/MoCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto mo = kc::gettext::MoCatalogue::Parse(bytes);
    if (!mo)
        return 0;
    for (const std::string_view key : mo->Keys()) {
        const auto value = mo->Find(key);
        if (!value)
            __builtin_trap(); // every key the reader kept must be found again
        if (key.find('\0') != std::string_view::npos || value->find('\0') != std::string_view::npos)
            __builtin_trap(); // plural entries answer with their singular key and first form
    }
    (void)mo->DeclaresUtf8();
    (void)mo->HeaderField("Language");
    return 0;
}
