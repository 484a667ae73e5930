// Appender instantiation: which appenders are wrapped for shared output, the per-thread
// file names, the shared-appender registry and the layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/config/Instantiator.h"
#include "logging/api/PropertyConfigurator.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LoggerDispenser.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/output/ClientThreadAppender.h"
#include "logging/database/DBAppender.h"
#include "logging/output/FileAppender.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/PatternLayout.h"
#include "logging/output/RollingFileAppender.h"
#include "logging/output/SharedThreadAppender.h"

using namespace kclog;

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixture for the instantiator tests: each test starts with an initialized instantiator and its
// own temporary directory, and teardown undoes the process-wide state the tests change so that it
// cannot reach the next test.
class Instantiator : public logtest::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // Initialized before any test body calls InstantiateAppender, so every HasSharedAppender
        // check starts from the registry this test builds.
        TInstantiator::Initialize();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so whatever the instantiator still
        // holds is released while FDir and its log files still exist.
        TInstantiator::FreeAll();
        // The file-per-thread test forces the work directory into FDir. Resetting it here rather
        // than in that test also covers the case where one of its assertions ends the test early.
        TLogLibraryFunctions::SetForcedWorkDirectory("");
    }
    // Builds a structure of the given type and name and sets the options in list order, so a later
    // pair for the same option is applied after an earlier one.
    TAppenderStructure Structure(std::string_view AType, std::string_view AName,
        std::initializer_list<std::pair<const char*, std::string>> AOptions)
    {
        TAppenderStructure s(AType, AName);
        for (const auto& [option, value] : AOptions)
            s.SetProperty(option, value);
        return s;
    }

    logtest::TempDir FDir;
};

TEST_F(Instantiator, WrappingFollowsSharingAsynchronyAndThreads)
{
    struct Case {
        const char* type;
        const char* option; // set to "true" when not empty, or "name=value"
        bool multithreaded;
        bool wrapped;
    };
    // A plain file appender is wrapped only for a multithreaded logger, and AFilePerThread stops
    // that. SharedOutputLogging or AsynchronousLogging wraps it even for a single thread. The
    // database appender is wrapped for a multithreaded logger unless SharedOutputLogging=false is
    // given.
    const Case cases[] = {
        {"TFileAppender", "", false, false},
        {"TFileAppender", "", true, true},
        {"TFileAppender", "AFilePerThread", true, false},
        {"TRollingFileAppender", "SharedOutputLogging", false, true},
        {"TFileAppender", "AsynchronousLogging", false, true},
        // A model's per-thread loggers share its database appender unless told not to.
        {"TDBAppender", "", true, true},
        {"TDBAppender", "", false, false},
        {"TDBAppender", "SharedOutputLogging=false", true, false},
        {"TDBAppender", "AsynchronousLogging", false, true},
    };
    // The numbering gives each case its own appender name (A0, A1, …) and log file. The shared
    // server names derived from it, such as "A1_SharedServerThread", therefore never repeat across
    // cases.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "A" + std::to_string(n++);
        TAppenderStructure s = Structure(c.type, name, {{"File", FDir.File(name + ".log")}});
        const std::string option = c.option;
        // "SharedOutputLogging=false" is split at its first '=' into option and value. A bare
        // option such as "AsynchronousLogging" is set to "TRUE", and the empty option sets
        // nothing.
        if (const auto equals = option.find('='); equals != std::string::npos)
            s.SetProperty(option.substr(0, equals), option.substr(equals + 1));
        else if (!option.empty())
            s.SetProperty(option, "TRUE");
        // The arguments after the structure are the logger name, whether the logger is
        // multithreaded, and a last flag that stays false here; the file-per-thread test passes
        // true.
        std::unique_ptr<TAppender> appender = TInstantiator::InstantiateAppender(s, "MAIN", c.multithreaded, false);
        ASSERT_NE(appender, nullptr) << c.type << " " << c.option;
        auto* client = dynamic_cast<TClientThreadAppender*>(appender.get());
        EXPECT_EQ(client != nullptr, c.wrapped) << c.type << " " << c.option << " mt=" << c.multithreaded;
        if (client) {
            // A wrapper takes the configured name plus "_ClientThread", and its server side is
            // registered under the name plus "_SharedServerThread". Case 1, for example, gives
            // "A1_ClientThread" and "A1_SharedServerThread".
            EXPECT_EQ(appender->GetName(), name + "_ClientThread");
            EXPECT_TRUE(TInstantiator::HasSharedAppender(name + "_SharedServerThread"));
            // Only the AsynchronousLogging cases expect an asynchronous server. The other wrapped
            // cases, which are multithreaded or shared, expect a synchronous one.
            EXPECT_EQ(client->GetServerThreadAppender()->GetAsynchronousLogging(),
                std::string(c.option) == "AsynchronousLogging");
        } else {
            EXPECT_EQ(appender->GetName(), name);
        }
    }
}

TEST_F(Instantiator, LoggersNamingOneSharedAppenderShareIt)
{
    TAppenderStructure s =
        Structure("TFileAppender", "F", {{"File", FDir.File("shared.log")}, {"Layout.Type", "TSimpleLayout"}});
    // Both calls pass the same structure named "F". The test expects two distinct clients that
    // lead to one server appender.
    auto first = TInstantiator::InstantiateAppender(s, "", true, false);
    auto second = TInstantiator::InstantiateAppender(s, "", true, false);
    auto* a = dynamic_cast<TClientThreadAppender*>(first.get());
    auto* b = dynamic_cast<TClientThreadAppender*>(second.get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetServerThreadAppender(), b->GetServerThreadAppender());
    // Destroying the first client must not end the shared server, because the second client still
    // writes through it.
    first.reset();
    b->DoAppend(logtest::InfoEvent("after the first client went"));
    EXPECT_THAT(logtest::ReadFile(FDir.File("shared.log")), HasSubstr("after the first client went\r\n"));
    // The destination is read through the client, and the test expects it to name the shared file
    // that the server writes.
    TAppenderDestinationInfo info = b->GetDestinationInfo();
    EXPECT_EQ(info.DestinationType, dtFile);
    EXPECT_EQ(info.Info, FDir.File("shared.log"));
}

TEST_F(Instantiator, FilePerThreadNamesUserTimeAndThread)
{
    // In the AppDir pass, GetCurrentWorkDirectory is expected to return this forced directory.
    TLogLibraryFunctions::SetForcedWorkDirectory(FDir.File("work"));
    // The first pass keeps the per-thread file in the configured file's directory. The second sets
    // AppDir, which puts it in the work directory instead.
    for (bool appDir : {false, true}) {
        TAppenderStructure s =
            Structure("TFileAppender", "F", {{"File", FDir.File("logs/app.log")}, {"AFilePerThread", "true"}});
        if (appDir)
            s.SetProperty("AppDir", "true");
        std::string name;
        std::int32_t thread = 0;
        // The stamps bracket the instantiation in the same fixed-width digit format that the file
        // name uses. Plain string comparison at 224–225 therefore orders them like numbers.
        const std::string before = FormatDateTime("yyyymmdd'T'hhnnsszzz", TDateTime::Now());
        // The appender is built on a thread of its own, so the id in the file name must be that
        // thread's id rather than the test thread's.
        std::thread([&] {
            thread = GetThreadIdentifier();
            // With AFilePerThread the result is expected to be a bare TFileAppender. If it were
            // wrapped, the reference dynamic_cast below would throw std::bad_cast.
            auto appender = TInstantiator::InstantiateAppender(s, "MAIN", true, true);
            name = dynamic_cast<TFileAppender&>(*appender).GetFilename();
        }).join();
        const std::string after = FormatDateTime("yyyymmdd'T'hhnnsszzz", TDateTime::Now());

        const std::string dir =
            appDir ? TLogLibraryFunctions::GetCurrentWorkDirectory() : ExtractFilePath(FDir.File("logs/app.log"));
        EXPECT_EQ(ExtractFilePath(name), dir);
        std::smatch m;
        std::string file = ExtractFileName(name);
        // The expected name is the base name, the logger name, an 8+9 digit stamp with a 'T'
        // between the two groups, "_THREAD" plus the thread id, and the original extension.
        ASSERT_TRUE(std::regex_match(file, m, std::regex("app_MAIN_([0-9]{8}T[0-9]{9})_THREAD([0-9]+)\\.log"))) << file;
        EXPECT_LE(before, m[1].str());
        EXPECT_GE(after, m[1].str());
        EXPECT_EQ(m[2].str(), std::to_string(thread));
    }
}

TEST_F(Instantiator, RollingOptionsAndUnknownTypes)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    // The type is spelled with different capitals from the class, so type names must match
    // ignoring case. The size "1K" is expected to read as 1024.
    auto rolling = TInstantiator::InstantiateAppender(
        Structure("TROLLINGFileAppender", "R",
            {{"MaxBackupIndex", "3"}, {"MaxFileSize", "1K"}, {"File", FDir.File("r.log")}}),
        "", false, false);
    auto& r = dynamic_cast<TRollingFileAppender&>(*rolling);
    EXPECT_EQ(r.GetMaxBackupIndex(), 3);
    EXPECT_EQ(r.GetMaxFileSize(), 1024);
    // A backup count is an integer from 0 to 2^31-1; anything else is a conversion error,
    // which leaves the appender out (never a count cut to 32 bits).
    for (const char* bad : {"x", "-1", "2147483648", "4294967297", "99999999999999999999"})
        EXPECT_THROW(TInstantiator::InstantiateAppender(
                         Structure("TRollingFileAppender", "R", {{"MaxBackupIndex", bad}}), "", false, false),
            EConvertError)
            << bad;
    // Both ends of the accepted range, 0 and 2^31-1, must come back unchanged.
    for (const auto& [good, count] : {std::pair{"0", 0}, std::pair{"2147483647", 2147483647}}) {
        auto appender = TInstantiator::InstantiateAppender(
            Structure("TRollingFileAppender", "R", {{"MaxBackupIndex", good}}), "", false, false);
        EXPECT_EQ(dynamic_cast<TRollingFileAppender&>(*appender).GetMaxBackupIndex(), count) << good;
    }

    // An unknown type gives nullptr rather than an exception. The multithreaded call on the next
    // line must also leave no shared server registered for it.
    EXPECT_EQ(TInstantiator::InstantiateAppender(Structure("TSocketAppender", "S", {}), "", false, false), nullptr);
    EXPECT_EQ(TInstantiator::InstantiateAppender(Structure("MyFileAppender", "M", {}), "", true, false), nullptr);
    EXPECT_FALSE(TInstantiator::HasSharedAppender("M_SharedServerThread"));
    EXPECT_THAT(diagnostics.Lines(), Contains("### ERROR: Unknown 'TSocketAppender'"));
}

TEST_F(Instantiator, DatabaseAppenderOptions)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    // The ClearLogWhen value and the inserter type are both written in other capitals than their
    // names, and both are accepted.
    auto db = TInstantiator::InstantiateAppender(
        Structure("TDBAppender", "D",
            {{"ClearLogWhen", "CLONREQUEST"}, {"LogInserter.Type", "tadologinserter"},
                {"LogInserter.ADO.ConnectionString", "Provider=SQLite;Data Source=" + FDir.File("log.db")}}),
        "", false, false);
    auto& d = dynamic_cast<TDbAppender&>(*db);
    EXPECT_EQ(d.GetClearLogWhen(), clOnRequest);
    ASSERT_NE(dynamic_cast<TADOLogInserter*>(d.GetDbLogInserter()), nullptr);
    EXPECT_EQ(d.GetLayout(), nullptr) << "the database appender needs no layout";

    // An unrecognized ClearLogWhen value falls back to clNever with a warning. A missing inserter
    // still gives an appender, with no inserter and an error line.
    auto bare = TInstantiator::InstantiateAppender(
        Structure("TDBAppender", "N", {{"ClearLogWhen", "sometimes"}}), "", false, false);
    EXPECT_EQ(dynamic_cast<TDbAppender&>(*bare).GetClearLogWhen(), clNever);
    EXPECT_EQ(dynamic_cast<TDbAppender&>(*bare).GetDbLogInserter(), nullptr);
    auto lines = diagnostics.Lines();
    EXPECT_THAT(lines, Contains("# WARN: Invalid value sometimes for ClearLogWhen, using default"));
    EXPECT_THAT(lines, Contains("### ERROR: LogInserter not assigned to TDBAppender."));
}

TEST_F(Instantiator, LayoutsByName)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    struct Case {
        const char* type;
        const char* expectedClass; // "" for none
    };
    // Layout types match ignoring case. An empty type yields TSimpleLayout, and an unknown type
    // yields no layout.
    for (const Case& c : {Case{"tpatternlayout", "TPatternLayout"}, Case{"THTMLLayout", "THTMLLayout"},
             Case{"TXMLLayout", "TXMLLayout"}, Case{"tcsvlayout", "TCSVLayout"}, Case{"TSimpleLayout", "TSimpleLayout"},
             Case{"", "TSimpleLayout"}, Case{"TFancyLayout", ""}}) {
        auto layout = TInstantiator::InstantiateLayout(Structure("TFileAppender", "F", {{"Layout.Type", c.type}}));
        // A null layout is compared as an empty class name, which the TFancyLayout case expects.
        EXPECT_EQ(layout ? layout->ClassName() : std::string(), c.expectedClass) << c.type;
    }
    auto html = TInstantiator::InstantiateLayout(Structure("TFileAppender", "F", {{"Layout.Type", "THTMLLayout"}}));
    EXPECT_EQ(dynamic_cast<THTMLLayout&>(*html).GetTitle(), "");
    auto titled = TInstantiator::InstantiateLayout(
        Structure("TFileAppender", "F", {{"Layout.Type", "THTMLLayout"}, {"Layout.Title", "Run"}}));
    EXPECT_EQ(dynamic_cast<THTMLLayout&>(*titled).GetTitle(), "Run");
    auto pattern = TInstantiator::InstantiateLayout(
        Structure("TFileAppender", "F", {{"Layout.Type", "TPatternLayout"}, {"Layout.Pattern", "%p: %m"}}));
    EXPECT_EQ(dynamic_cast<TPatternLayout&>(*pattern).GetPattern(), "%p: %m");

    // An appender whose layout type is unknown is still built. Its layout is expected to be null,
    // and the warning below is logged.
    auto unlaid = TInstantiator::InstantiateAppender(
        Structure("TFileAppender", "F", {{"Layout.Type", "TFancyLayout"}, {"File", FDir.File("f.log")}}), "", false,
        false);
    EXPECT_EQ(unlaid->GetLayout(), nullptr);
    EXPECT_THAT(
        diagnostics.Lines(), Contains("# WARN: Layout not found in configuration file, using default TSimpleLayout"));
}

// A kind that a part of the library registers beside the core, as the database part does:
// an appender that keeps its one option as its destination.
class TTestKindAppender : public TAppender {
public:
    explicit TTestKindAppender(std::string AColour)
        : TAppender("TTestKindAppender")
        , FColour(std::move(AColour))
    {
    }
    void Append(const TLoggingEvent&) override { }
    // Hands its one option back as the destination's Info, which is how the test reads the
    // configured colour at 370.
    TAppenderDestinationInfo GetDestinationInfo() override { return {dtError, FColour}; }
    // Like the database appender, this kind is complete without a layout.
    bool RequiresLayout() const override { return false; }

private:
    std::string FColour;
};

// Copies "<prefix>.Colour" from the properties into the structure. A missing or empty colour logs
// an error and returns false, and the configurator then leaves that appender out, as the test's
// second error line shows.
bool ReadTestKindOptions(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure)
{
    const std::string colour = AProps.GetProperty(APrefix + ".Colour");
    if (colour.empty()) {
        TLogLog::Error("TTestKindAppender without a colour");
        return false;
    }
    AStructure.SetProperty("Colour", colour);
    return true;
}
// Builds the appender from the Colour option that ReadTestKindOptions stored in the structure.
std::unique_ptr<TAppender> CreateTestKind(const TAppenderStructure& AStructure, bool)
{
    return std::make_unique<TTestKindAppender>(AStructure.GetProperty("Colour"));
}
// A constexpr object with static storage has a fixed address, so FindAppenderKind's result can be
// compared with &kTestKind.
constexpr TAppenderKind kTestKind{"TTestKindAppender", ReadTestKindOptions, CreateTestKind};

// The configuration reads a registered kind's options through it and the instantiator
// builds it (wrapped only when asked); a kind whose options cannot be used is left out. A
// name is registered once, ignoring case.
TEST_F(Instantiator, KindsRegisteredBesideTheCore)
{
    // Registering only once per program keeps the test passing when it is repeated in one process.
    // A second registration of the same name returns false, as 353 shows.
    static const bool registered = TInstantiator::RegisterAppenderKind(kTestKind); // once per program
    ASSERT_TRUE(registered);
    // This differs from kTestKind only in capitals, so it must be refused, since names ignore
    // case. The next one reuses a name that the database part already registered.
    constexpr TAppenderKind sameName{"ttestkindappender", nullptr, CreateTestKind};
    constexpr TAppenderKind database{"TDBAppender", nullptr, CreateTestKind};
    EXPECT_FALSE(TInstantiator::RegisterAppenderKind(sameName));
    EXPECT_FALSE(TInstantiator::RegisterAppenderKind(database)) << "the database part registered it";
    EXPECT_EQ(TInstantiator::FindAppenderKind("TTESTKINDAPPENDER"), &kTestKind);

    logtest::DiagnosticsCapture diagnostics(FDir);
    TLoggerDispenser::Initialize();
    TProperties props;
    // K has a colour and N has none. N's options fail, so the root logger should end up with K
    // alone.
    std::istringstream text("LogLibrary.defaultLogger=INFO, K, N\n"
                            "LogLibrary.appender.K=TTestKindAppender\n"
                            "LogLibrary.appender.K.Colour=blue\n"
                            "LogLibrary.appender.N=TTestKindAppender\n");
    props.Load(text);
    TPropertyConfigurator::DoConfigure(props, "");
    TLogger& root = *TLoggerDispenser::GetNamedLogger("");
    root.SetOperational(true, false);
    ASSERT_EQ(root.AppenderCount(), 1);
    EXPECT_EQ(root.GetAppenderAt(0)->GetName(), "K");
    EXPECT_EQ(root.GetAppenderAt(0)->GetDestinationInfo().Info, "blue");
    // The loggers are freed before the diagnostics are read.
    TLoggerDispenser::FreeAll();
    EXPECT_THAT(diagnostics.LinesWith("### ERROR: "),
        ElementsAre("### ERROR: TTestKindAppender without a colour",
            "### ERROR: Could not instantiate appender structure named \"N\"."));

    // A registered kind is wrapped like a core kind: AsynchronousLogging makes it a client thread
    // appender even for a single-threaded logger.
    auto async = TInstantiator::InstantiateAppender(
        Structure("TTestKindAppender", "A", {{"AsynchronousLogging", "true"}, {"Colour", "red"}}), "", false, false);
    EXPECT_NE(dynamic_cast<TClientThreadAppender*>(async.get()), nullptr);
}

} // namespace
