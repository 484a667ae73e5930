// The syslog appender against a real rsyslog (Linux only): the test starts rsyslogd with a
// configuration of its own in a temporary folder (UDP and TCP inputs on free local ports, a
// local socket input, a file output that writes the fields rsyslog parsed), sends through
// the appender and reads what rsyslog received. rsyslog comes from scripts/bootstrap.sh.
#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "tests/logging/output/SyslogTestSupport.h"
#include "logging/event/ThreadContext.h"
#include "logging/output/SyslogAppender.h"

extern char** environ;

using namespace kclog;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAppName = "kc-rsyslog";

std::string RsyslogProgram()
{
    for (const char* candidate : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return "";
}

// An rsyslogd of the test's own, on free local ports, writing what it receives from
// kAppName to Output(), one line per message: PRI, APP-NAME, PROCID, MSGID, STRUCTURED-DATA
// and MSG, separated by "|".
class TRsyslog {
public:
    explicit TRsyslog(const logtest::TempDir& ADir)
        : FDir(ADir.Path())
    {
        {
            const logtest::TLocalSocket udp(false);
            const logtest::TLocalSocket tcp(true);
            FUdpPort = udp.Port();
            FTcpPort = tcp.Port();
        }
        std::ofstream(FDir / "rsyslog.conf")
            << "global(workDirectory=\"" << FDir.string() << "\")\n"
            << "module(load=\"imudp\")\n"
            << "module(load=\"imtcp\")\n"
            << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
            << "template(name=\"fields\" type=\"string\" "
               "string=\"%pri%|%app-name%|%procid%|%msgid%|%structured-data%|%msg%\\n\")\n"
            << "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" << FUdpPort << "\")\n"
            << "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" << FTcpPort << "\")\n"
            << "input(type=\"imuxsock\" socket=\"" << Socket() << "\" useSpecialParser=\"off\" parseHostname=\"on\")\n"
            << "if $app-name == \"" << kAppName << "\" then action(type=\"omfile\" file=\"" << Output()
            << "\" template=\"fields\")\n";
    }
    ~TRsyslog() { Stop(); }

    // Starts rsyslogd and waits until its TCP input takes connections and its socket is
    // there; false when it did not within 10 s (its own output is in rsyslogd.out).
    bool Start()
    {
        const std::string program = RsyslogProgram();
        if (program.empty())
            return false;
        const std::string conf = (FDir / "rsyslog.conf").string();
        const std::string pid = (FDir / "rsyslogd.pid").string();
        const std::string out = (FDir / "rsyslogd.out").string();
        std::vector<std::string> args = {program, "-n", "-f", conf, "-i", pid};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int error = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            FPid = -1;
            return false;
        }
        for (const auto start = Clock::now(); Clock::now() - start < 10s; std::this_thread::sleep_for(50ms)) {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = -1;
                return false;
            }
            if (!std::filesystem::exists(Socket()))
                continue;
            logtest::TTestSocket probe(socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(FTcpPort);
            if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return true;
        }
        return false;
    }
    // Stops rsyslogd (which writes out what it received) and waits for its end.
    void Stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

    // The lines written so far (rsyslog ends them with LF).
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(logtest::ReadFile(Output()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
    // The lines written so far, once there are at least ACount of them (or after 10 s).
    std::vector<std::string> Received(std::size_t ACount) const
    {
        std::vector<std::string> lines;
        for (const auto start = Clock::now(); Clock::now() - start < 10s; std::this_thread::sleep_for(20ms)) {
            lines = Lines();
            if (lines.size() >= ACount)
                break;
        }
        return lines;
    }
    std::string Diagnostics() const { return logtest::ReadFile((FDir / "rsyslogd.out").string()); }

    std::uint16_t UdpPort() const { return FUdpPort; }
    std::uint16_t TcpPort() const { return FTcpPort; }
    std::string Socket() const { return (FDir / "log.sock").string(); }
    std::string Output() const { return (FDir / "received.log").string(); }

private:
    std::filesystem::path FDir;
    std::uint16_t FUdpPort = 0;
    std::uint16_t FTcpPort = 0;
    pid_t FPid = -1;
};

class Rsyslog : public logtest::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        ASSERT_FALSE(RsyslogProgram().empty()) << "rsyslogd not found: scripts/bootstrap.sh installs rsyslog";
        ASSERT_TRUE(FServer.Start()) << FServer.Diagnostics();
    }
    std::unique_ptr<TSyslogAppender> Appender(TSyslogProtocol AProtocol)
    {
        auto appender = std::make_unique<TSyslogAppender>();
        appender->SetName("R");
        appender->SetProtocol(AProtocol);
        appender->SetHost("127.0.0.1");
        appender->SetPort(AProtocol == TSyslogProtocol::Tcp ? FServer.TcpPort() : FServer.UdpPort());
        appender->SetSocketPath(FServer.Socket());
        appender->SetFacility(16);
        appender->SetAppName(kAppName);
        return appender;
    }
    static TLoggingEvent Event(const TLevel* ALevel, std::string_view AMsg, std::string_view AType = "")
    {
        return TLoggingEvent(ALevel, AMsg, "ROOT", "user", AType, "prog", "HOST");
    }

    logtest::TempDir FDir;
    TRsyslog FServer{FDir};
};

} // namespace

// Each protocol: rsyslog parses priority, app name, process id, message type, structured
// data and message as sent, in order, quotes, brackets and UTF-8 included.
TEST_F(Rsyslog, ReceivesEveryProtocolsMessagesParsed)
{
    const std::string pid = std::to_string(getpid());
    const std::pair<TSyslogProtocol, const char*> protocols[] = {
        {TSyslogProtocol::Udp, "udp"}, {TSyslogProtocol::Tcp, "tcp"}, {TSyslogProtocol::Unix, "unix"}};
    std::vector<std::string> expected;
    for (const auto& [protocol, name] : protocols) {
        auto appender = Appender(protocol);
        const std::string p = name;
        appender->DoAppend(Event(INFO, p + " plain"));
        {
            const TContextGuard request = TThreadContext::Push("request", "42");
            const TContextGuard quote = TThreadContext::Push("quote", "a \"b\" [c] d\\e");
            appender->DoAppend(Event(ERROR, p + " \"quoted\" [bracketed] Perché ✓", "JOB"));
        }
        appender->DoAppend(Event(DEBUG, p + " last"));
        EXPECT_EQ(appender->GetFailedCount(), 0u) << p;
        expected.push_back("134|kc-rsyslog|" + pid + "|-|-|" + p + " plain");
        expected.push_back("131|kc-rsyslog|" + pid +
            R"(|JOB|[ctx@32473 quote="a \"b\" [c\] d\\e" request="42"]|#### )" + p +
            " \"quoted\" [bracketed] Perché ✓");
        expected.push_back("135|kc-rsyslog|" + pid + "|-|-|" + p + " last");
        // The next protocol's lines come after these.
        EXPECT_EQ(FServer.Received(expected.size()).size(), expected.size()) << p;
    }
    FServer.Stop();
    EXPECT_THAT(FServer.Lines(), ElementsAreArray(expected)) << FServer.Diagnostics();
}

// rsyslog stops: no logging call after the first failure is held longer than 50 ms, the
// outage is reported once, and once rsyslog is back the messages reach it again.
TEST_F(Rsyslog, TcpServerThatStopsNeverHoldsTheCallerAndIsReachedAgain)
{
    logtest::DiagnosticsCapture diagnostics(FDir);
    auto appender = Appender(TSyslogProtocol::Tcp);
    appender->SetReconnectBackoff(20ms, 100ms);
    appender->DoAppend(Event(INFO, "before"));
    ASSERT_EQ(FServer.Received(1).size(), 1u);
    FServer.Stop();

    Clock::duration worst{};
    for (int i = 0; i < 100; ++i) {
        // The call that meets the failure (and reports it) is not measured: the ones after it are.
        const bool afterFailure = appender->GetFailedCount() > 0;
        const auto start = Clock::now();
        appender->DoAppend(Event(INFO, "away " + std::to_string(i)));
        if (afterFailure)
            worst = std::max(worst, Clock::now() - start);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_LT(worst, 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    EXPECT_GE(appender->GetFailedCount(), 99u);

    ASSERT_TRUE(FServer.Start()) << FServer.Diagnostics();
    bool back = false;
    for (const auto start = Clock::now(); !back && Clock::now() - start < 10s; std::this_thread::sleep_for(20ms)) {
        appender->DoAppend(Event(INFO, "back"));
        back = appender->IsConnected();
    }
    EXPECT_TRUE(back);
    appender->DoAppend(Event(INFO, "after"));
    appender.reset();
    // rsyslog may still be reading the last message when it is told to stop: it is stopped
    // once the message is in its file (or after 10 s).
    std::vector<std::string> lines;
    for (const auto start = Clock::now(); Clock::now() - start < 10s; std::this_thread::sleep_for(20ms)) {
        lines = FServer.Lines();
        if (!lines.empty() && lines.back().ends_with("|after"))
            break;
    }
    FServer.Stop();
    lines = FServer.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), ::testing::EndsWith("|before"));
    EXPECT_THAT(lines.back(), ::testing::EndsWith("|after"));
    EXPECT_EQ(diagnostics.LinesWith("### ERROR: ").size(), 1u);
    EXPECT_THAT(diagnostics.LinesWith("# WARN: "), ::testing::Contains(HasSubstr("reached again")));
}

#endif
