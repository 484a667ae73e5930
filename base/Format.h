// The Delphi-style formatter used for every message template of the project.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Delphi-style Format

// One argument of Format: an integer, a floating-point number or a text. Texts are held as
// views: the arguments live as long as the Format call that receives them.
class TFormatArg {
public:
    enum TKind {
        fkInteger,
        fkFloat,
        fkString
    };
    TFormatArg(const char* AValue)
        : FKind(fkString)
        , FString(AValue ? AValue : "")
    {
    }
    TFormatArg(const std::string& AValue)
        : FKind(fkString)
        , FString(AValue)
    {
    }
    TFormatArg(std::string_view AValue)
        : FKind(fkString)
        , FString(AValue)
    {
    }
    TFormatArg(double AValue)
        : FKind(fkFloat)
        , FFloat(AValue)
    {
    }
    template <class T,
        std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
    TFormatArg(T AValue)
        : FKind(fkInteger)
        , FInteger(static_cast<long long>(AValue))
    {
    }
    TFormatArg(bool) = delete;

    TKind Kind() const { return FKind; }
    long long Integer() const { return FInteger; }
    double Float() const { return FFloat; }
    std::string_view String() const { return FString; }

private:
    TKind FKind;
    long long FInteger = 0;
    double FFloat = 0;
    std::string_view FString;
};

// Formats AFormat with the arguments, as Delphi's Format does:
//   %[index:][-][width][.precision]type     and "%%" for a percent sign
// type s (text), d (integer; precision = minimum digits), u (unsigned), x (hex, upper case),
// f (fixed, precision 2 by default), e (scientific), g (general). "index:" selects the
// argument (from 0) and the following conversions continue after it; "*" takes the width,
// precision or index from the next argument. Width pads with blanks, on the left or, after
// "-", on the right; precision cuts a text to its first characters. Widths and precisions
// count code points and are at most 1000000, written or taken by "*". A template that does
// not fit the arguments raises EConvertError
// "Format '<template>' invalid or incompatible with argument".
// Inside a class with a Format member of its own (the layouts) call it as ::Format.
std::string Format(std::string_view AFormat, std::initializer_list<TFormatArg> AArgs = {});
std::string FormatArgs(std::string_view AFormat, std::span<const TFormatArg> AArgs);

} // namespace kclog
