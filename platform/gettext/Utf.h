// Conversions between the two text forms of the program: UTF-8 (the portable code and the
// catalogues) and UTF-16 (the Windows program's strings).
#pragma once
#include <string>
#include <string_view>

namespace kc::gettext {

// Invalid sequences (bad UTF-8 bytes, lone surrogates) become U+FFFD; nothing is dropped
// silently and nothing reads past the input.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

} // namespace kc::gettext
