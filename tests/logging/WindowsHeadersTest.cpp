// The level names and the event getters compile and work after <windows.h>, whose macros
// ERROR, GetMessage and GetComputerName would otherwise replace them.
#ifdef _WIN32
#include <windows.h>
#endif

#include "LoggingTestSupport.h"
#include "logging/core/LogLevel.h"
#include "logging/core/TLoggingEventUnit.h"

using namespace kclog;

namespace {

class WindowsHeadersTest : public logtest::LoggingTest {};

TEST_F(WindowsHeadersTest, LevelNamesAndEventGettersAfterWindowsHeaders) {
  const TLevel* level = ERROR;
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Name(), "ERROR");
  TLoggingEvent event(ERROR, "m", "ROOT", "", "", "prog", "HOST");
  EXPECT_EQ(event.GetMessage(), "#### m");
  EXPECT_EQ(event.GetComputerName(), "HOST");
#ifdef _WIN32
  EXPECT_EQ(event.GetThreadId(), static_cast<std::int32_t>(::GetCurrentThreadId()));
#endif
}

}  // namespace
