// Shared helpers: class names, exceptions, UTF-8, Format, date and time, file names and the
// running process. See SysUtils.h for the contracts.
#include "logging/core/SysUtils.h"

#include <cxxabi.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <locale.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#endif

// ---------------------------------------------------------------------------------------
// Class names and exceptions

// Demangles an Itanium-ABI type name (g++ on Linux and MinGW alike); falls back to the raw
// name when the runtime cannot demangle it.
std::string DemangledTypeName(const std::type_info& AType) {
  // __cxa_demangle allocates its result with malloc, so the result is held by a unique_ptr that
  // releases it with std::free. Status 0 is the only success.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  return AType.name();
}

EListError EListError::IndexOutOfBounds(long long AIndex) {
  return EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

std::string ExceptionClassName(const std::exception& AException) {
  return ClassNameOf(AException);
}

std::string ExceptionMessage(const std::exception& AException) {
  // The library's own Exception keeps its text in Message(); any other std::exception is described
  // by what().
  if (auto* own = dynamic_cast<const Exception*>(&AException)) return own->Message();
  return AException.what();
}

// ---------------------------------------------------------------------------------------
// UTF-8

namespace {

// Length of the UTF-8 sequence that starts with byte B, or 1 for a byte that cannot start
// one (it is then treated as a character of its own).
std::size_t SequenceLength(unsigned char B) {
  // The lead byte's top bits give the length: 0xxxxxxx means 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
  // 4. A continuation byte (10xxxxxx), or any byte from 0xF8 up, cannot start a sequence and
  // counts as 1.
  if (B < 0x80) return 1;
  if ((B & 0xE0) == 0xC0) return 2;
  if ((B & 0xF0) == 0xE0) return 3;
  if ((B & 0xF8) == 0xF0) return 4;
  return 1;
}

// The byte length of the code point at APos, never reaching past the end and never
// swallowing a byte that is no continuation byte.
std::size_t CodePointSize(std::string_view AText, std::size_t APos) {
  std::size_t len = SequenceLength(static_cast<unsigned char>(AText[APos]));
  // A sequence cut short by the end of the text, or one with a non-continuation byte inside,
  // counts as a single byte, and the next byte is then examined on its own. So "\xE2\x82" at the
  // end of a text is two characters.
  if (APos + len > AText.size()) return 1;
  for (std::size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(AText[APos + i]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

std::size_t Utf8Length(std::string_view AText) {
  std::size_t count = 0;
  // Counts the steps CodePointSize takes, so a stray byte counts as one character; "h\xC3\xA9" is
  // 2 characters in 3 bytes.
  for (std::size_t pos = 0; pos < AText.size(); pos += CodePointSize(AText, pos)) ++count;
  return count;
}

std::size_t Utf8Offset(std::string_view AText, std::size_t AIndex) {
  std::size_t pos = 0;
  // An index past the last character stops at the end, so the offset is never larger than
  // AText.size().
  for (std::size_t i = 0; i < AIndex && pos < AText.size(); ++i) pos += CodePointSize(AText, pos);
  return pos;
}

std::string_view Utf8Left(std::string_view AText, std::size_t ACount) {
  return AText.substr(0, Utf8Offset(AText, ACount));
}

std::string_view Utf8Mid(std::string_view AText, std::size_t AStart, std::size_t ACount) {
  std::string_view rest = AText.substr(Utf8Offset(AText, AStart));
  // A count of npos keeps everything from AStart on; a start beyond the end yields an empty view.
  if (ACount == std::string_view::npos) return rest;
  return Utf8Left(rest, ACount);
}

std::u32string Utf8ToUtf32(std::string_view AText) {
  std::u32string out;
  out.reserve(AText.size());
  for (std::size_t pos = 0; pos < AText.size();) {
    std::size_t len = CodePointSize(AText, pos);
    auto b0 = static_cast<unsigned char>(AText[pos]);
    char32_t cp;
    if (len == 1) {
      // A lone non-ASCII byte, which CodePointSize reports as length 1, becomes U+FFFD.
      cp = b0 < 0x80 ? b0 : 0xFFFD;
    } else {
      // The mask keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3, 0x07 for
      // 4. Each continuation byte then adds six bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = b0 & (0xFF >> (len + 1));
      for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(AText[pos + i]) & 0x3F);
    }
    out.push_back(cp);
    pos += len;
  }
  return out;
}

std::string CodePointToUtf8(char32_t C) {
  std::string out;
  // Picks the encoding length by range; 0x20AC, for instance, falls in the three-byte range and
  // gives E2 82 AC. Values above 0x10FFFF become the bytes of U+FFFD.
  if (C < 0x80) {
    out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    out = "\xEF\xBF\xBD";
  }
  return out;
}

// Stricter than CodePointSize. Returns the sequence length and its code point only for well-formed
// UTF-8 and 0 for anything else, so a caller can tell a valid character from a bad byte.
std::size_t Utf8WellFormedAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint) {
  const auto b0 = static_cast<unsigned char>(AText[APos]);
  if (b0 < 0x80) {
    ACodePoint = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above would go beyond U+10FFFF,
  // so none of them is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Fewer bytes are left than the lead byte announces, so the sequence is truncated.
  if (AText.size() - APos < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(AText[APos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, code points above U+10FFFF and surrogates; ED A0
  // 80, for instance, decodes to 0xD800 and returns 0.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  ACodePoint = cp;
  return len;
}

std::string Utf32ToUtf8(std::u32string_view AText) {
  std::string out;
  out.reserve(AText.size());
  // Each code point is encoded on its own. The reserve assumes about one byte per code point, and
  // the string grows when more are needed.
  for (char32_t c : AText) out += CodePointToUtf8(c);
  return out;
}

#ifdef _WIN32
std::wstring Utf8ToWide(std::string_view AText) {
  // Empty text returns early because the measuring call would report 0. The first call sizes the
  // buffer and the second fills it.
  if (AText.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(std::wstring_view AText) {
  if (AText.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string Utf8ToAnsi(std::string_view AText) {
  // The conversion goes through UTF-16, since the ANSI code page is reached from wide characters.
  std::wstring wide = Utf8ToWide(AText);
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}
#else
// Outside Windows the bytes are returned unchanged.
std::string Utf8ToAnsi(std::string_view AText) { return std::string(AText); }
#endif

// ---------------------------------------------------------------------------------------
// Plain text helpers

namespace {
// Only ASCII letters change. The bytes of multi-byte UTF-8 sequences, all 0x80 and above, are
// never altered, so the text stays valid UTF-8.
char AsciiUpper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }
char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }
}  // namespace

std::string UpperCase(std::string_view AText) {
  std::string out(AText);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view AText) {
  std::string out(AText);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

int CompareText(std::string_view A, std::string_view B) {
  std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned values after folding ASCII letters to lower case, so "B"
    // sorts after "a". When one text is a prefix of the other, the shorter sorts first ("ab"
    // before "abc").
    auto a = static_cast<unsigned char>(AsciiLower(A[i]));
    auto b = static_cast<unsigned char>(AsciiLower(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool SameText(std::string_view A, std::string_view B) {
  // The size test settles most mismatches without looking at the characters.
  return A.size() == B.size() && CompareText(A, B) == 0;
}

std::string Trim(std::string_view AText) {
  // Every byte up to 0x20 is removed from both ends, control characters and the blank alike;
  // non-ASCII bytes are kept.
  std::size_t first = 0, last = AText.size();
  while (first < last && static_cast<unsigned char>(AText[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(AText[last - 1]) <= 0x20) --last;
  return std::string(AText.substr(first, last - first));
}

std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew) {
  // An empty pattern would match at every position, so the text is returned unchanged instead.
  if (AOld.empty()) return std::string(AText);
  std::string out;
  out.reserve(AText.size());
  std::size_t pos = 0;
  // Replacements go left to right without overlapping, so replacing "aa" with "b" in "aaa" gives
  // "ba".
  for (std::size_t hit; (hit = AText.find(AOld, pos)) != std::string_view::npos; pos = hit + AOld.size()) {
    out.append(AText, pos, hit - pos);
    out.append(ANew);
  }
  out.append(AText, pos);
  return out;
}

bool TryStrToInt(std::string_view AText, long long& AValue) {
  std::string_view digits = AText;
  bool negative = false;
  // One leading sign is accepted. from_chars then reads the digits as unsigned, so blanks, a
  // second sign, a lone sign or any trailing character make the text invalid.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  constexpr unsigned long long limit = 9223372036854775807ULL;
  // A negative number may have a magnitude one larger, so "-9223372036854775808" is accepted while
  // "9223372036854775808" is not. The negation is done in unsigned arithmetic.
  if (magnitude > limit + (negative ? 1 : 0)) return false;
  AValue = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return true;
}

long long StrToInt(std::string_view AText) {
  long long value = 0;
  // Follows the same rules as TryStrToInt; a failure raises EConvertError quoting the text.
  if (!TryStrToInt(AText, value))
    throw EConvertError("'" + std::string(AText) + "' is not a valid integer value");
  return value;
}

long long StrToIntDef(std::string_view AText, long long ADefault) {
  long long value = 0;
  // ADefault is returned for any text TryStrToInt rejects, the empty text included.
  return TryStrToInt(AText, value) ? value : ADefault;
}

// ---------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view AFormat) {
  throw EConvertError("Format '" + std::string(AFormat) + "' invalid or incompatible with argument");
}

// Pads AText with blanks to AWidth code points, on the left or (ALeftJustify) on the right.
void AppendPadded(std::string& AOut, std::string_view AText, long long AWidth, bool ALeftJustify) {
  // Width counts code points, not bytes, so "é" padded to width 3 gets two blanks. Text already as
  // wide or wider is never cut.
  std::size_t len = AWidth > 0 ? Utf8Length(AText) : 0;
  std::size_t pad = (AWidth > 0 && static_cast<std::size_t>(AWidth) > len)
                        ? static_cast<std::size_t>(AWidth) - len : 0;
  if (!ALeftJustify) AOut.append(pad, ' ');
  AOut.append(AText);
  if (ALeftJustify) AOut.append(pad, ' ');
}

std::string FormatFloat(char AType, double AValue, long long APrecision) {
  // Builds "%.*f", "%.*E" or "%.*g", so "e" prints its exponent with an upper-case letter.
  char conversion[8] = {'%', '.', '*', AType == 'g' ? 'g' : AType == 'e' ? 'E' : 'f', 0};
  // Without a precision, "f" gets 2 decimals and "e" and "g" get 15, so Format("%f", {1.5}) gives
  // "1.50". Larger precisions are capped at 60.
  int precision = static_cast<int>(APrecision < 0 ? (AType == 'f' ? 2 : AType == 'e' ? 15 : 15)
                                                  : std::min<long long>(APrecision, 60));
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, conversion, precision, AValue);
  // A result longer than the buffer is cut to 511 bytes; a failed snprintf gives an empty string.
  return std::string(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}

}  // namespace

// Each specifier has the form %[index:][-][width][.precision]type, with type s, d, u, x, f, e or g
// in either letter case, and "%%" prints a percent sign. Arguments are taken in order unless an
// index moves the position. A malformed specifier, a missing argument or an argument of the wrong
// kind raises EConvertError.
std::string FormatArgs(std::string_view AFormat, std::span<const TFormatArg> AArgs) {
  std::string out;
  out.reserve(AFormat.size() + 16);
  std::size_t argIndex = 0;
  std::size_t i = 0;
  const std::size_t n = AFormat.size();

  // Reads a decimal number or "*" (taken from the next integer argument) at position i.
  auto readNumber = [&](long long& AValue) -> bool {
    // A star takes its number from the next argument, which must be an integer. That argument is
    // used up before the one the specifier prints.
    if (i < n && AFormat[i] == '*') {
      ++i;
      if (argIndex >= AArgs.size() || AArgs[argIndex].Kind() != TFormatArg::fkInteger) FormatError(AFormat);
      AValue = AArgs[argIndex++].Integer();
      // The same bound as a written number, on either side of zero: a negative width
      // justifies to the left.
      if (AValue > 1000000 || AValue < -1000000) FormatError(AFormat);
      return true;
    }
    if (i >= n || !std::isdigit(static_cast<unsigned char>(AFormat[i]))) return false;
    AValue = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(AFormat[i]))) {
      AValue = AValue * 10 + (AFormat[i] - '0');
      // The bound is checked while the digits are read, so a long run of digits cannot overflow
      // AValue.
      if (AValue > 1000000) FormatError(AFormat);  // no sane width is this large
      ++i;
    }
    return true;
  };

  while (i < n) {
    std::size_t pct = AFormat.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(AFormat.substr(i));
      break;
    }
    out.append(AFormat.substr(i, pct - i));
    i = pct + 1;
    // A "%" as the last character of the format has no type.
    if (i >= n) FormatError(AFormat);
    if (AFormat[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:]
    long long number = 0;
    bool haveNumber = readNumber(number);
    // A number followed by ":" is an argument index, not a width. In "%1:s %s" the first specifier
    // prints argument 1 and the second prints argument 2.
    if (haveNumber && i < n && AFormat[i] == ':') {
      if (number < 0) FormatError(AFormat);
      argIndex = static_cast<std::size_t>(number);
      ++i;
      haveNumber = false;
    }
    // [-][width]
    bool leftJustify = false;
    long long width = 0;
    // The minus is looked for only when no number has been read yet; after "%5" a "-" is not a
    // flag.
    if (!haveNumber && i < n && AFormat[i] == '-') {
      leftJustify = true;
      ++i;
    }
    if (haveNumber) width = number;
    else if (readNumber(number)) width = number;
    if (width < 0) {  // "*" with a negative value justifies to the left, as in C
      leftJustify = true;
      width = -width;
    }
    // [.precision]
    long long precision = -1;
    if (i < n && AFormat[i] == '.') {
      ++i;
      // A dot with no digits after it means precision 0.
      if (!readNumber(precision)) precision = 0;
    }
    if (i >= n) FormatError(AFormat);
    // The type letter is folded to lower case, so "%S" and "%D" act like "%s" and "%d".
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(AFormat[i])));
    ++i;
    if (argIndex >= AArgs.size()) FormatError(AFormat);
    const TFormatArg& arg = AArgs[argIndex++];

    std::string text;
    switch (type) {
      case 's': {
        if (arg.Kind() != TFormatArg::fkString) FormatError(AFormat);
        std::string_view s = arg.String();
        if (precision >= 0) s = Utf8Left(s, static_cast<std::size_t>(precision));
        AppendPadded(out, s, width, leftJustify);
        // Strings are padded here directly; continue skips the shared AppendPadded at the end of
        // the loop.
        continue;
      }
      case 'd':
      case 'u': {
        if (arg.Kind() != TFormatArg::fkInteger) FormatError(AFormat);
        long long v = arg.Integer();
        bool negative = type == 'd' && v < 0;
        unsigned long long magnitude;
        // "u" keeps only the low 32 bits, so -1 prints as 4294967295.
        if (type == 'u') magnitude = static_cast<unsigned long long>(v) & 0xFFFFFFFFULL;
        else magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        std::string digits = std::to_string(magnitude);
        // A precision sets the minimum number of digits, with zeros placed after the sign, so
        // "%.4d" of -7 gives "-0007".
        if (precision > 0 && static_cast<std::size_t>(precision) > digits.size())
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        text = (negative ? "-" : "") + digits;
        break;
      }
      case 'x': {
        if (arg.Kind() != TFormatArg::fkInteger) FormatError(AFormat);
        char buffer[32];
        auto v = static_cast<unsigned long long>(arg.Integer());
        // Values that fit in 32 bits, signed or unsigned, print as 32-bit hex, so -1 gives
        // FFFFFFFF. Larger magnitudes keep all 64 bits. Digits are upper case.
        if (arg.Integer() >= -2147483648LL && arg.Integer() <= 0xFFFFFFFFLL) v &= 0xFFFFFFFFULL;
        std::snprintf(buffer, sizeof buffer, "%llX", v);
        text = buffer;
        if (precision > 0 && static_cast<std::size_t>(precision) > text.size())
          text.insert(0, static_cast<std::size_t>(precision) - text.size(), '0');
        break;
      }
      case 'f':
      case 'e':
      case 'g': {
        double v;
        // Only a float argument is accepted; an integer passed to %f raises EConvertError.
        if (arg.Kind() == TFormatArg::fkFloat) v = arg.Float();
        else FormatError(AFormat);
        text = FormatFloat(type, v, precision);
        break;
      }
      default:
        FormatError(AFormat);
    }
    AppendPadded(out, text, width, leftJustify);
  }
  return out;
}

std::string Format(std::string_view AFormat, std::initializer_list<TFormatArg> AArgs) {
  // Wraps the initializer list in a span over its elements for FormatArgs.
  return FormatArgs(AFormat, std::span<const TFormatArg>(AArgs.begin(), AArgs.size()));
}

// ---------------------------------------------------------------------------------------
// Date and time

namespace {

constexpr long long MsPerDay = 86400000LL;
// Days from 30 December 1899 to 1 January 1970.
constexpr long long UnixEpochDays = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is shifted to start in March, so a leap day falls at its end, and day 0 is 1 January
  // 1970. Traced for that date: y=1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080
  // - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& AYear, int& AMonth, int& ADay) {
  // This is the inverse of DaysFromCivil. The offset moves day 0 to 1 March of year 0, whole eras
  // of 146097 days are split off, and then the year of the era, the day of the year and a
  // March-based month are recovered. Shifted months 10 and 11 are January and February, and they
  // belong to the next civil year.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  AYear = static_cast<int>(y + (AMonth <= 2));
}

// Rounds toward minus infinity, unlike "/": FloorDiv(-1, 86400000) is -1 where -1 / 86400000 is 0.
// So a time just before day 0 lands on the day before it.
long long FloorDiv(long long A, long long B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

const char* const ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LongMonthNames[12] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
const char* const ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const LongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// AValue with at least ADigits digits (zeros in front). Written by hand: a formatted date
// has up to seven numbers and layouts format one per event.
void AppendNumber(std::string& AOut, int AValue, int ADigits) {
  // Negative values and widths above ten go through snprintf. The hand-written path needs at most
  // ten digits, which is enough for any non-negative int.
  if (AValue < 0 || ADigits > 10) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*d", ADigits, AValue);
    AOut += buffer;
    return;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + AValue % 10);
    AValue /= 10;
  } while (AValue > 0);
  // Zeros only make up the missing width and a longer number is not cut: 7 with 2 digits gives
  // "07", and 123 with 2 digits gives "123".
  if (ADigits > count) AOut.append(static_cast<std::size_t>(ADigits - count), '0');
  while (count > 0) AOut += digits[--count];
}

}  // namespace

TDateTime TDateTime::Now() {
#ifdef _WIN32
  SYSTEMTIME st;
  GetLocalTime(&st);
  // Windows supplies the local time already split into fields, milliseconds included.
  return Encode(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
#else
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Events come many per second: the broken-down local time of the last second seen on this
  // thread is kept, so the time-zone conversion runs once per second, not once per event.
  thread_local time_t cachedSecond = -1;
  thread_local long long cachedSecondStart = 0;  // the local second, in the day count's milliseconds
  const time_t seconds = ts.tv_sec;
  if (seconds != cachedSecond) {
    std::tm local{};
    localtime_r(&seconds, &local);
    cachedSecondStart = Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec, 0)
                            .FMilliseconds;
    cachedSecond = seconds;
  }
  // tv_nsec / 1000000 truncates to whole milliseconds.
  return TDateTime(cachedSecondStart + ts.tv_nsec / 1000000);
#endif
}

TDateTime TDateTime::Encode(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                            int AMillisecond) {
  long long days = DaysFromCivil(AYear, static_cast<unsigned>(AMonth), static_cast<unsigned>(ADay)) +
                   UnixEpochDays;
  // The time fields are not range-checked; each is simply turned into milliseconds, so minute 61
  // carries into the next hour.
  long long ms = ((static_cast<long long>(AHour) * 60 + AMinute) * 60 + ASecond) * 1000 + AMillisecond;
  return TDateTime(days * MsPerDay + ms);
}

TDateTime TDateTime::FromDays(double ADays) {
  // Rounds to the nearest millisecond rather than truncating, so 0.5 days gives 43200000.
  return TDateTime(std::llround(ADays * static_cast<double>(MsPerDay)));
}

TDateTime TDateTime::FromMilliseconds(long long AMilliseconds) { return TDateTime(AMilliseconds); }

double TDateTime::ToDays() const { return static_cast<double>(FMilliseconds) / static_cast<double>(MsPerDay); }

// After FloorDiv the remainder lies in 0..MsPerDay-1 even before day 0, so the midnight test also
// holds for negative values.
bool TDateTime::IsMidnight() const { return FMilliseconds - FloorDiv(FMilliseconds, MsPerDay) * MsPerDay == 0; }

TDateTimeParts TDateTime::Decode() const {
  TDateTimeParts p;
  long long days = FloorDiv(FMilliseconds, MsPerDay);
  // Because days is floored, ms is the time of day, from 0 to MsPerDay-1.
  long long ms = FMilliseconds - days * MsPerDay;
  CivilFromDays(days - UnixEpochDays, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(ms % 1000);
  long long seconds = ms / 1000;
  p.Second = static_cast<int>(seconds % 60);
  p.Minute = static_cast<int>((seconds / 60) % 60);
  // For the weekday below, days % 7 may be negative before day 0. Adding 7 makes it non-negative,
  // and the 6 moves day 0 to Saturday: day 1 gives (1+13)%7 = 0, plus 1, which is Sunday.
  p.Hour = static_cast<int>(seconds / 3600);
  // 30 December 1899 was a Saturday (7).
  p.DayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
  return p;
}

// Produces "yyyymmdd_hhnnss_zzz", which is 19 characters for years 0 to 9999.
std::string DateTimeToTimestamp(TDateTime ADateTime) {
  const TDateTimeParts p = ADateTime.Decode();
  // Written digit by digit: every event of most layouts carries one, and a general
  // formatter costs several times more. Years outside 0..9999 keep the general path.
  if (p.Year < 0 || p.Year > 9999) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d_%03d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, p.Millisecond);
    return buffer;
  }
  // Nineteen characters with no terminating zero; the string is built with the explicit size.
  char out[19];
  auto put = [&out](int at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      out[at + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, p.Year, 4);
  put(4, p.Month, 2);
  put(6, p.Day, 2);
  out[8] = '_';
  put(9, p.Hour, 2);
  put(11, p.Minute, 2);
  put(13, p.Second, 2);
  out[15] = '_';
  put(16, p.Millisecond, 3);
  return std::string(out, sizeof out);
}

void AppendTimestamp(std::string& AOut, TDateTime ADateTime) {
  const long long ms = ADateTime.Milliseconds();
  // Events come many per second: the text of the last second seen on this thread is kept,
  // so most events only write their milliseconds. Times before the epoch of the day count
  // take the full path.
  thread_local long long cachedSecond = -1;
  thread_local char text[19];  // the second's text, then this event's milliseconds
  // Before day 0 the division by 1000 would not floor, so negative times never use the cache.
  if (ms >= 0) {
    const long long second = ms / 1000;
    if (second != cachedSecond) {
      const std::string full = DateTimeToTimestamp(ADateTime);
      // Only the general path for years outside 0..9999 gives another length. That text is written
      // as it is and not cached.
      if (full.size() != sizeof text) {
        AOut += full;
        return;
      }
      full.copy(text, sizeof text);
      cachedSecond = second;
    }
    const int milli = static_cast<int>(ms - second * 1000);
    // Within one second only the last three characters change. milli is 0..999 because ms is
    // non-negative here.
    text[16] = static_cast<char>('0' + milli / 100);
    text[17] = static_cast<char>('0' + milli / 10 % 10);
    text[18] = static_cast<char>('0' + milli % 10);
    AOut.append(text, sizeof text);
    return;
  }
  AOut += DateTimeToTimestamp(ADateTime);
}

// Tokens are runs of one letter in either case (y, m, d, h, n, s, z), plus am/pm and a/p. Quoted
// text is copied literally, and every other character is copied as it is.
std::string FormatDateTime(std::string_view AFormat, TDateTime ADateTime) {
  const TDateTimeParts p = ADateTime.Decode();
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  // Hours print on a 12-hour clock whenever am/pm or a/p appears anywhere in the format, even
  // after the hour.
  const bool twelveHour = [&] {
    // "am/pm" contains no "a/p", so looking for "a/p" with any letter case is not enough;
    // both are looked for, without copying the format.
    for (std::size_t k = 0; k < AFormat.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(AFormat[k])) != 'a') continue;
      const std::string_view rest = AFormat.substr(k);
      if ((rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) ||
          (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p")))
        return true;
    }
    return false;
  }();
  std::size_t i = 0;
  const std::size_t n = AFormat.size();
  auto runOf = [&](char ALetter) {
    std::size_t len = 0;
    while (i + len < n && std::tolower(static_cast<unsigned char>(AFormat[i + len])) == ALetter) ++len;
    return len;
  };
  while (i < n) {
    char c = AFormat[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\'' || c == '"') {
      // An unclosed quote copies the rest of the format literally.
      std::size_t close = AFormat.find(c, i + 1);
      if (close == std::string_view::npos) close = n;
      out.append(AFormat.substr(i + 1, close - i - 1));
      i = close < n ? close + 1 : n;
      continue;
    }
    if (lc == 'a') {
      std::string_view rest = AFormat.substr(i);
      const bool upper = c == 'A';
      if (rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) {
        out += p.Hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
        i += 5;
        continue;
      }
      if (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p")) {
        out += p.Hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
        i += 3;
        continue;
      }
    }
    std::size_t len = 0;
    switch (lc) {
      case 'y':
        len = runOf('y');
        // One or two y give the last two digits of the year; three or more give four digits.
        if (len <= 2) AppendNumber(out, p.Year % 100, 2);
        else AppendNumber(out, p.Year, 4);
        afterHour = false;
        break;
      case 'm':
        len = runOf('m');
        // After an hour token, m or mm means minutes. So "hh:mm" prints the minute, because
        // literal characters such as ":" leave afterHour as it is. Three or more m after an hour
        // still give a month name.
        if (afterHour && len <= 2) {
          AppendNumber(out, p.Minute, len == 1 ? 1 : 2);
        } else if (len == 1) {
          AppendNumber(out, p.Month, 1);
        } else if (len == 2) {
          AppendNumber(out, p.Month, 2);
        } else if (len == 3) {
          out += ShortMonthNames[p.Month - 1];
        } else {
          out += LongMonthNames[p.Month - 1];
        }
        afterHour = false;
        break;
      case 'd':
        len = runOf('d');
        if (len == 1) AppendNumber(out, p.Day, 1);
        else if (len == 2) AppendNumber(out, p.Day, 2);
        else if (len == 3) out += ShortDayNames[p.DayOfWeek - 1];
        else out += LongDayNames[p.DayOfWeek - 1];
        afterHour = false;
        break;
      case 'h': {
        len = runOf('h');
        int hour = p.Hour;
        if (twelveHour) {
          // On a 12-hour clock both 0 and 12 print as 12, and 13 prints as 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        AppendNumber(out, hour, len == 1 ? 1 : 2);
        afterHour = true;
        break;
      }
      case 'n':
        len = runOf('n');
        AppendNumber(out, p.Minute, len == 1 ? 1 : 2);
        afterHour = false;
        break;
      case 's':
        len = runOf('s');
        AppendNumber(out, p.Second, len == 1 ? 1 : 2);
        afterHour = false;
        break;
      case 'z':
        len = runOf('z');
        // One or two z print the milliseconds without padding; three or more pad them to three
        // digits.
        AppendNumber(out, p.Millisecond, len >= 3 ? 3 : 1);
        afterHour = false;
        break;
      default:
        // Any other character, digits included, is copied one at a time and does not reset
        // afterHour.
        out.push_back(c);
        len = 1;
        break;
    }
    i += len;
  }
  return out;
}

// Gives the user's short date, then a blank and the user's time, unless the time of day is exactly
// midnight.
std::string DateTimeToStr(TDateTime ADateTime) {
  const TDateTimeParts p = ADateTime.Decode();
#ifdef _WIN32
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(p.Year);
  st.wMonth = static_cast<WORD>(p.Month);
  st.wDay = static_cast<WORD>(p.Day);
  st.wDayOfWeek = static_cast<WORD>(p.DayOfWeek - 1);
  st.wHour = static_cast<WORD>(p.Hour);
  st.wMinute = static_cast<WORD>(p.Minute);
  st.wSecond = static_cast<WORD>(p.Second);
  wchar_t buffer[128];
  std::string out;
  // When the system call fails, the fixed formats are used instead.
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128) > 0)
    out = WideToUtf8(buffer);
  else
    out = FormatDateTime("dd/mm/yyyy", ADateTime);
  if (!ADateTime.IsMidnight()) {
    out += ' ';
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128) > 0)
      out += WideToUtf8(buffer);
    else
      out += FormatDateTime("hh:nn:ss", ADateTime);
  }
  return out;
#else
  // The user's time locale, created once; the C locale when the environment names none
  // that exists.
  static locale_t timeLocale = [] {
    // An empty locale name takes the locale from the environment. If that fails, the C locale is
    // tried, and if that fails too, timeLocale is null and the fixed formats are used.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    return loc;
  }();
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_wday = p.DayOfWeek - 1;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  char buffer[128];
  std::string out;
  // strftime_l returns 0 when it fails or the text does not fit, and then the fixed format is
  // used.
  std::size_t len = timeLocale ? strftime_l(buffer, sizeof buffer, "%x", &tm, timeLocale) : 0;
  out = len > 0 ? std::string(buffer, len) : FormatDateTime("dd/mm/yyyy", ADateTime);
  if (!ADateTime.IsMidnight()) {
    len = timeLocale ? strftime_l(buffer, sizeof buffer, "%X", &tm, timeLocale) : 0;
    out += ' ';
    out += len > 0 ? std::string(buffer, len) : FormatDateTime("hh:nn:ss", ADateTime);
  }
  return out;
#endif
}

// ---------------------------------------------------------------------------------------
// File names

bool IsPathDelimiter(char AChar) {
#ifdef _WIN32
  // Windows accepts both kinds of slash as separators.
  return AChar == '\\' || AChar == '/';
#else
  return AChar == '/';
#endif
}

namespace {
// The position just after the last delimiter (or drive colon on Windows); 0 when none.
std::size_t FileNameStart(std::string_view AFileName) {
  // Scans from the end; "dir/a.txt" gives 4, the position of "a".
  for (std::size_t i = AFileName.size(); i > 0; --i) {
    char c = AFileName[i - 1];
    if (IsPathDelimiter(c)) return i;
#ifdef _WIN32
    // A drive colon also ends the directory part, so "C:a.txt" gives 2.
    if (c == ':') return i;
#endif
  }
  return 0;
}
}  // namespace

std::string ExtractFilePath(std::string_view AFileName) {
  return std::string(AFileName.substr(0, FileNameStart(AFileName)));
}

std::string ExtractFileName(std::string_view AFileName) {
  return std::string(AFileName.substr(FileNameStart(AFileName)));
}

std::string ExtractFileExt(std::string_view AFileName) {
  std::string_view name = AFileName.substr(FileNameStart(AFileName));
  // The dot is searched for only in the file name, so "a.b/c" has no extension. The result keeps
  // the dot and only the last dot counts: "x.tar.gz" gives ".gz".
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension) {
  std::size_t start = FileNameStart(AFileName);
  std::size_t dot = AFileName.substr(start).rfind('.');
  // The name up to its last dot is kept and AExtension is added, so "log/app.log" with "" gives
  // "log/app". A name with no dot just gets AExtension appended.
  std::string out(dot == std::string_view::npos ? AFileName : AFileName.substr(0, start + dot));
  out.append(AExtension);
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view APath) {
  std::string out(APath);
  // An empty path becomes the delimiter alone.
  if (out.empty() || !IsPathDelimiter(out.back())) out.push_back(PathDelim);
  return out;
}

// ---------------------------------------------------------------------------------------
// The running process

#ifndef _WIN32
namespace {
// The kernel's id of the calling thread, asked once per thread (every event carries it).
// A forked child's thread has a new id: the fork handler forgets the cached one.
thread_local std::int32_t tCachedThreadId = 0;
// Registered below as the child handler of pthread_atfork.
void ForgetThreadIdAfterFork() { tCachedThreadId = 0; }
}  // namespace
#endif

std::int32_t GetThreadIdentifier() {
#ifdef _WIN32
  return static_cast<std::int32_t>(GetCurrentThreadId());
#else
  // Zero means the id has not been asked for on this thread yet, or it was reset after a fork.
  if (tCachedThreadId == 0) {
    // The static initializer registers the fork handler once per process, on the first call from
    // any thread.
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetThreadIdAfterFork);
    (void)registered;
    tCachedThreadId = static_cast<std::int32_t>(syscall(SYS_gettid));
  }
  return tCachedThreadId;
#endif
}

std::optional<std::string> GetOSComputerName() {
#ifdef _WIN32
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 2] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success, size holds the number of characters copied, without the terminating zero.
  if (!GetComputerNameW(buffer, &size)) return std::nullopt;
  return WideToUtf8(std::wstring_view(buffer, size));
#else
  char buffer[256] = {};
  // One byte less than the buffer is passed, so the final zero stays and the string ends even when
  // the name is cut.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer);
#endif
}

std::string GetProgramPath() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // GetModuleFileNameW returns the buffer size when the path was cut; the buffer is then doubled
    // and the call repeated.
    if (n == 0) return {};
    if (n < buffer.size()) return WideToUtf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::vector<char> buffer(512);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminating zero and fills the whole buffer when the path may be longer;
    // the buffer is then doubled and the link read again. A failure yields an empty path.
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

std::string GetProgramName() {
  // The executable's file name without directory or extension; empty when its path cannot be read.
  return ChangeFileExt(ExtractFileName(GetProgramPath()), "");
}
