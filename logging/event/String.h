// A small string toolkit for the configuration code and the pattern layout: TString (a
// string object with named operations), TStringTokenizer (splits a text at delimiter
// characters) and the routines IndexOf and StartsWith.
//
// Positions and lengths count Unicode code points (the text itself is UTF-8). Each
// operation states its base: CharAt, StartsWith, IndexOf, LastIndexOf, EndsWith and the
// two-argument Substring count from 0; the one-argument Substring counts from 1.
// Ordinal comparisons compare code points; "ignore case" means the ASCII letters only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exceptions.h"
#include "base/Text.h"

namespace kclog {

class TString : public TObject {
public:
    TString() = default;
    // The characters of the array up to its first NUL character, or all ALength of them.
    TString(const char* AValue, std::size_t ALength);
    explicit TString(std::string_view AValue);
    TString(const TString& AValue) = default;
    TString& operator=(const TString& AValue) = default;

    // Replaces the content.
    void SetString(std::string_view AString);
    // Convert the content in place, ASCII letters only.
    void ToUppercase();
    void ToLowerCase();
    // Removes leading and trailing characters up to and including U+0020.
    void Trim();

    // The character at AIndex (from 0); EListError outside 0 .. Length() - 1.
    char32_t CharAt(int AIndex) const;
    // Ordinal comparison with AString: negative, 0 or positive.
    int CompareTo(std::string_view AString) const;
    int CompareToIgnoreCase(std::string_view AString) const;
    bool Equals(std::string_view AString) const { return CompareTo(AString) == 0; }
    bool EqualsIgnoreCase(std::string_view AString) const { return CompareToIgnoreCase(AString) == 0; }
    // True when AObject is a TString with the same content.
    bool Equals(const TObject* AObject) const override;

    // The content followed by AStr.
    TString Concat(std::string_view AStr) const;
    // The content with every AOldChar replaced by ANewChar.
    TString Replace(char32_t AOldChar, char32_t ANewChar) const;
    // The number of characters.
    int Length() const { return FCount; }

    // True when the content, from AIndex (from 0), begins with AString (case-sensitive).
    // An empty AString gives true for every AIndex from 0 to Length().
    bool StartsWith(std::string_view AString) const { return StartsWith(AString, 0); }
    bool StartsWith(std::string_view AString, int AIndex) const;
    // True when the content ends with ASuffix; with AOffset, when its first AOffset
    // characters end with ASuffix.
    bool EndsWith(std::string_view ASuffix) const { return EndsWith(ASuffix, FCount); }
    bool EndsWith(std::string_view ASuffix, int AOffset) const;

    // First position (from 0) at or after AIndex where the character or text occurs; -1 when
    // there is none or the text is empty.
    int IndexOf(char32_t AChar) const { return IndexOf(AChar, 0); }
    int IndexOf(char32_t AChar, int AIndex) const;
    int IndexOf(std::string_view AString) const { return IndexOf(AString, 0); }
    int IndexOf(std::string_view AString, int AIndex) const;
    // Last position (from 0) at or before AIndex where the character or text begins; -1 when
    // there is none or the text is empty.
    int LastIndexOf(char32_t AChar) const { return LastIndexOf(AChar, FCount - 1); }
    int LastIndexOf(char32_t AChar, int AIndex) const;
    int LastIndexOf(std::string_view AString) const { return LastIndexOf(AString, FCount); }
    int LastIndexOf(std::string_view AString, int AIndex) const;

    // The content from the character at AStartIndex, counted from 1, to the end. 0 or 1 give
    // the whole content; a start beyond the end gives the empty text.
    TString Substring(int AStartIndex) const;
    // The characters from AStartIndex up to, not including, AEndIndex, both counted from 0
    // and clamped to the content.
    TString Substring(int AStartIndex, int AEndIndex) const;

    std::string ToString() const override { return FValue; }
    const std::string& Value() const { return FValue; }

private:
    std::string FValue;
    int FCount = 0;
    int FOffset = 1; // the position of the first character, as Substring(AStartIndex) counts
};

// Splits a text into tokens at delimiter characters, all at construction. Consecutive
// delimiters, and delimiters at the start or end, give no empty tokens; tokens are not
// trimmed. With AReturnDelims every delimiter is also a token of its own.
class TStringTokenizer {
public:
    // Delimiters blank, TAB, LF and CR.
    explicit TStringTokenizer(std::string_view AStr);
    TStringTokenizer(std::string_view AStr, std::string_view ADelim, bool AReturnDelims = false);

    bool HasMoreTokens() const;
    // The next token; EListError when none remains.
    std::string NextToken();
    // The number of tokens not yet returned.
    int CountTokens() const;

private:
    int FCurrentPosition = 0;
    std::vector<std::string> FTokens;
};

// The position (from 0) of the first occurrence of ASub in AS that begins at or after
// AIndex (from 0, not negative); -1 when there is none or ASub is empty.
int IndexOf(std::string_view AS, std::string_view ASub, int AIndex);
// True when AS, from AOffset (from 0), begins with APrefix (case-sensitive); an empty prefix
// gives true for every offset from 0 to the length of AS.
bool StartsWith(std::string_view AS, std::string_view APrefix, int AOffset);

} // namespace kclog
