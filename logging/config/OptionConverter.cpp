// Variable substitution in configuration values.
#include "logging/config/OptionConverter.h"

#include "logging/event/String.h"
#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Utf.h"

namespace kclog {

namespace {
constexpr std::string_view DELIM_START = "${";
constexpr std::string_view DELIM_STOP = "}";
} // namespace

// Any exception from SubstVars, the unclosed "${" included, makes this return the value as read.
std::string TOptionConverter::FindAndSubst(std::string_view AKey, const TProperties& AProps)
{
    std::string value = AProps.GetProperty(AKey);
    try {
        return SubstVars(value, AProps);
    } catch (...) {
        return value;
    }
}

int TOptionConverter::IndexOf(std::string_view S, std::string_view subStr, int index)
{
    return kclog::IndexOf(S, subStr, index);
}

std::string TOptionConverter::SubString(std::string_view S, int startIndex, int endIndex)
{
    if (startIndex < 0)
        startIndex = 0;
    if (endIndex <= startIndex)
        return {};
    return std::string(
        Utf8Mid(S, static_cast<std::size_t>(startIndex), static_cast<std::size_t>(endIndex - startIndex)));
}

std::string TOptionConverter::SubstVars(std::string_view AValue, const TProperties& AProps)
{
    std::string output;
    int i = 0;
    // Positions are counted in characters, not bytes: IndexOf reports them that way and SubString
    // cuts with Utf8Mid.
    const int length = static_cast<int>(Utf8Length(AValue));
    const int startLength = static_cast<int>(DELIM_START.size());
    while (true) {
        int j = IndexOf(AValue, DELIM_START, i);
        if (j == -1) {
            if (i == 0)
                return std::string(AValue);
            output += SubString(AValue, i, length);
            return output;
        }
        output += SubString(AValue, i, j);
        // For "a${x}b" with x=1: j=1, "a" is copied, k=4, the name is characters 3 to 4 ("x"), i
        // becomes 5 and the tail "b" completes "a1b".
        int k = IndexOf(AValue, DELIM_STOP, j);
        if (k == -1)
            throw Exception(
                "\"" + std::string(AValue) + "\" has no closing brace. Opening brace at " + std::to_string(j) + ".");
        std::string name = SubString(AValue, j + startLength, k);
        // The variable's value is inserted without being scanned again, so a "${" inside it stays
        // as written.
        output += AProps.GetProperty(name);
        i = k + static_cast<int>(DELIM_STOP.size());
    }
}

} // namespace kclog
