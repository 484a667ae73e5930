// Strict UTF-8 decoding: overlong forms, surrogates and values past U+10FFFF are refused.
#include "ado/Utf.h"

namespace kc::ado::detail {

// Decodes one sequence per turn; a bad lead byte, a missing or bad continuation byte, or a refused
// value gives U+FFFD and moves on by one byte only, so the next byte is tried again as a lead.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    int extra = 0;
    char32_t min = 0;
    if (c < 0x80) { cp = c; }
    else if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else { extra = -1; }
    if (extra > 0) {
      // The whole sequence must fit in the string: a three-byte lead at i needs i + 2 < n, so a
      // string ending in E2 82 gives U+FFFD for each of the two bytes.
      bool ok = i + static_cast<std::size_t>(extra) < n;
      for (int k = 1; ok && k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (d & 0x3F);
      }
      // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it gives
      // U+FFFD.
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        len = 1 + extra;
      } else {
        cp = 0xFFFD;
        len = 1;
      }
    } else if (extra < 0) {
      cp = 0xFFFD;
    }
    // Values past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
    // D83D and then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    // A high surrogate counts only when a low one follows it; any other surrogate becomes U+FFFD,
    // written as three bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace kc::ado::detail
