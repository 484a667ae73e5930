// libFuzzer target: any bytes as an MO catalogue. Reading, looking up every key and the
// header must never read outside the input or crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gettext/MoCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto mo = kc::gettext::MoCatalogue::Parse(bytes);
    if (!mo)
        return 0;
    for (const std::string& key : mo->Keys())
        if (!mo->Find(key))
            __builtin_trap(); // every key the reader kept must be found again
    (void)mo->DeclaresUtf8();
    (void)mo->HeaderField("Language");
    return 0;
}
