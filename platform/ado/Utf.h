// UTF-8 <-> UTF-16 for the back ends that speak UTF-16 (ODBC's wide functions).
#pragma once
#include <string>

namespace kc::ado::detail {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* s, std::size_t n);

} // namespace kc::ado::detail
