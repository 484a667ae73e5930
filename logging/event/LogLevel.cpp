// The nine shared levels and the parsing of level names.
#include "logging/event/LogLevel.h"

#include "base/Text.h"

#include <array>
#include <memory>

namespace kclog {

// Null until InitializeLogLevelUnit points it at the owned level, and null again after
// FinalizeLogLevelUnit.
const TLevel* OFF = nullptr;
const TLevel* FATAL = nullptr;
const TLevel* ERROR = nullptr;
const TLevel* WARN = nullptr;
const TLevel* INFO = nullptr;
const TLevel* ADVINFO = nullptr;
const TLevel* DEBUG = nullptr;
const TLevel* TRACE = nullptr;
const TLevel* ALL = nullptr;

namespace {

// The owner of the nine levels, in the order of their creation.
std::array<std::unique_ptr<TLevel>, 9> gLevels;

// Links one shared global to the value and name that start-up gives its level.
struct TLevelSlot {
    const TLevel** Global;
    std::int32_t Value;
    const char* Name;
};

const std::array<TLevelSlot, 9> LevelTable = {{
    {&OFF, TLevelValue::Off, "OFF"},
    {&FATAL, TLevelValue::Fatal, "FATAL"},
    {&ERROR, TLevelValue::Error, "ERROR"},
    {&WARN, TLevelValue::Warn, "WARN"},
    {&INFO, TLevelValue::Info, "INFO"},
    {&ADVINFO, TLevelValue::AdvInfo, "ADVINFO"},
    {&DEBUG, TLevelValue::Debug, "DEBUG"},
    {&TRACE, TLevelValue::Trace, "TRACE"},
    {&ALL, TLevelValue::All, "ALL"},
}};

} // namespace

TLevel::TLevel(std::int32_t ALevelValue, std::string AName)
    : FLevelValue(ALevelValue)
    , FName(std::move(AName))
{
}

bool TLevel::IsGreaterOrEqual(const TLevel* ALevel) const
{
    if (!ALevel)
        throw Exception("Level is Nil");
    // Compares values only. INFO (30000) against WARN (40000) gives false.
    return FLevelValue >= ALevel->FLevelValue;
}

bool TLevel::Equals(const TObject* AObject) const
{
    auto* level = dynamic_cast<const TLevel*>(AObject);
    // Two distinct level objects with the same value are equal.
    return level && level->FLevelValue == FLevelValue;
}

const TLevel* toLevel(std::string_view AName)
{
    // Scans the nine owned levels and skips null slots, so before start-up every name gives null.
    // "warn" and "Warn" both give WARN.
    for (const auto& level : gLevels)
        if (level && SameText(level->Name(), AName))
            return level.get();
    return nullptr;
}

void InitializeLogLevelUnit()
{
    // The first slot stands for all nine, since start-up fills them together.
    if (gLevels[0])
        return;
    // Each level is created and then published through its global, in table order.
    for (std::size_t i = 0; i < LevelTable.size(); ++i) {
        gLevels[i] = std::make_unique<TLevel>(LevelTable[i].Value, LevelTable[i].Name);
        *LevelTable[i].Global = gLevels[i].get();
    }
}

void FinalizeLogLevelUnit()
{
    // Each global is cleared before its level is destroyed, so no global is ever left pointing at
    // a freed level.
    for (std::size_t i = 0; i < LevelTable.size(); ++i) {
        *LevelTable[i].Global = nullptr;
        gLevels[i].reset();
    }
}

} // namespace kclog
