// The pattern layout's %X{key}: one key of the logging thread's context, with the
// modifiers of the other conversions, empty when the key is not set.
#include <gtest/gtest.h>

#include <string>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/output/PatternLayout.h"

using namespace kclog;

namespace {

class PatternContext : public logtest::LoggingTest {
protected:
    const TDateTime FTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 42);
};

TEST_F(PatternContext, ConversionsOfContextKeys)
{
    const auto request = TThreadContext::Push("request", "12345");
    const auto user = TThreadContext::Push("user", "m\xC3\xA4rio");
    auto event = logtest::MakeEvent(WARN, "msg", FTime);
    const struct {
        const char* Pattern;
        const char* Expected;
    } cases[] = {
        {"%X{request} %m", "12345 ## msg"},
        {"[%-7X{user}][%7X{user}][%.3X{request}]", "[m\xC3\xA4rio  ][  m\xC3\xA4rio][123]"},
        {"<%X{absent}>%p", "<>WARN"},
        {"%X{user}/%X{request}/%X{user}/%L", "m\xC3\xA4rio/12345/m\xC3\xA4rio/ROOT"},
        {"%d{hh:nn} %X{request}", "14:07 12345"},
        // A date format with a percent sign takes the general formatting path.
        {"%d{hh'%%'} %-6X{request}|%X{absent}|%X{user}", "14% 12345 ||m\xC3\xA4rio"},
    };
    for (const auto& c : cases) {
        TPatternLayout layout(c.Pattern);
        EXPECT_EQ(layout.Format(*event), c.Expected) << c.Pattern;
    }
    // The event's own context counts, not the one of the thread that formats it.
    auto bare = logtest::MakeEvent(INFO, "m", FTime);
    {
        const auto later = TThreadContext::Push("late", "x");
        TPatternLayout layout("%X{late}|%X{request}|%m");
        EXPECT_EQ(layout.Format(*bare), "|12345|m");
    }
}

// %X without its key in braces is a pattern the formatting cannot process: an error for
// each event, as for an unknown conversion.
TEST_F(PatternContext, ConversionWithoutKeyIsRefused)
{
    auto event = logtest::MakeEvent(INFO, "m", FTime);
    for (const char* pattern : {"%X %m", "%X{open %m"}) {
        TPatternLayout layout(pattern);
        EXPECT_THROW(layout.Format(*event), EConvertError) << pattern;
    }
}

} // namespace
