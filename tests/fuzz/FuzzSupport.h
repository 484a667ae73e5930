// Helpers shared by the logging library's fuzz targets: a strict UTF-8 check for the
// oracles, and logging events built from fuzzed bytes.
//
// Events are read with FuzzedDataProvider: texts are taken from the front of the input,
// each ended by a backslash and one more character (a doubled backslash is a backslash of
// the text); numbers and choices are taken from the end. A seed written by hand is
// therefore the texts separated by "\ " (backslash, blank), numbers left to their
// defaults.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "logging/event/LogLevel.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Utf.h"
#include "logging/event/LoggingEvent.h"

namespace kcfuzz {

// Fails the run: libFuzzer reports the input that broke an oracle.
[[noreturn]] inline void Broken(const char* AWhat)
{
    std::fprintf(stderr, "oracle broken: %s\n", AWhat);
    __builtin_trap();
}

inline void Check(bool ACondition, const char* AWhat)
{
    if (!ACondition)
        Broken(AWhat);
}

// The byte length of the well-formed UTF-8 sequence at APos (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none starts there. ACodePoint receives it.
inline std::size_t Utf8SequenceAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint)
{
    const auto b0 = static_cast<unsigned char>(AText[APos]);
    if (b0 < 0x80) {
        ACodePoint = b0;
        return 1;
    }
    std::size_t len;
    char32_t cp;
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
    if (AText.size() - APos < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(AText[APos + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    ACodePoint = cp;
    return len;
}

inline bool IsStrictUtf8(std::string_view AText)
{
    for (std::size_t pos = 0; pos < AText.size();) {
        char32_t cp;
        const std::size_t len = Utf8SequenceAt(AText, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

// Times the library meets: from 1 January of year 1 to beyond year 9999, in milliseconds
// of the day count (the clock never gives a time outside this range).
inline constexpr long long kMsPerDay = 86400000LL;
inline constexpr long long kFirstMs = -693593LL * kMsPerDay;
inline constexpr long long kLastMs = 3000000LL * kMsPerDay;

// The nine shared levels, started once for the whole run.
inline const kclog::TLevel* LevelAt(std::size_t AIndex)
{
    static const bool started = [] {
        kclog::InitializeLogLevelUnit();
        return true;
    }();
    (void)started;
    const kclog::TLevel* const levels[] = {kclog::OFF, kclog::FATAL, kclog::ERROR, kclog::WARN, kclog::INFO,
        kclog::ADVINFO, kclog::DEBUG, kclog::TRACE, kclog::ALL};
    return levels[AIndex % 9];
}

// Exceptions whose class names carry the characters markup cares about.
template <class T> struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FuzzedEvent {
    std::unique_ptr<kclog::TLoggingEvent> Event;
    std::string Message; // as logged, before the level's prefix
};

// One event of any level, texts, exception and start time.
inline FuzzedEvent ConsumeEvent(FuzzedDataProvider& AData)
{
    FuzzedEvent out;
    out.Message = AData.ConsumeRandomLengthString(512);
    const std::string logger = AData.ConsumeRandomLengthString(64);
    const std::string user = AData.ConsumeRandomLengthString(64);
    const std::string type = AData.ConsumeRandomLengthString(64);
    const std::string exceptionMessage = AData.ConsumeRandomLengthString(128);
    const std::string stack = AData.ConsumeRandomLengthString(256);
    const kclog::TLevel* level = LevelAt(AData.ConsumeIntegral<std::uint8_t>());
    const long long ms = AData.ConsumeIntegralInRange<long long>(kFirstMs, kLastMs);

    const kclog::Exception general(exceptionMessage);
    const kclog::EConvertError convert(exceptionMessage);
    const Fault<char const*> templated(exceptionMessage);
    const std::exception* thrown = nullptr;
    switch (AData.ConsumeIntegralInRange<int>(0, 3)) {
    case 1: thrown = &general; break;
    case 2: thrown = &convert; break;
    case 3: thrown = &templated; break;
    default: break;
    }
    const kclog::TLoggingEvent now(level, out.Message, logger, user, type, "fuzz", "HOST", thrown, stack);
    out.Event = std::make_unique<kclog::TLoggingEvent>(now, kclog::TDateTime::FromMilliseconds(ms));
    return out;
}

} // namespace kcfuzz
