// The syslog appender: the RFC 5424 message it builds (priority, timestamp, header fields,
// structured data from the thread context), the configuration that names it, and what it
// sends over UDP and TCP to a socket of the test's own, including a TCP server that went
// away, which must never hold a logging call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "tests/logging/output/SyslogTestSupport.h"
#include "logging/api/LogLibrary.h"
#include "logging/config/AppenderStructure.h"
#include "logging/config/Instantiator.h"
#include "logging/event/ThreadContext.h"
#include "logging/output/SyslogAppender.h"

using namespace kclog;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

namespace {

class Syslog : public logtest::LoggingTest { };

TLoggingEvent Event(const TLevel* ALevel, std::string_view AMsg, std::string_view AType = "")
{
    return TLoggingEvent(ALevel, AMsg, "ROOT", "user", AType, "prog", "HOST");
}

std::unique_ptr<TSyslogAppender> Udp(std::uint16_t APort)
{
    auto appender = std::make_unique<TSyslogAppender>();
    appender->SetHost("127.0.0.1");
    appender->SetPort(APort);
    appender->SetAppName("kc-test");
    appender->SetHostname("testhost");
    return appender;
}

// Splits octet-counted frames ("LEN SP MSG"); a frame that does not parse ends the list.
std::vector<std::string> Frames(std::string_view AStream)
{
    std::vector<std::string> frames;
    while (!AStream.empty()) {
        const std::size_t space = AStream.find(' ');
        if (space == std::string_view::npos)
            break;
        const std::size_t length = std::stoul(std::string(AStream.substr(0, space)));
        if (AStream.size() < space + 1 + length)
            break;
        frames.emplace_back(AStream.substr(space + 1, length));
        AStream.remove_prefix(space + 1 + length);
    }
    return frames;
}

} // namespace

// PRI is facility * 8 + the severity of the level, for every level of the library.
TEST_F(Syslog, PriorityFollowsFacilityAndLevel)
{
    struct Case {
        const TLevel* Level;
        int Severity;
    };
    const Case levels[] = {{Levels::Off, 2}, {Levels::Fatal, 2}, {Levels::Error, 3}, {Levels::Warn, 4},
        {Levels::Info, 6}, {Levels::AdvInfo, 6}, {Levels::Debug, 7}, {Levels::Trace, 7}, {Levels::All, 7}};
    const std::pair<const char*, int> facilities[] = {
        {"kern", 0}, {"user", 1}, {"DAEMON", 3}, {"authpriv", 10}, {"local0", 16}, {"Local7", 23}};
    TSyslogAppender appender;
    for (const auto& [name, code] : facilities) {
        EXPECT_EQ(TSyslogAppender::FacilityOf(name), code) << name;
        appender.SetFacility(TSyslogAppender::FacilityOf(name));
        for (const Case& c : levels) {
            EXPECT_EQ(TSyslogAppender::SeverityOf(c.Level), c.Severity) << c.Level->Name();
            const std::string expected = "<" + std::to_string(code * 8 + c.Severity) + ">1 ";
            EXPECT_EQ(appender.BuildMessage(Event(c.Level, "m")).substr(0, expected.size()), expected)
                << name << " " << c.Level->Name();
        }
    }
    // The example every syslog reader knows: INFO on local0.
    appender.SetFacility(16);
    EXPECT_THAT(appender.BuildMessage(Event(Levels::Info, "m")), ::testing::StartsWith("<134>1 "));

    for (const char* bad : {"", "local8", "usr", "user ", "16"})
        EXPECT_THROW(TSyslogAppender::FacilityOf(bad), EConvertError) << bad;
    EXPECT_THROW(appender.SetFacility(24), EConvertError);
    EXPECT_THROW(appender.SetFacility(-1), EConvertError);
    EXPECT_THROW(TSyslogAppender::SeverityOf(nullptr), Exception);
}

// The whole message: timestamp with milliseconds and offset, host, app name, process id,
// the message type as MSGID, the thread context as structured data (escaped), the text.
TEST_F(Syslog, MessageCarriesHeaderContextAndText)
{
    TSyslogAppender appender;
    appender.SetFacility(16);
    appender.SetHostname("build box");
    appender.SetAppName("kc-test");

    const TLoggingEvent plain = Event(Levels::Info, "hello world");
    std::string stamp;
    AppendIso8601(stamp, plain.GetStartTime());
    const std::string line = appender.BuildMessage(plain);
    EXPECT_TRUE(std::regex_match(line,
        std::regex(
            R"(<134>1 \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) build_box kc-test \d+ - - hello world)")))
        << line;
    EXPECT_THAT(line, HasSubstr(" " + stamp + " "));

    std::string context;
    {
        const TContextGuard request = TThreadContext::Push("request", "42");
        const TContextGuard odd = TThreadContext::Push("who=a b", "say \"hi\" \\ [x] ✓");
        context = appender.BuildMessage(Event(Levels::Error, "fail", "JOB"));
    }
    EXPECT_THAT(
        context, ::testing::EndsWith(R"( JOB [ctx@32473 request="42" who_a_b="say \"hi\" \\ [x\] ✓"] #### fail)"));

    // A layout's text stands for the message; an empty one leaves the message out.
    appender.SetLayout(std::make_unique<logtest::TMessageLayout>());
    EXPECT_THAT(appender.BuildMessage(Event(Levels::Info, "from layout")), ::testing::EndsWith(" - - from layout"));
    EXPECT_THAT(appender.BuildMessage(Event(Levels::Info, "")), ::testing::EndsWith(" - -"));
}

TEST_F(Syslog, ValuesAreEscapedAndCutsKeepUtf8Whole)
{
    const std::pair<std::string, std::string> escapes[] = {
        {"", ""},
        {"plain", "plain"},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\b)", R"(a\\b)"},
        {"a]b", R"(a\]b)"},
        {"[ok] \"x\\\"", R"([ok\] \"x\\\")"},
        {"Perché ✓", "Perché ✓"},
    };
    for (const auto& [value, escaped] : escapes)
        EXPECT_EQ(TSyslogAppender::EscapeParamValue(value), escaped) << value;

    const std::string text = "ab✓é"; // a b, then 3 bytes, then 2 bytes
    const std::pair<std::size_t, std::string> cuts[] = {
        {0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab✓"}, {6, "ab✓"}, {7, "ab✓é"}, {100, "ab✓é"}};
    for (const auto& [bytes, cut] : cuts)
        EXPECT_EQ(TSyslogAppender::CutUtf8(text, bytes), cut) << bytes;
}

TEST_F(Syslog, ProtocolsAndOptionsThatCannotBeUsedRaise)
{
    EXPECT_EQ(TSyslogAppender::ProtocolOf("UDP"), TSyslogProtocol::Udp);
    EXPECT_EQ(TSyslogAppender::ProtocolOf("tcp"), TSyslogProtocol::Tcp);
#ifdef _WIN32
    EXPECT_THROW(TSyslogAppender::ProtocolOf("unix"), EConvertError);
    TSyslogAppender appender;
    EXPECT_THROW(appender.SetProtocol(TSyslogProtocol::Unix), EConvertError);
#else
    EXPECT_EQ(TSyslogAppender::ProtocolOf("unix"), TSyslogProtocol::Unix);
#endif
    for (const char* bad : {"", "http", "udp6"})
        EXPECT_THROW(TSyslogAppender::ProtocolOf(bad), EConvertError) << bad;

    // From the configuration: each bad value is refused with the reason.
    const std::pair<const char*, const char*> options[] = {
        {"Protocol", "smtp"},
        {"Facility", "local9"},
        {"Port", "0"},
        {"Port", "65536"},
        {"Port", "x"},
        {"MaxMessageSize", "100"},
        {"ConnectTimeout", "-5"},
#ifdef _WIN32
        {"Protocol", "unix"},
#endif
    };
    for (const auto& [option, value] : options) {
        TAppenderStructure structure("TSyslogAppender", "S");
        structure.SetProperty(option, value);
        try {
            TInstantiator::InstantiateAppender(structure, "", false, false);
            ADD_FAILURE() << option << "=" << value << " was taken";
        } catch (const EConvertError& e) {
            EXPECT_THAT(e.what(), HasSubstr(value)) << option;
        }
    }
}

// UDP: one datagram per event, in order, as formatted; a long one is cut to the size set,
// between two characters.
TEST_F(Syslog, UdpSendsOneDatagramPerEvent)
{
    logtest::TLocalSocket server(false);
    auto appender = Udp(server.Port());
    appender->SetFacility(16);
    appender->SetMaxMessageSize(1024);
    std::vector<std::string> sent;
    for (const char* text : {"first", "second \"quoted\" [bracket]", "Perché ✓"}) {
        const TLoggingEvent event = Event(Levels::Warn, text);
        sent.push_back(appender->BuildMessage(event));
        appender->DoAppend(event);
    }
    for (const std::string& expected : sent)
        EXPECT_EQ(server.Receive().value_or("(nothing)"), expected);

    std::string longText;
    for (int i = 0; i < 600; ++i)
        longText += "é";
    const TLoggingEvent big = Event(Levels::Info, longText);
    const std::string whole = appender->BuildMessage(big);
    appender->DoAppend(big);
    const std::string got = server.Receive().value_or("");
    EXPECT_LE(got.size(), 1024u);
    EXPECT_GE(got.size(), 1023u);
    EXPECT_TRUE(IsValidUtf8(got));
    EXPECT_EQ(whole.substr(0, got.size()), got);
    EXPECT_EQ(appender->GetFailedCount(), 0u);
    EXPECT_EQ(appender->GetDestinationInfo().Info, "udp://127.0.0.1:" + std::to_string(server.Port()));
}

// TCP: octet-counted frames, in order. When the server goes away, the first failure is
// reported once, and no call after it is held longer than 50 ms.
TEST_F(Syslog, TcpFramesAndAServerThatGoesAwayNeverHoldsTheCaller)
{
    logtest::TempDir dir;
    logtest::DiagnosticsCapture diagnostics(dir);
    logtest::TLocalSocket server(true);
    auto appender = Udp(server.Port());
    appender->SetName("S");
    appender->SetProtocol(TSyslogProtocol::Tcp);
    appender->SetReconnectBackoff(20ms, 200ms);
    std::vector<std::string> sent;
    for (const char* text : {"one", "two 2", "three ✓"}) {
        const TLoggingEvent event = Event(Levels::Info, text);
        sent.push_back(appender->BuildMessage(event));
        appender->DoAppend(event);
    }
    EXPECT_TRUE(appender->IsConnected());
    std::string stream;
    for (const auto start = Clock::now(); Frames(stream).size() < sent.size() && Clock::now() - start < 5s;)
        stream += server.Receive(500ms).value_or("");
    EXPECT_EQ(Frames(stream), sent);

    server.Close();
    Clock::duration worst{};
    const int calls = 200;
    for (int i = 0; i < calls; ++i) {
        // The call that meets the failure (and reports it) is not measured: the ones after it are.
        const bool afterFailure = appender->GetFailedCount() > 0;
        const auto start = Clock::now();
        appender->DoAppend(Event(Levels::Info, "while away " + std::to_string(i)));
        if (afterFailure)
            worst = std::max(worst, Clock::now() - start);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(worst, 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    EXPECT_FALSE(appender->IsConnected());
    // The first message after the close may still have gone into the socket.
    EXPECT_GE(appender->GetFailedCount(), static_cast<std::uint64_t>(calls - 1));
    const auto errors = diagnostics.LinesWith("### ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("S (TSyslogAppender)"));
}

// A port where nobody listens: every call, the first included, comes back at once.
TEST_F(Syslog, TcpToAPortWithoutServerDropsAndCounts)
{
    std::uint16_t port;
    {
        logtest::TLocalSocket gone(true);
        port = gone.Port();
    }
    auto appender = Udp(port);
    appender->SetProtocol(TSyslogProtocol::Tcp);
    Clock::duration worst{};
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        appender->DoAppend(Event(Levels::Error, "nobody"));
        if (i > 0)
            worst = std::max(worst, Clock::now() - start);
    }
    EXPECT_LT(worst, 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    EXPECT_EQ(appender->GetFailedCount(), 50u);
}

// Named by a configuration file: the options reach the appender, and the logging calls
// reach the server.
class SyslogConfiguration : public logtest::LibraryConfigurationTest { };

TEST_F(SyslogConfiguration, PropertyFileSetsTheOptions)
{
    logtest::TLocalSocket server(false);
    Load("LogLibrary.defaultLogger=DEBUG, S\n"
         "LogLibrary.appender.S=TSyslogAppender\n"
         "LogLibrary.appender.S.Host=127.0.0.1\n"
         "LogLibrary.appender.S.Port=" +
        std::to_string(server.Port()) +
        "\n"
        "LogLibrary.appender.S.Protocol=udp\n"
        "LogLibrary.appender.S.Facility=daemon\n"
        "LogLibrary.appender.S.AppName=configured\n"
        "LogLibrary.appender.S.Hostname=cfg-host\n");
    {
        const auto job = TLogLibrary::PushContext("job", "7");
        TLogLibrary::Warn("from the file");
    }
    TLogLibrary::FreeAll();
    const std::string got = server.Receive().value_or("(nothing)");
    EXPECT_THAT(got, ::testing::StartsWith("<28>1 "));
    EXPECT_THAT(got, HasSubstr(" cfg-host configured "));
    EXPECT_THAT(got, ::testing::EndsWith(R"([ctx@32473 job="7"] ## from the file)"));
}
