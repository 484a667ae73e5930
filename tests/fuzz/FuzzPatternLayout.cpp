// libFuzzer target: the pattern layout compiles a fuzzed pattern and formats a fuzzed event
// with it. Nothing may crash or hang, and:
//   - Format either succeeds or raises EConvertError (a pattern the formatter refuses);
//   - the layout's output is what the general path gives: the date put into the compiled
//     template, then the template formatted with the four arguments and the values of the
//     %X keys in the event's context. The layout writes
//     most templates piece by piece instead, and the two must never disagree, in text or
//     in failing;
//   - well-formed UTF-8 in gives well-formed UTF-8 out.
// Seeds: the pattern, then the event's texts (message, logger, user, type, exception
// message, stack), each ended by "\ ".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "logging/output/PatternLayout.h"

using namespace kclog;

namespace {

using kcfuzz::Check;

// The general path, from the layout's compiled template and date format.
std::string General(const TPatternLayout& ALayout, const TLoggingEvent& AEvent)
{
    const std::string exceptionText = AEvent.GetExceptionClassName().empty()
        ? std::string()
        : AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + " [" + EventStackText(AEvent) + "]";
    std::string templ = ALayout.GetFormatString();
    if (templ.find("%d") != std::string::npos) {
        const std::string date = ALayout.GetDateFormatString().empty()
            ? DateTimeToStr(AEvent.GetStartTime())
            : FormatDateTime(ALayout.GetDateFormatString(), AEvent.GetStartTime());
        templ = ReplaceAll(templ, "%d", date);
    }
    std::vector<TFormatArg> arguments{
        AEvent.GetMessage(), AEvent.GetLevel()->Name(), exceptionText, AEvent.GetLogger()};
    std::string lineText;
    for (const TPatternLayout::TExtraArgument& argument : ALayout.GetExtraArguments())
        arguments.emplace_back(TPatternLayout::ExtraArgumentValue(AEvent, argument, lineText));
    return FormatArgs(templ, arguments);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::string pattern = provider.ConsumeRandomLengthString(256);
    const kcfuzz::FuzzedEvent fuzzed = kcfuzz::ConsumeEvent(provider);
    const TLoggingEvent& event = *fuzzed.Event;

    TPatternLayout layout(pattern);
    std::string out;
    bool failed = false;
    try {
        out = layout.Format(event);
    } catch (const EConvertError&) {
        failed = true;
    }
    std::string expected;
    bool expectedFailed = false;
    try {
        expected = General(layout, event);
    } catch (const EConvertError&) {
        expectedFailed = true;
    }
    Check(failed == expectedFailed, "the layout fails exactly when the general path fails");
    if (failed)
        return 0;
    Check(out == expected, "the layout writes what the general path writes");

    std::string appended = "x";
    layout.FormatTo(appended, event);
    Check(appended == "x" + out, "FormatTo appends what Format returns");

    bool wellFormed = kcfuzz::IsStrictUtf8(pattern);
    for (const std::string& t : {event.GetMessage(), event.GetLogger(), event.GetExceptionMsg()})
        wellFormed = wellFormed && kcfuzz::IsStrictUtf8(t);
    for (const std::string& line : event.GetStackTrace())
        wellFormed = wellFormed && kcfuzz::IsStrictUtf8(line);
    if (wellFormed)
        Check(kcfuzz::IsStrictUtf8(out), "the layout keeps UTF-8 well-formed");
    return 0;
}
