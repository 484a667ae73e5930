// The appender base: thresholds, the closed state, ownership and the error handler.
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/LogLog.h"
#include "logging/output/Appender.h"
#include "logging/output/SimpleLayout.h"

using namespace kclog;

namespace {

// An appender that records the messages that reach Append, and refuses them the way the
// library's writers do while closed or in stealth mode.
class TRecordingAppender : public TAppender {
public:
    // The class name becomes the appender's name, which GetName returns until SetName changes it.
    TRecordingAppender()
        : TAppender("TRecordingAppender")
    {
    }
    // FClosed is checked before FStealthMode, so a closed appender in stealth mode reports the
    // closed message. Only events that pass both checks are recorded, by level name.
    void Append(const TLoggingEvent& AEvent) override
    {
        if (FClosed)
            return ReportError(ClosedAppenderMessage);
        if (FStealthMode)
            return ReportError(StealthAppenderMessage);
        Written.push_back(AEvent.GetLevel()->Name());
    }
    // The fixed destination lets the CopyFrom test check that the destination type survives.
    TAppenderDestinationInfo GetDestinationInfo() override { return {dtFile, "rec.log"}; }
    // Close only sets FClosed. After it, DoAppend drops events before they reach Append.
    void Close() { FClosed = true; }
    std::vector<std::string> Written;
};

// An error handler that keeps what it is told.
class TKeepingErrorHandler : public TErrorHandler {
public:
    // Keeps a reference to the caller's vector, which must therefore outlive this handler and the
    // appender that owns it.
    explicit TKeepingErrorHandler(std::vector<std::string>& AReports)
        : FReports(AReports)
    {
    }
    void Error(std::string_view AMsg) override { FReports.emplace_back(AMsg); }
    // The exception is ignored. Only the message is kept.
    void Error(std::string_view AMsg, const std::exception*) override { FReports.emplace_back(AMsg); }
    void SetAppender(std::string_view) override { }

private:
    std::vector<std::string>& FReports;
};

class AppenderTest : public logtest::LoggingTest {
protected:
    // Finalizing TLogLog after each test keeps the diagnostics file opened by one test from
    // catching another test's lines.
    void TearDown() override { TLogLog::finalize(); }
    // Delivers one event of every level, from ALL up to OFF.
    static void DeliverEveryLevel(TAppender& AAppender)
    {
        // Levels are sent in ascending order, so the recorded names are expected in the same
        // order.
        for (const TLevel* level : {ALL, TRACE, DEBUG, ADVINFO, INFO, WARN, ERROR, FATAL, OFF})
            AAppender.DoAppend(TLoggingEvent(level, "m", "ROOT", "", "", "p", "h"));
    }
};

TEST_F(AppenderTest, ThresholdFiltersByLevel)
{
    // nullptr means no threshold, and then all nine levels pass, ALL and OFF included. With a
    // threshold only levels at or above it pass: DEBUG keeps seven of the nine levels and OFF
    // keeps only itself.
    const std::vector<std::pair<const TLevel*, std::vector<std::string>>> cases = {
        {nullptr, {"ALL", "TRACE", "DEBUG", "ADVINFO", "INFO", "WARN", "ERROR", "FATAL", "OFF"}},
        {DEBUG, {"DEBUG", "ADVINFO", "INFO", "WARN", "ERROR", "FATAL", "OFF"}},
        {ERROR, {"ERROR", "FATAL", "OFF"}},
        {OFF, {"OFF"}},
    };
    for (const auto& [threshold, written] : cases) {
        TRecordingAppender appender;
        if (threshold)
            appender.SetThreshold(threshold);
        EXPECT_EQ(appender.GetThreshold(), threshold);
        DeliverEveryLevel(appender);
        EXPECT_EQ(appender.Written, written) << (threshold ? threshold->Name() : "no threshold");
    }
}

TEST_F(AppenderTest, AClosedAppenderDropsEventsWithoutAReport)
{
    std::vector<std::string> reports;
    TRecordingAppender appender;
    appender.SetErrorHandler(std::make_unique<TKeepingErrorHandler>(reports));
    appender.Close();
    // DoAppend drops an event of a closed appender without calling Append, so the handler hears
    // nothing.
    appender.DoAppend(TLoggingEvent(FATAL, "m", "ROOT", "", "", "p", "h"));
    EXPECT_TRUE(appender.Written.empty());
    EXPECT_TRUE(reports.empty());

    // A direct Append on the closed appender is refused with a report.
    appender.Append(TLoggingEvent(FATAL, "m", "ROOT", "", "", "p", "h"));
    EXPECT_EQ(reports, (std::vector<std::string>{"This appender is closed and cannot be written to."}));
}

TEST_F(AppenderTest, RefusalsGoToTheErrorHandlerOnlyWhenOneIsSet)
{
    TRecordingAppender silent;
    silent.SetStealthMode(true);
    // Without an error handler a refusal neither throws nor records anything.
    EXPECT_NO_THROW(silent.DoAppend(TLoggingEvent(INFO, "m", "ROOT", "", "", "p", "h")));
    EXPECT_TRUE(silent.Written.empty());

    std::vector<std::string> reports;
    TRecordingAppender reported;
    reported.SetStealthMode(true);
    reported.SetErrorHandler(std::make_unique<TKeepingErrorHandler>(reports));
    // Stealth mode does not close the appender, so DoAppend reaches Append, and the refusal
    // reaches the handler.
    reported.DoAppend(TLoggingEvent(INFO, "m", "ROOT", "", "", "p", "h"));
    EXPECT_EQ(reports, (std::vector<std::string>{"This appender is in stealth mode and cannot be written to."}));
}

TEST_F(AppenderTest, NamedAfterItsClassAndCopyFromKeepsIdentity)
{
    TRecordingAppender source;
    EXPECT_EQ(source.GetName(), "TRecordingAppender");
    EXPECT_FALSE(source.IsClosed());
    EXPECT_FALSE(source.RequiresLayout());
    source.SetStealthMode(true);

    TRecordingAppender target;
    target.SetName("F");
    target.SetThreshold(WARN);
    target.SetLayout(std::make_unique<TSimpleLayout>());
    TLayout* layout = target.GetLayout();
    // CopyFrom takes the stealth mode from the source but keeps the target's name, its layout
    // object (the same pointer) and its threshold.
    target.CopyFrom(source);
    EXPECT_EQ(target.GetName(), "F");
    EXPECT_EQ(target.GetLayout(), layout);
    EXPECT_EQ(target.GetThreshold(), WARN);
    EXPECT_TRUE(target.GetStealthMode());
    EXPECT_EQ(target.GetDestinationInfo().DestinationType, dtFile);
}

TEST_F(AppenderTest, LifecycleIsWrittenToTheDiagnostics)
{
    logtest::TempDir dir;
    const std::string file = dir.File("diag.log");
    TLogLog::initialize(file);
    // Quiet mode is turned off so the DEBUG lines of the appender's lifecycle reach the file.
    TLogLog::SetQuietMode(false);
    {
        // The block ends before finalize, so the destructor's Destroy line is logged while
        // diagnostics are still on. Each setter logs a line; the handler's line uses its full type
        // name, anonymous namespace included.
        TRecordingAppender appender;
        appender.SetName("A1");
        appender.SetThreshold(INFO);
        appender.SetLayout(std::make_unique<TSimpleLayout>());
        std::vector<std::string> reports;
        appender.SetErrorHandler(std::make_unique<TKeepingErrorHandler>(reports));
    }
    TLogLog::finalize();
    EXPECT_EQ(logtest::ReadFile(file),
        "DEBUG: TAppender#Create\r\n"
        "DEBUG: TAppender#SetName: A1\r\n"
        "DEBUG: TAppender#SetThreshold: INFO\r\n"
        "DEBUG: TAppender#SetLayout: TSimpleLayout\r\n"
        "DEBUG: TAppender#SetErrorHandler: (anonymous namespace)::TKeepingErrorHandler\r\n"
        "DEBUG: TAppender#Destroy: Appender destroyed - name=A1\r\n");
}

} // namespace
