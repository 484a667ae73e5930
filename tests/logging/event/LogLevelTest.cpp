// Levels: names, order, thresholds and equality.
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/String.h"

using namespace kclog;

namespace {

// Empty fixture: every test in this group runs with the setup and teardown of
// logtest::LoggingTest.
class LogLevelTest : public logtest::LoggingTest { };

TEST_F(LogLevelTest, NineLevelsInOrderWithTheirValues)
{
    // Rows run from the highest value to the lowest, so each row must reach the next row's
    // threshold and never the reverse. Two levels sharing a value would fail the reverse check.
    // OFF and ALL take the int32 extremes; the lowest is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit an int.
    const std::vector<std::pair<const TLevel*, std::pair<const char*, std::int32_t>>> table = {
        {OFF, {"OFF", 2147483647}},
        {FATAL, {"FATAL", 60000}},
        {ERROR, {"ERROR", 50000}},
        {WARN, {"WARN", 40000}},
        {INFO, {"INFO", 30000}},
        {ADVINFO, {"ADVINFO", 25000}},
        {DEBUG, {"DEBUG", 20000}},
        {TRACE, {"TRACE", 10000}},
        {ALL, {"ALL", -2147483647 - 1}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [level, expected] = table[i];
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->ToString(), expected.first);
        EXPECT_EQ(level->IntValue(), expected.second);
        // Only neighbouring rows are compared, and the guard skips the last row, ALL, which has no
        // successor.
        if (i + 1 < table.size()) {
            EXPECT_TRUE(level->IsGreaterOrEqual(table[i + 1].first)) << level->Name();
            EXPECT_FALSE(table[i + 1].first->IsGreaterOrEqual(level)) << level->Name();
        }
    }
}

TEST_F(LogLevelTest, ParsingIgnoresCaseButNotBlanks)
{
    // Letters may be in any case, but a leading or trailing blank, an empty name or an unknown
    // name gives nullptr instead of some default level.
    const std::vector<std::pair<const char*, const TLevel*>> cases = {
        {"debug", DEBUG},
        {"all", ALL},
        {"Off", OFF},
        {"ADVINFO", ADVINFO},
        {"tRaCe", TRACE},
        {" DEBUG", nullptr},
        {"DEBUG ", nullptr},
        {"", nullptr},
        {"VERBOSE", nullptr},
    };
    for (const auto& [name, level] : cases)
        EXPECT_EQ(toLevel(name), level) << "'" << name << "'";
}

TEST_F(LogLevelTest, Thresholds)
{
    // ADVINFO (25000) lies between INFO (30000) and DEBUG (20000), so INFO passes an ADVINFO
    // threshold and DEBUG does not.
    EXPECT_TRUE(INFO->IsGreaterOrEqual(ADVINFO));
    EXPECT_FALSE(DEBUG->IsGreaterOrEqual(ADVINFO));
    for (const TLevel* level : {OFF, FATAL, ERROR, WARN, INFO, ADVINFO, DEBUG, TRACE, ALL}) {
        EXPECT_TRUE(level->IsGreaterOrEqual(ALL)) << level->Name();
        // No level except OFF has the value 2147483647, so OFF is the only level that reaches an
        // OFF threshold.
        EXPECT_EQ(level->IsGreaterOrEqual(OFF), level == OFF) << level->Name();
    }
    // A try/catch is used instead of EXPECT_THROW so that the message text can be checked as well.
    try {
        (void)INFO->IsGreaterOrEqual(nullptr);
        ADD_FAILURE() << "a null threshold was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Level is Nil");
    }
}

TEST_F(LogLevelTest, EqualityByValue)
{
    // This level has ERROR's integer under another name, so equality is expected to follow the
    // value, not the name or the pointer.
    TLevel sameValue(50000, "OTHER");
    // The text matches ERROR's name, but the object is a TString, not a level, so Equals must
    // return false.
    TString notALevel("ERROR");
    EXPECT_TRUE(ERROR->Equals(ERROR));
    EXPECT_TRUE(ERROR->Equals(&sameValue));
    EXPECT_FALSE(ERROR->Equals(WARN));
    EXPECT_FALSE(ERROR->Equals(&notALevel));
    EXPECT_FALSE(ERROR->Equals(nullptr));
}

// Plain TEST, not the fixture, because the test starts and stops the library units itself.
TEST(LogLevelUnitTest, StartUpAndShutdownOwnTheLevels)
{
    InitializeLogLibraryUnits();
    const TLevel* before = DEBUG;
    InitializeLogLibraryUnits(); // a second start keeps the levels
    EXPECT_EQ(DEBUG, before);
    // Shutdown empties the level globals and the name lookup, so both DEBUG and toLevel("DEBUG")
    // come back null.
    FinalizeLogLibraryUnits();
    EXPECT_EQ(DEBUG, nullptr);
    EXPECT_EQ(toLevel("DEBUG"), nullptr);
    // Starting the library again rebuilds the levels for the tests that run after this one. The
    // lowercase lookup confirms that the name table is back too.
    InitializeLogLibraryUnits();
    ASSERT_NE(DEBUG, nullptr);
    EXPECT_EQ(toLevel("debug"), DEBUG);
}

} // namespace
