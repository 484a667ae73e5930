// The wizard's one way of putting a name into a translated text.
#pragma once

#include <string>

namespace kc {

// "%s" in `format` replaced by `argument` (first occurrence).
std::wstring FormatText(const std::wstring& format, const std::wstring& argument);

} // namespace kc
