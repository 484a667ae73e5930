// Text encodings. The portable code holds text as UTF-8 in std::string; the Windows
// program holds it as UTF-16 in std::wstring; ODBC's wide functions take UTF-16 in
// std::u16string. This is the project's one converter between them.
//
// It is strict: a malformed, cut, overlong or surrogate-encoding sequence, or a code point
// past U+10FFFF, never decodes to a character: its first byte becomes U+FFFD and decoding
// goes on with the next byte. An unpaired UTF-16 surrogate becomes U+FFFD too. Counting,
// cutting and decoding all read the text the same way, so a width or a cut never falls
// inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kclog {

// ---------------------------------------------------------------------------------------
// UTF-8 text

// The number of code points in a UTF-8 text (a malformed byte counts as one).
std::size_t Utf8Length(std::string_view AText);
// The byte offset of code point number AIndex (from 0); the text's size when AIndex is at or
// past the end.
std::size_t Utf8Offset(std::string_view AText, std::size_t AIndex);
// The first ACount code points of the text.
std::string_view Utf8Left(std::string_view AText, std::size_t ACount);
// Code points from number AStart (from 0), at most ACount of them.
std::string_view Utf8Mid(std::string_view AText, std::size_t AStart, std::size_t ACount = std::string_view::npos);
// True when the text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view AText);
// The byte length of the well-formed UTF-8 sequence at APos (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when none starts there; ACodePoint receives the
// code point of a well-formed one. This tells text that is UTF-8 from text that is not,
// where the helpers above read a malformed byte as a character of its own.
std::size_t Utf8WellFormedAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint);

// ---------------------------------------------------------------------------------------
// Conversions

// The text decoded into code points (a malformed byte becomes U+FFFD) and encoded back
// (a code point that UTF-8 cannot carry becomes U+FFFD).
std::u32string Utf8ToUtf32(std::string_view AText);
std::string Utf32ToUtf8(std::u32string_view AText);
std::string CodePointToUtf8(char32_t ACodePoint);
// Appends the UTF-8 form of one code point.
void AppendCodePoint(std::string& AOut, char32_t ACodePoint);

// UTF-8 <-> UTF-16.
std::u16string Utf8ToUtf16(std::string_view AText);
// The same into AOut, whose storage is reused when it is large enough.
void Utf8ToUtf16Into(std::string_view AText, std::u16string& AOut);
std::string Utf16ToUtf8(std::u16string_view AText);

// UTF-8 <-> the platform's wide text: UTF-16 on Windows (the W functions of the Windows
// API), UTF-32 elsewhere.
std::wstring Utf8ToWide(std::string_view AText);
std::string WideToUtf8(std::wstring_view AText);

// The text in the system's ANSI code page (Windows); unchanged elsewhere, where the system's
// narrow encoding is UTF-8.
std::string Utf8ToAnsi(std::string_view AText);

} // namespace kclog
