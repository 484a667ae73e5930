// Levels: the closed set of nine severities, their order and the parsing of level names.
//
// The level unit creates the nine shared levels at start-up (InitializeLogLevelUnit) and
// destroys them at shutdown (FinalizeLogLevelUnit); everything else holds non-owning
// pointers to them. A level L passes a threshold T when L->IsGreaterOrEqual(T).
//
// The nine names are common macro names too: <windows.h> defines ERROR, builds define
// DEBUG, frameworks define TRACE. This header declares the levels with any such macro set
// aside and puts it back at its end, so including it leaves the includer's macros as they
// were. Where such a macro is in force, name the level through Levels (Levels::Error).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Exceptions.h"

#pragma push_macro("OFF")
#pragma push_macro("FATAL")
#pragma push_macro("ERROR")
#pragma push_macro("WARN")
#pragma push_macro("INFO")
#pragma push_macro("ADVINFO")
#pragma push_macro("DEBUG")
#pragma push_macro("TRACE")
#pragma push_macro("ALL")
#undef OFF
#undef FATAL
#undef ERROR
#undef WARN
#undef INFO
#undef ADVINFO
#undef DEBUG
#undef TRACE
#undef ALL

namespace kclog {

// The values of the nine levels. They are fixed: configuration files, stored logs and the
// inline threshold tests of the logging calls rely on them.
namespace TLevelValue {
inline constexpr std::int32_t Off = 2147483647;
inline constexpr std::int32_t Fatal = 60000;
inline constexpr std::int32_t Error = 50000;
inline constexpr std::int32_t Warn = 40000;
inline constexpr std::int32_t Info = 30000;
inline constexpr std::int32_t AdvInfo = 25000;
inline constexpr std::int32_t Debug = 20000;
inline constexpr std::int32_t Trace = 10000;
inline constexpr std::int32_t All = -2147483647 - 1;
} // namespace TLevelValue

class TLevel : public TObject {
public:
    // Only the level unit's start-up constructs levels.
    TLevel(std::int32_t ALevelValue, std::string AName);

    // True when this level's value is >= that of ALevel. A null ALevel raises Exception
    // "Level is Nil".
    bool IsGreaterOrEqual(const TLevel* ALevel) const;
    // True when AObject is a level with the same value; false for null or a non-level.
    bool Equals(const TObject* AObject) const override;
    // The level's name, as written in configuration files and printed by layouts.
    std::string ToString() const override { return FName; }
    const std::string& Name() const { return FName; }
    std::int32_t IntValue() const { return FLevelValue; }

private:
    std::int32_t FLevelValue;
    std::string FName;
};

// The nine shared levels, null before the level unit starts and after it shuts down.
extern const TLevel* OFF;     // 2147483647
extern const TLevel* FATAL;   // 60000
extern const TLevel* ERROR;   // 50000
extern const TLevel* WARN;    // 40000
extern const TLevel* INFO;    // 30000
extern const TLevel* ADVINFO; // 25000
extern const TLevel* DEBUG;   // 20000
extern const TLevel* TRACE;   // 10000
extern const TLevel* ALL;     // -2147483648

// The same nine levels under names that no common macro takes, for code in which one of
// the names above is a macro (after <windows.h>, ERROR is 0): Levels::Error is ERROR.
namespace Levels {
inline const TLevel* const& Off = OFF;
inline const TLevel* const& Fatal = FATAL;
inline const TLevel* const& Error = ERROR;
inline const TLevel* const& Warn = WARN;
inline const TLevel* const& Info = INFO;
inline const TLevel* const& AdvInfo = ADVINFO;
inline const TLevel* const& Debug = DEBUG;
inline const TLevel* const& Trace = TRACE;
inline const TLevel* const& All = ALL;
} // namespace Levels

// The level whose name equals AName ignoring the case of ASCII letters (no trimming);
// null when there is none.
const TLevel* toLevel(std::string_view AName);

// Unit start-up and shutdown (called by InitializeLogLibraryUnits / FinalizeLogLibraryUnits).
// Starting twice keeps the existing levels.
void InitializeLogLevelUnit();
void FinalizeLogLevelUnit();

} // namespace kclog

#pragma pop_macro("ALL")
#pragma pop_macro("TRACE")
#pragma pop_macro("DEBUG")
#pragma pop_macro("ADVINFO")
#pragma pop_macro("INFO")
#pragma pop_macro("WARN")
#pragma pop_macro("ERROR")
#pragma pop_macro("FATAL")
#pragma pop_macro("OFF")
