// libFuzzer target: the Delphi-style Format with a fuzzed template and fuzzed arguments,
// and the date-time formatting with a fuzzed format and time. Nothing may crash, and:
//   - Format either succeeds or raises EConvertError (nothing else, however large the
//     widths, precisions or "*" arguments);
//   - a template without "%" comes back unchanged;
//   - from well-formed UTF-8 template and texts comes well-formed UTF-8 (widths and
//     precisions count characters and never cut inside one);
//   - the same holds for FormatDateTime with its format;
//   - a time decoded into its parts and encoded again is the same time, and the timestamp
//     form is the same whether written by FormatDateTime, DateTimeToTimestamp or
//     AppendTimestamp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"

using namespace kclog;

namespace {

using kcfuzz::Check;

void FuzzFormat(FuzzedDataProvider& AData)
{
    const std::string templ = AData.ConsumeRandomLengthString(256);
    std::vector<std::string> texts; // kept alive: arguments hold views
    std::vector<TFormatArg> args;
    const int count = AData.ConsumeIntegralInRange<int>(0, 6);
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (AData.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            texts.push_back(AData.ConsumeRandomLengthString(64));
            args.emplace_back(texts.back());
            break;
        case 1: // a number of the size widths and precisions take
            args.emplace_back(AData.ConsumeIntegralInRange<long long>(-2000000, 2000000));
            break;
        case 2: args.emplace_back(AData.ConsumeIntegral<long long>()); break;
        default: args.emplace_back(AData.ConsumeFloatingPoint<double>()); break;
        }
    }
    std::string out;
    try {
        out = FormatArgs(templ, args);
    } catch (const EConvertError&) {
        return;
    }
    if (templ.find('%') == std::string::npos)
        Check(out == templ, "a template without conversions is copied");
    bool wellFormed = kcfuzz::IsStrictUtf8(templ);
    for (const std::string& t : texts)
        wellFormed = wellFormed && kcfuzz::IsStrictUtf8(t);
    if (wellFormed)
        Check(kcfuzz::IsStrictUtf8(out), "Format keeps UTF-8 well-formed");
}

void FuzzDates(FuzzedDataProvider& AData)
{
    const std::string format = AData.ConsumeRandomLengthString(128);
    const TDateTime time =
        TDateTime::FromMilliseconds(AData.ConsumeIntegralInRange<long long>(kcfuzz::kFirstMs, kcfuzz::kLastMs));

    const TDateTimeParts p = time.Decode();
    Check(p.Month >= 1 && p.Month <= 12 && p.Day >= 1 && p.Day <= 31 && p.Hour >= 0 && p.Hour <= 23 && p.Minute >= 0 &&
            p.Minute <= 59 && p.Second >= 0 && p.Second <= 59 && p.Millisecond >= 0 && p.Millisecond <= 999 &&
            p.DayOfWeek >= 1 && p.DayOfWeek <= 7,
        "decoded parts lie in their ranges");
    Check(TDateTime::Encode(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond) == time,
        "decode and encode give the same time");
    Check(time.IsMidnight() == (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.Millisecond == 0), "midnight");

    const std::string stamp = DateTimeToTimestamp(time);
    std::string appended = "x";
    AppendTimestamp(appended, time);
    Check(appended == "x" + stamp, "AppendTimestamp writes the timestamp");
    if (p.Year >= 0 && p.Year <= 9999)
        Check(FormatDateTime("yyyymmdd'_'hhnnss'_'zzz", time) == stamp, "the timestamp form");

    const std::string out = FormatDateTime(format, time);
    if (kcfuzz::IsStrictUtf8(format))
        Check(kcfuzz::IsStrictUtf8(out), "FormatDateTime keeps UTF-8 well-formed");
    (void)DateTimeToStr(time);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    if (provider.ConsumeBool())
        FuzzDates(provider);
    else
        FuzzFormat(provider);
    return 0;
}
