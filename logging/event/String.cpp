// The string toolkit.
#include "logging/event/String.h"

#include "base/Utf.h"

#include <algorithm>

namespace kclog {

namespace {

// Code point views of a text, for position arithmetic. Texts handled here are short
// (configuration keys, patterns), so decoding them is cheap.
std::u32string Chars(std::string_view AText)
{
    return Utf8ToUtf32(AText);
}

int ToInt(std::size_t AValue)
{
    return static_cast<int>(AValue);
}

int FindForward(const std::u32string& AText, const std::u32string& ASub, int AIndex)
{
    if (ASub.empty() || AIndex < 0)
        return -1;
    // A start equal to the size is let through; find then simply finds nothing.
    if (static_cast<std::size_t>(AIndex) > AText.size())
        return -1;
    std::size_t hit = AText.find(ASub, static_cast<std::size_t>(AIndex));
    return hit == std::u32string::npos ? -1 : ToInt(hit);
}

int FindBackward(const std::u32string& AText, const std::u32string& ASub, int AIndex)
{
    if (ASub.empty() || AIndex < 0)
        return -1;
    std::size_t hit = AText.rfind(ASub, static_cast<std::size_t>(AIndex));
    return hit == std::u32string::npos ? -1 : ToInt(hit);
}

bool StartsAt(const std::u32string& AText, const std::u32string& APrefix, int AOffset)
{
    // Checking the sizes first keeps the subtraction below from wrapping: text 5, prefix 2 gives a
    // last offset of 3, so offset 4 is false.
    if (AOffset < 0 || APrefix.size() > AText.size())
        return false;
    if (static_cast<std::size_t>(AOffset) > AText.size() - APrefix.size())
        return false;
    return AText.compare(static_cast<std::size_t>(AOffset), APrefix.size(), APrefix) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TString

TString::TString(const char* AValue, std::size_t ALength)
{
    // A null array is read as empty whatever ALength says, so the view never points at null.
    std::string_view all(AValue ? AValue : "", AValue ? ALength : 0);
    // Cuts at the first NUL; when there is none, find gives npos and substr keeps all ALength
    // characters.
    SetString(all.substr(0, all.find('\0')));
}

TString::TString(std::string_view AValue)
{
    SetString(AValue);
}

void TString::SetString(std::string_view AString)
{
    FValue.assign(AString);
    // The code point count is kept with the text, so Length and the index checks never decode it
    // again; every change that can alter the count goes through here.
    FCount = ToInt(Utf8Length(FValue));
}

void TString::ToUppercase()
{
    // FCount stays valid without a recount because only ASCII letters change, one byte for one
    // byte.
    FValue = UpperCase(FValue);
}

void TString::ToLowerCase()
{
    FValue = LowerCase(FValue);
}

void TString::Trim()
{
    SetString(kclog::Trim(FValue));
}

char32_t TString::CharAt(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FCount)
        throw EListError::IndexOutOfBounds(AIndex);
    // The index is checked against the cached count first; the text is then decoded in full on
    // every call.
    return Chars(FValue)[static_cast<std::size_t>(AIndex)];
}

int TString::CompareTo(std::string_view AString) const
{
    // The bytes of UTF-8 texts order as their code points do, so a byte comparison is the ordinal
    // one; the result is narrowed to -1, 0 or 1.
    int c = std::string_view(FValue).compare(AString);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int TString::CompareToIgnoreCase(std::string_view AString) const
{
    return CompareText(FValue, AString);
}

bool TString::Equals(const TObject* AObject) const
{
    // A null AObject or an object of another class gives a null cast and so false.
    auto* other = dynamic_cast<const TString*>(AObject);
    return other && other->FValue == FValue;
}

TString TString::Concat(std::string_view AStr) const
{
    std::string joined = FValue;
    joined.append(AStr);
    return TString(joined);
}

TString TString::Replace(char32_t AOldChar, char32_t ANewChar) const
{
    std::u32string chars = Chars(FValue);
    // Replacing in decoded code points swaps a multibyte character as a whole, never a byte inside
    // it.
    std::replace(chars.begin(), chars.end(), AOldChar, ANewChar);
    return TString(Utf32ToUtf8(chars));
}

bool TString::StartsWith(std::string_view AString, int AIndex) const
{
    return StartsAt(Chars(FValue), Chars(AString), AIndex);
}

bool TString::EndsWith(std::string_view ASuffix, int AOffset) const
{
    std::u32string suffix = Chars(ASuffix);
    if (AOffset < 0 || AOffset > FCount)
        return false;
    // Content "abcdef", suffix "cd", AOffset 4: start is 2, and the check at 2 matches.
    int start = AOffset - ToInt(suffix.size());
    return start >= 0 && StartsAt(Chars(FValue), suffix, start);
}

int TString::IndexOf(char32_t AChar, int AIndex) const
{
    // A negative start counts as 0 here, while LastIndexOf returns -1 for it.
    return FindForward(Chars(FValue), std::u32string(1, AChar), std::max(AIndex, 0));
}

int TString::IndexOf(std::string_view AString, int AIndex) const
{
    return FindForward(Chars(FValue), Chars(AString), std::max(AIndex, 0));
}

int TString::LastIndexOf(char32_t AChar, int AIndex) const
{
    return FindBackward(Chars(FValue), std::u32string(1, AChar), AIndex);
}

int TString::LastIndexOf(std::string_view AString, int AIndex) const
{
    return FindBackward(Chars(FValue), Chars(AString), AIndex);
}

TString TString::Substring(int AStartIndex) const
{
    // With FOffset 1, AStartIndex 3 gives position 2, the third character; 0 and 1 both give 0.
    int start = std::max(AStartIndex, FOffset) - FOffset; // to a position from 0
    if (start >= FCount)
        return TString();
    return TString(Utf8Mid(FValue, static_cast<std::size_t>(start)));
}

TString TString::Substring(int AStartIndex, int AEndIndex) const
{
    // The end is clamped to no less than the start, so reversed bounds give the empty text.
    int start = std::clamp(AStartIndex, 0, FCount);
    int end = std::clamp(AEndIndex, start, FCount);
    return TString(Utf8Mid(FValue, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// ---------------------------------------------------------------------------------------
// TStringTokenizer

TStringTokenizer::TStringTokenizer(std::string_view AStr)
    : TStringTokenizer(AStr, " \t\n\r", false)
{
}

TStringTokenizer::TStringTokenizer(std::string_view AStr, std::string_view ADelim, bool AReturnDelims)
{
    const std::u32string text = Chars(AStr);
    const std::u32string delims = Chars(ADelim);
    std::size_t tokenStart = 0;
    // "a,,b," with delimiter "," gives "a" and "b"; with AReturnDelims, "a", ",", ",", "b", ",":
    // the second comma adds no empty token, since i equals tokenStart.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (delims.find(text[i]) == std::u32string::npos)
            continue;
        if (i > tokenStart)
            FTokens.push_back(Utf32ToUtf8(text.substr(tokenStart, i - tokenStart)));
        if (AReturnDelims)
            FTokens.push_back(CodePointToUtf8(text[i]));
        tokenStart = i + 1;
    }
    // A text that does not end with a delimiter has its last token added here.
    if (tokenStart < text.size())
        FTokens.push_back(Utf32ToUtf8(text.substr(tokenStart)));
}

bool TStringTokenizer::HasMoreTokens() const
{
    return FCurrentPosition < ToInt(FTokens.size());
}

std::string TStringTokenizer::NextToken()
{
    if (!HasMoreTokens())
        throw EListError::IndexOutOfBounds(FCurrentPosition);
    // The position advances only after a token is returned; past the end the call raises and the
    // position stays.
    return FTokens[static_cast<std::size_t>(FCurrentPosition++)];
}

int TStringTokenizer::CountTokens() const
{
    // Tokens already returned are left out of the count.
    return ToInt(FTokens.size()) - FCurrentPosition;
}

// ---------------------------------------------------------------------------------------
// Routines

int IndexOf(std::string_view AS, std::string_view ASub, int AIndex)
{
    if (ASub.empty() || AIndex < 0)
        return -1;
    // Byte search, then the byte position turned into a code point position.
    std::size_t from = Utf8Offset(AS, static_cast<std::size_t>(AIndex));
    // A start beyond the text's length gives -1; a start at its very end goes on and finds
    // nothing.
    if (from >= AS.size() && AIndex > ToInt(Utf8Length(AS)))
        return -1;
    std::size_t hit = AS.find(ASub, from);
    if (hit == std::string_view::npos)
        return -1;
    // The byte offset of the hit is turned back into a code point position by counting the
    // characters before it.
    return ToInt(Utf8Length(AS.substr(0, hit)));
}

bool StartsWith(std::string_view AS, std::string_view APrefix, int AOffset)
{
    return StartsAt(Chars(AS), Chars(APrefix), AOffset);
}

} // namespace kclog
