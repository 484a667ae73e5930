// Reading configuration values with variable references: "${name}" in a value is replaced
// by the value of the key "name" of the same property table. Values of variables are
// inserted verbatim (no recursion, no nesting); a missing variable expands to nothing.
#pragma once

#include <string>
#include <string_view>

#include "logging/config/Properties.h"

namespace kclog {

class TOptionConverter {
public:
    TOptionConverter() = delete;

    // The value of AKey (empty when absent) with its variables expanded. When the value has
    // an unclosed "${", it is returned as read, unexpanded, and nothing is reported.
    static std::string FindAndSubst(std::string_view AKey, const TProperties& AProps);
    // AValue with every "${name}" replaced by AProps.GetProperty(name). An unclosed "${"
    // raises Exception: "<value>" has no closing brace. Opening brace at <position>.
    static std::string SubstVars(std::string_view AValue, const TProperties& AProps);
    // The position (from 0, in characters) of the first occurrence of subStr in S at or after
    // position index; -1 when there is none.
    static int IndexOf(std::string_view S, std::string_view subStr, int index);
    // The characters of S from position startIndex up to, not including, endIndex (from 0).
    static std::string SubString(std::string_view S, int startIndex, int endIndex);
};

} // namespace kclog
