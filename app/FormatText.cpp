/*
 * Replaces only the first "%s" in the format with the argument; a format without one comes back
 * unchanged.
 */
#include "app/FormatText.h"

namespace kc {

std::wstring FormatText(const std::wstring& format, const std::wstring& argument)
{
    std::wstring out = format;
    const std::size_t at = out.find(L"%s");
    if (at != std::wstring::npos)
        out.replace(at, 2, argument);
    return out;
}

} // namespace kc
