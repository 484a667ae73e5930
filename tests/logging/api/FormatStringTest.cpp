// The format-string calls: formatting only for accepted messages, the message type and the
// exception, run-time formats, and the place of the call in the pattern and JSON layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/Logger.h"

using namespace kclog;
using ::testing::ElementsAre;

namespace {

// Counts how often it is formatted.
struct TCounted {
    // Points at a counter that the test owns. The formatter below increments it, so the counter
    // must outlive every log call that is handed the value.
    int* Calls;
};

} // namespace

// Formats any TCounted through the int formatter and inherits its spec parsing, so specs such as
// "{:>4}" still apply. The increment of Calls is how the tests see whether the library formatted
// an argument at all.
template <> struct fmt::formatter<TCounted> : fmt::formatter<int> {
    auto format(const TCounted& AValue, fmt::format_context& AContext) const
    {
        ++*AValue.Calls;
        // Writes a fixed 7 whatever Calls points at, so the expected messages can contain a known
        // digit, as in "... (2.2 MB) 7".
        return fmt::formatter<int>::format(7, AContext);
    }
};

namespace {

class FormatStrings : public logtest::LibraryConfigurationTest {
protected:
    // The root logger at INFO, SQL enabled, writing "%F:%N|%M|%m" and JSON lines.
    void SetUp() override
    {
        LibraryConfigurationTest::SetUp();
        // Two appenders receive the same events. P writes the file name, line and function of the
        // call before the message. J writes one JSON object per line, which Json() parses back.
        Load("LogLibrary.defaultLogger=INFO, P, J\n"
             "LogLibrary.defaultLogger.MessageTypes=SQL\n"
             "LogLibrary.appender.P=TFileAppender\n"
             "LogLibrary.appender.P.File=" +
            FDir.File("p.log") +
            "\n"
            "LogLibrary.appender.P.layout=TPatternLayout\n"
            "LogLibrary.appender.P.layout.Pattern=%F:%N|%M|%m\n"
            "LogLibrary.appender.J=TFileAppender\n"
            "LogLibrary.appender.J.File=" +
            FDir.File("j.log") +
            "\n"
            "LogLibrary.appender.J.layout=TJSONLayout\n");
    }
    std::vector<std::string> Pattern() { return logtest::ReadLines(FDir.File("p.log")); }
    // A line that is not valid JSON makes nlohmann's parse throw, so the test fails instead of
    // skipping that line.
    std::vector<nlohmann::json> Json()
    {
        std::vector<nlohmann::json> lines;
        for (const std::string& line : logtest::ReadLines(FDir.File("j.log")))
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
};

TEST_F(FormatStrings, OnlyAcceptedMessagesAreFormatted)
{
    int calls = 0;
    const TCounted counted{&calls};
    // Rejected for three different reasons, one per call: DEBUG is below INFO, NET is not an
    // enabled type, and TRACE is below INFO on the logger itself.
    TLogLibrary::Debugf("below the threshold {}", counted);
    TLogLibrary::Infof(TMessageType("NET"), "type not enabled {}", counted);
    TLogger* root = TLogLibrary::GetCurrentLogger();
    root->Tracef("below {}", counted);
    // If the count were above zero, the library would be formatting arguments before it decides
    // whether the message is written.
    EXPECT_EQ(calls, 0) << "a rejected message formats nothing";

    // With "{:.1f}" the value 2.25 is written as "2.2", as the first expected message shows. The
    // std::string argument is formatted like a C string.
    TLogLibrary::Infof("copied {} files to {} ({:.1f} MB) {}", 3, std::string("C:\\x"), 2.25, counted);
    // "{:>5}" right-aligns "ab" in five columns, giving "   ab", and "{:x}" writes 255 as "ff".
    TLogLibrary::Warnf(TMessageType("SQL"), "{:>5}|{:x}", "ab", 255);
    // ERROR is accepted although NET is not enabled, and the type is still written to the JSON
    // line.
    TLogLibrary::Errorf(TMessageType("NET"), "errors pass any type {}", counted);
    root->Infof("through the logger");
    // Two: the counted value in the Infof and in the Errorf. The Warnf and the root Infof carry
    // none.
    EXPECT_EQ(calls, 2);

    const std::vector<nlohmann::json> json = Json();
    // One line each for the Infof, the Warnf, the Errorf and the root logger's Infof; the three
    // rejected calls add nothing.
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0]["message"], "copied 3 files to C:\\x (2.2 MB) 7");
    EXPECT_EQ(json[1]["message"], "   ab|ff");
    EXPECT_EQ(json[1]["type"], "SQL");
    EXPECT_EQ(json[1]["level"], "WARN");
    EXPECT_EQ(json[2]["type"], "NET");
    EXPECT_EQ(json[3]["message"], "through the logger");
}

TEST_F(FormatStrings, ExceptionsAndRunTimeFormats)
{
    const std::runtime_error failure("disk full");
    TLogLibrary::Errorf(failure, "cannot write {}", "a.txt");
    // An exception with a format and no arguments; the JSON line only has to contain an
    // "exception" key.
    TLogLibrary::GetCurrentLogger()->Fatalf(failure, "giving up");
    std::string format = "{} of {}";
    // fmt::runtime skips the compile-time check that FormatCheck.cpp relies on, so a mismatch can
    // only surface when the call runs.
    TLogLibrary::Infof(fmt::runtime(format), 1, 2);
    format = "{} of {} and {}"; // one argument short: nothing written, nothing thrown
    EXPECT_NO_THROW(TLogLibrary::Infof(fmt::runtime(format), 1, 2));
    TLogLibrary::Logf(WARN, "via {}", "Logf");
    // A null level is never accepted: nothing is written, which keeps the expected count at four.
    TLogLibrary::Logf(nullptr, "no level {}", 1);

    const std::vector<nlohmann::json> json = Json();
    // Errorf, Fatalf, "1 of 2" and "via Logf". The short run-time format and the null level add no
    // line.
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0]["message"], "cannot write a.txt");
    EXPECT_THAT(json[0]["exception"].get<std::string>(), ::testing::HasSubstr("disk full"));
    EXPECT_EQ(json[1]["level"], "FATAL");
    EXPECT_TRUE(json[1].contains("exception"));
    EXPECT_EQ(json[2]["message"], "1 of 2");
    EXPECT_EQ(json[3]["message"], "via Logf");
}

TEST_F(FormatStrings, TheEventCarriesThePlaceOfTheCall)
{
    // Takes the number of the Infof line just below, so that line must stay directly after this
    // one.
    const int line = __LINE__ + 1;
    TLogLibrary::Infof("here {}", 1);
    TLogLibrary::Info("the plain calls do not say where they are");

    // The plain Info has no place of the call, so %F, %N and %M all come out empty and the line
    // begins ":||".
    EXPECT_THAT(Pattern(),
        ElementsAre("FormatStringTest.cpp:" + std::to_string(line) + "|TestBody|here 1",
            ":||the plain calls do not say where they are"));
    const std::vector<nlohmann::json> json = Json();
    ASSERT_EQ(json.size(), 2u);
    const nlohmann::json& source = json[0]["source"];
    // Only the ending of the path is checked, so the test does not depend on where the source tree
    // sits.
    EXPECT_THAT(source["file"].get<std::string>(), ::testing::EndsWith("tests/logging/api/FormatStringTest.cpp"));
    EXPECT_EQ(source["line"], line);
    // TestBody is the member function that gtest generates for the body of a TEST_F.
    EXPECT_EQ(source["function"], "TestBody");
    EXPECT_FALSE(json[1].contains("source"));
}

} // namespace
