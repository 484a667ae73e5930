// Plain text helpers (ASCII case, trimming, replacing, integer conversion) and file-name
// helpers.
#pragma once

#include <string>
#include <string_view>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Plain text helpers

// ASCII letters only; other characters are left alone.
std::string UpperCase(std::string_view AText);
std::string LowerCase(std::string_view AText);
// Equality ignoring the case of ASCII letters; the same for the Windows program's UTF-16
// text (switch names, registry roots, path prefixes).
bool SameText(std::string_view A, std::string_view B);
bool SameText(std::wstring_view A, std::wstring_view B);
bool SameText(std::u16string_view A, std::u16string_view B);
// Ordinal comparison ignoring the case of ASCII letters: negative, 0 or positive.
int CompareText(std::string_view A, std::string_view B);
// Removes leading and trailing blanks and control characters (everything up to U+0020).
std::string Trim(std::string_view AText);
// Every occurrence of AOld (not empty) replaced by ANew, scanning left to right.
std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew);
// Decimal integer conversion of the whole text (optional sign, no blanks). Raises
// EConvertError ("'abc' is not a valid integer value") or returns the fallback.
long long StrToInt(std::string_view AText);
long long StrToIntDef(std::string_view AText, long long ADefault);
bool TryStrToInt(std::string_view AText, long long& AValue);

// ---------------------------------------------------------------------------------------
// File names. On Windows "\" and "/" (and the drive colon) delimit; elsewhere "/".

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif
bool IsPathDelimiter(char AChar);
// The directory part with its trailing delimiter ("" when there is none).
std::string ExtractFilePath(std::string_view AFileName);
// The part after the last delimiter.
std::string ExtractFileName(std::string_view AFileName);
// The extension of the file-name part, dot included ("" when there is none).
std::string ExtractFileExt(std::string_view AFileName);
// The name with its extension replaced by AExtension (which carries its dot, or is empty).
std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension);
// The text with a path delimiter appended when it does not already end in one.
std::string IncludeTrailingPathDelimiter(std::string_view APath);

} // namespace kclog
