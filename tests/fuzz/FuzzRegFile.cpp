// libFuzzer target: any bytes as the registry backup an undo reads (keys.reg). Reading must
// not crash and refuses only with ERegFileError, and:
//   - whatever was read can be written again (the reader accepts no name the writer cannot
//     carry), as the header followed by one section per key;
//   - the written text reads back to the same keys, values, types and data bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "cleaner/RegFile.h"

using kc::cleaner::ERegFileError;
using kc::cleaner::ParseRegFile;
using kc::cleaner::RegFileHeader;
using kc::cleaner::RegFileText;
using kc::cleaner::RegKeyText;
using kc::cleaner::TRegKey;
using kcfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<TRegKey> keys;
    try {
        keys = ParseRegFile(bytes);
    } catch (const ERegFileError&) {
        return 0;
    }

    const std::string text = RegFileText(keys);
    std::string growing = RegFileHeader();
    for (const TRegKey& key : keys)
        growing += RegKeyText(key);
    Check(text == growing, "a file is its header and one section per key");

    std::vector<TRegKey> again;
    try {
        again = ParseRegFile(text);
    } catch (const ERegFileError&) {
        kcfuzz::Broken("the writer's text is refused by the reader");
    }
    Check(again == keys, "written keys read back the same");
    return 0;
}
