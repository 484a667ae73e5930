// libFuzzer target: any bytes as command text. Each ":name" found becomes one "?", the
// names are well formed, and the positional text holds no parameter any more (reading it
// again finds none and changes nothing). A command takes the text and finds every name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ado/ADODB.h"

using namespace kclog;

using namespace kclog::ado;

namespace {
bool NameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool NameChar(char c)
{
    return NameStart(c) || (c >= '0' && c <= '9');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TParsedCommandText parsed = ParseCommandText(text);
    std::size_t removed = 0;
    for (const std::string& name : parsed.Names) {
        if (name.empty() || !NameStart(name[0]))
            __builtin_trap();
        for (char c : name)
            if (!NameChar(c))
                __builtin_trap();
        removed += name.size();
    }
    if (parsed.PositionalText.size() + removed != text.size())
        __builtin_trap();
    const TParsedCommandText again = ParseCommandText(parsed.PositionalText);
    if (!again.Names.empty() || again.PositionalText != parsed.PositionalText)
        __builtin_trap();
    return 0;
}
