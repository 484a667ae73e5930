// The Windows event log appender (Windows build only): the event type of each level, the
// reports themselves (under Wine they reach Wine's "eventlog" debug channel, which the
// test logging_eventlog_reaches_wine reads back), and the configuration that names it.
#ifdef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/config/AppenderStructure.h"
#include "logging/config/Instantiator.h"
#include "logging/output/EventLogAppender.h"

using namespace kclog;
using ::testing::HasSubstr;

namespace {

// Adds nothing to LoggingTest; it only groups these tests under one name.
class EventLog : public logtest::LoggingTest { };

// Only the level and the message vary. Logger, user, program and host are fixed.
TLoggingEvent Event(const TLevel* ALevel, std::string_view AMsg)
{
    return TLoggingEvent(ALevel, AMsg, "ROOT", "user", "", "prog", "HOST");
}

} // namespace

TEST_F(EventLog, EventTypeFollowsTheLevel)
{
    // Off, Fatal and Error map to the error type, Warn to the warning type, and every lower level
    // to the information type. A null level throws Exception.
    const std::pair<const TLevel*, WORD> cases[] = {{Levels::Off, EVENTLOG_ERROR_TYPE},
        {Levels::Fatal, EVENTLOG_ERROR_TYPE}, {Levels::Error, EVENTLOG_ERROR_TYPE},
        {Levels::Warn, EVENTLOG_WARNING_TYPE}, {Levels::Info, EVENTLOG_INFORMATION_TYPE},
        {Levels::AdvInfo, EVENTLOG_INFORMATION_TYPE}, {Levels::Debug, EVENTLOG_INFORMATION_TYPE},
        {Levels::Trace, EVENTLOG_INFORMATION_TYPE}, {Levels::All, EVENTLOG_INFORMATION_TYPE}};
    for (const auto& [level, type] : cases)
        EXPECT_EQ(TEventLogAppender::EventTypeOf(level), type) << level->Name();
    EXPECT_THROW(TEventLogAppender::EventTypeOf(nullptr), Exception);
}

// Each level is reported once; the texts are the ones logging_eventlog_reaches_wine looks
// for in Wine's debug output.
TEST_F(EventLog, ReportsEveryEventUnderItsSource)
{
    TEventLogAppender appender;
    // Before the setters, the source is the program name and the event id is DefaultEventId.
    EXPECT_EQ(appender.GetSource(), GetProgramName());
    EXPECT_EQ(appender.GetEventId(), TEventLogAppender::DefaultEventId);
    appender.SetSource("KeltoLogTest");
    appender.SetEventId(7);
    appender.DoAppend(Event(Levels::Error, "kc eventlog error probe"));
    appender.DoAppend(Event(Levels::Warn, "kc eventlog warn probe"));
    appender.DoAppend(Event(Levels::Info, "kc eventlog info probe"));
    appender.SetLayout(std::make_unique<logtest::TMessageLayout>());
    // With a layout set, the report text comes from TMessageLayout. The probe ends in non-ASCII
    // UTF-8 text.
    appender.DoAppend(Event(Levels::Info, std::string("kc eventlog layout probe ") + "Perch\xC3\xA9"));
    EXPECT_TRUE(appender.IsRegistered());
    // A failed count of 0 means that no report was refused.
    EXPECT_EQ(appender.GetFailedCount(), 0u);
    const TAppenderDestinationInfo info = appender.GetDestinationInfo();
    EXPECT_EQ(info.DestinationType, dtEventLog);
    EXPECT_EQ(info.Info, "KeltoLogTest");
    // Close unregisters the source, so the DoAppend after it is dropped and IsRegistered turns
    // false.
    appender.Close();
    appender.DoAppend(Event(Levels::Info, "closed"));
    EXPECT_FALSE(appender.IsRegistered());
}

TEST_F(EventLog, OptionsFromTheConfiguration)
{
    // The properties are set by name, and the appender takes its name "E" from the structure.
    TAppenderStructure structure("TEventLogAppender", "E");
    structure.SetProperty("Source", "Configured Source");
    structure.SetProperty("EventId", "1000");
    const std::unique_ptr<TAppender> made = TInstantiator::InstantiateAppender(structure, "", false, false);
    const auto* appender = dynamic_cast<const TEventLogAppender*>(made.get());
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(appender->GetSource(), "Configured Source");
    EXPECT_EQ(appender->GetEventId(), 1000u);
    EXPECT_EQ(appender->GetName(), "E");

    // -1 and 65536 lie outside what an event id accepts, and "one" is not a number. Each throws
    // EConvertError with the bad text in its message; reaching ADD_FAILURE means the value was
    // accepted.
    for (const char* bad : {"-1", "65536", "one"}) {
        TAppenderStructure wrong("TEventLogAppender", "E");
        wrong.SetProperty("EventId", bad);
        try {
            TInstantiator::InstantiateAppender(wrong, "", false, false);
            ADD_FAILURE() << bad << " was taken";
        } catch (const EConvertError& e) {
            EXPECT_THAT(e.what(), HasSubstr(bad));
        }
    }
}

#endif
