// The JSON layout: every line read back as JSON, field by field, for events of every shape
// and for texts that need escaping or are no UTF-8 at all; the time with its UTC offset.
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/JsonTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/output/JSONLayout.h"

using namespace kclog;

namespace {

using logtest::MakeEvent;
using logtest::ParseJson;

class JsonLayout : public logtest::LoggingTest {
protected:
    const TDateTime FTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 42);
    const EInOutError FError{"disk <full>"};
    TJSONLayout FLayout;
};

// A text that needs every kind of escape JSON has, characters from outside ASCII, and a
// NUL inside.
const std::string kAwkward = std::string("say \"hi\" C:\\dir\\ \n\r\t\b\f\x01\x1f\x7f") + std::string(1, '\0') +
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 </script>";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST_F(JsonLayout, EventsReadBackFieldByField)
{
    const auto ctx = TThreadContext::Push("request", "r-17");
    const auto user = TThreadContext::Push("user", "m\xC3\xA4rio \"the\" \\admin\\");
    auto withContext = MakeEvent(INFO, "in a request", FTime);

    struct Case {
        const char* Name;
        std::unique_ptr<TLoggingEvent> Event;
        nlohmann::json Expected; // every member but "time" and "thread"
    };
    std::vector<Case> cases;
    {
        // Events made outside the pushes above carry no context.
        std::vector<std::unique_ptr<TLoggingEvent>> plain;
        std::thread([&] {
            plain.push_back(MakeEvent(INFO, "disk ok", FTime));
            plain.push_back(MakeEvent(WARN, "slow query", FTime, "", "SQL", "Workers"));
            plain.push_back(
                MakeEvent(ERROR, "write failed", FTime, "", "", "ROOT", &FError, "frame 1\r\nframe 2\nframe 3"));
            plain.push_back(MakeEvent(FATAL, "stack only", FTime, "", "", "ROOT", nullptr, "at main"));
            plain.push_back(MakeEvent(DEBUG, kAwkward, FTime, "", "t\"y\\pe", kAwkward));
            plain.push_back(
                MakeEvent(INFO, "ok\xC3(\xFF\xED\xA0\x80 end\xE2\x82", FTime, "", "bad\xC0\xAF", "log\x80"));
        }).join();
        cases.push_back(
            {"plain", std::move(plain[0]), {{"level", "INFO"}, {"message", "disk ok"}, {"logger", "ROOT"}}});
        cases.push_back({"typed, severity prefix left out", std::move(plain[1]),
            {{"level", "WARN"}, {"message", "slow query"}, {"logger", "Workers"}, {"type", "SQL"}}});
        cases.push_back({"exception and stack", std::move(plain[2]),
            {{"level", "ERROR"}, {"message", "write failed"}, {"logger", "ROOT"},
                {"exception", "EInOutError: disk <full>"}, {"stack", {"frame 1", "frame 2", "frame 3"}}}});
        cases.push_back({"stack without exception", std::move(plain[3]),
            {{"level", "FATAL"}, {"message", "stack only"}, {"logger", "ROOT"}, {"stack", {"at main"}}}});
        cases.push_back({"escapes", std::move(plain[4]),
            {{"level", "DEBUG"}, {"message", kAwkward}, {"logger", kAwkward}, {"type", "t\"y\\pe"}}});
        // Each byte that starts no well-formed sequence (a cut sequence, a lone continuation
        // byte, an overlong form, an encoded surrogate) becomes one U+FFFD.
        const std::string r = kReplacement;
        cases.push_back({"invalid UTF-8", std::move(plain[5]),
            {{"level", "INFO"}, {"message", "ok" + r + "(" + r + r + r + r + " end" + r + r}, {"logger", "log" + r},
                {"type", "bad" + r + r}}});
    }
    cases.push_back({"context", std::move(withContext),
        {{"level", "INFO"}, {"message", "in a request"}, {"logger", "ROOT"},
            {"context", {{"request", "r-17"}, {"user", "m\xC3\xA4rio \"the\" \\admin\\"}}}}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string line = FLayout.Format(*c.Event);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "one line: " << line;
        nlohmann::json read = ParseJson(line);
        ASSERT_TRUE(read.is_object()) << line;
        EXPECT_EQ(read["thread"], c.Event->GetThreadId());
        ASSERT_TRUE(read["time"].is_string());
        EXPECT_EQ(read["time"].get<std::string>().substr(0, 23), "2024-03-05T14:07:09.042");
        read.erase("thread");
        read.erase("time");
        EXPECT_EQ(read, c.Expected) << line;
    }
}

// The members come in a fixed order, so lines of one output line up for people too.
TEST_F(JsonLayout, MembersInAFixedOrder)
{
    const auto ctx = TThreadContext::Push("k", "v");
    auto event = MakeEvent(ERROR, "m", FTime, "", "NET", "ROOT", &FError, "f");
    EXPECT_EQ(logtest::MemberNames(FLayout.Format(*event)),
        (std::vector<std::string>{
            "time", "level", "message", "logger", "thread", "type", "exception", "stack", "context"}));
    EXPECT_EQ(FLayout.GetContentType(), "application/json");
    EXPECT_EQ(FLayout.GetHeader() + FLayout.GetFooter(), "");
}

// The short escapes where JSON has them, \u00XX with lower-case digits for the other
// control characters; everything else, DEL and non-ASCII included, as it is.
TEST_F(JsonLayout, EscapesByteForByte)
{
    std::string out;
    TJSONLayout::AppendString(out, std::string("\"\\/\n\r\t\b\f\x01\x1f\x7f\xC3\xA9") + std::string(1, '\0'));
    EXPECT_EQ(out, "\"\\\"\\\\/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\xC3\xA9\\u0000\"");
}

TEST_F(JsonLayout, TimeIsIsoWithMillisecondsAndOffset)
{
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    const std::string line = FLayout.Format(*MakeEvent(INFO, "m", FTime));
    const std::string time = ParseJson(line)["time"].get<std::string>();
    EXPECT_TRUE(std::regex_match(time, iso)) << time;
#ifndef _WIN32
    // Time zones given as POSIX rules, so that no zone database is needed. Each case has a
    // day of its own: the offset of a quarter hour is remembered.
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    const struct {
        const char* Zone;
        TDateTime Local;
        const char* Expected;
    } cases[] = {
        {"UTC0", TDateTime::Encode(2023, 1, 2, 8, 0, 0, 5), "2023-01-02T08:00:00.005+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", TDateTime::Encode(2023, 1, 3, 11, 41, 51, 123), "2023-01-03T11:41:51.123+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", TDateTime::Encode(2023, 7, 4, 23, 59, 59, 999), "2023-07-04T23:59:59.999+02:00"},
        {"<-0330>3:30", TDateTime::Encode(2023, 1, 5, 0, 0, 0, 0), "2023-01-05T00:00:00.000-03:30"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.Zone, 1);
        tzset();
        auto event = MakeEvent(INFO, "m", c.Local);
        EXPECT_EQ(ParseJson(FLayout.Format(*event))["time"], c.Expected) << c.Zone;
    }
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

} // namespace
