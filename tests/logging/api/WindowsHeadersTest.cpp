// The installed headers leave the includer's macros as they were, declare nothing outside
// the library's namespace, and what they declare can still be used where the library's
// names are macros: <windows.h> makes ERROR, GetMessage and GetComputerName macros, builds
// define DEBUG, frameworks a function-like TRACE. The native build defines the Windows
// macros itself, with the values <windows.h> gives them.
#ifdef _WIN32
#include <windows.h>
#else
#define ERROR 0
#define GetMessage GetMessageW
#define GetComputerName GetComputerNameW
#endif
#define DEBUG 1
#define TRACE(AText) AText

#include "tests/logging/KcInstalledHeaders.h" // every header the package installs

#include <string_view>

#include "tests/logging/LoggingTestSupport.h"

#define KC_TEXT_OF(AMacro) #AMacro
#define KC_EXPANSION_OF(AMacro) KC_TEXT_OF(AMacro)

static_assert(ERROR == 0, "ERROR is still the includer's macro");
static_assert(DEBUG == 1, "DEBUG is still the includer's macro");
static_assert(TRACE(7) == 7, "TRACE is still the includer's function-like macro");
static_assert(std::string_view(KC_EXPANSION_OF(GetMessage)) == "GetMessageW");
static_assert(std::string_view(KC_EXPANSION_OF(GetComputerName)) == "GetComputerNameW");
// Level names that were no macros before are none after.
#if defined(OFF) || defined(FATAL) || defined(WARN) || defined(INFO) || defined(ADVINFO) || defined(ALL)
#error "an installed header left a level name defined as a macro"
#endif

// Nothing of the library is declared in the global namespace: a program may give its own
// things the library's names.
[[maybe_unused]] static int Exception, TObject, TAppender, Format, Trim, DemangledTypeName;

namespace {

class WindowsHeadersTest : public logtest::LoggingTest { };

// The second names reach the same levels and getters as the names the macros hide.
TEST_F(WindowsHeadersTest, LevelsAndGettersUnderTheirSecondNames)
{
    using namespace kclog;
    const struct {
        const TLevel* Level;
        const char* Name;
    } levels[] = {
        {Levels::Off, "OFF"},
        {Levels::Fatal, "FATAL"},
        {Levels::Error, "ERROR"},
        {Levels::Warn, "WARN"},
        {Levels::Info, "INFO"},
        {Levels::AdvInfo, "ADVINFO"},
        {Levels::Debug, "DEBUG"},
        {Levels::Trace, "TRACE"},
        {Levels::All, "ALL"},
    };
    for (const auto& c : levels) {
        ASSERT_NE(c.Level, nullptr) << c.Name;
        EXPECT_EQ(c.Level, toLevel(c.Name));
        EXPECT_EQ(c.Level->Name(), c.Name);
    }

    TLoggingEvent event(Levels::Error, "m", "ROOT", "", "", "prog", "HOST");
    EXPECT_EQ(event.GetMessageText(), "#### m");
    EXPECT_EQ(event.GetComputerNameText(), "HOST");
    TLogger logger("Windows", Levels::Info);
    EXPECT_FALSE(logger.GetComputerNameText().empty());
#ifdef _WIN32
    EXPECT_EQ(event.GetThreadId(), static_cast<std::int32_t>(::GetCurrentThreadId()));
#endif
}

} // namespace
