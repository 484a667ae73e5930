// The logger registry and the library facade: named and per-thread loggers across threads,
// disposal, FreeAll, the basic configuration, configuration files, LogOnce and the
// behaviour before any configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/AppenderTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/config/Instantiator.h"
#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LoggerDispenser.h"
#include "logging/output/PrintWriter.h"

using namespace kclog;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// "<a><n><b><m>", e.g. "w1-7" (appended piecewise: the Windows compiler warns falsely about
// a literal joined to a temporary string).
std::string Tagged(const char* A, int N, const char* B, int M)
{
    // Tagged("t", 0, " #", 19) gives "t0 #19", the last message expected in each file of
    // LogOnceFromTwoThreads.
    std::string text(A);
    text += std::to_string(N);
    text += B;
    text += std::to_string(M);
    return text;
}

// The whole text of the assertion raised when a named logger is asked for before initialisation.
// It is compared in full, so it must match the library's message exactly.
constexpr const char* NotInitialised = "Libreria di logging non inizializzata: invocare apposita procedura";

class LogLibrary : public logtest::LoggingTest {
protected:
    // Frees the registry and the configuration after every test, so that loggers and forced
    // directories do not carry over into the next one.
    void TearDown() override { TLogLibrary::FreeAll(); }

    // The lines of a file, split at CR LF.
    static std::vector<std::string> Lines(const std::string& AFile) { return logtest::ReadLines(AFile); }
    void WriteFile(const std::string& AFile, const std::string& AText)
    {
        // The path is built from a u8string so the name's bytes are read as UTF-8 on every
        // platform. Binary mode writes "\n" unchanged, and the stream truncates the file, which
        // lets a test rewrite a configuration file.
        std::ofstream(std::filesystem::path(std::u8string(AFile.begin(), AFile.end())), std::ios::binary) << AText;
    }

    // Each test's files go under this temporary directory.
    logtest::TempDir FDir;
};

// --- registry ----------------------------------------------------------------------------

TEST_F(LogLibrary, RegistryHandsOutRootAndNamedLoggers)
{
    // Needed first: before it, GetNamedLogger raises an assertion, as
    // NothingHappensBeforeConfiguration checks.
    TLoggerDispenser::Initialize();
    TLogger* root = TLoggerDispenser::GetNamedLogger("");
    EXPECT_EQ(root->GetName(), "ROOT");
    EXPECT_EQ(TLoggerDispenser::GetNamedLogger("root"), root);
    // Names match without regard to case, so "ORDERS" yields the same object. A new named logger
    // starts at ALL, with no structures and not marked multithreaded.
    TLogger* orders = TLoggerDispenser::GetNamedLogger("Orders");
    EXPECT_EQ(TLoggerDispenser::GetNamedLogger("ORDERS"), orders);
    EXPECT_EQ(orders->GetLevel(), ALL);
    EXPECT_EQ(orders->GetAppenderStructures().Count(), 0);
    EXPECT_FALSE(orders->GetInMultithreadedEnvironment());

    // User thresholds are keyed without regard to case, and a later call replaces an earlier one.
    // A null level leaves no threshold, and an empty user name is not recorded; both read back as
    // "".
    TLoggerDispenser::SetUserThreshold("bob", DEBUG);
    TLoggerDispenser::SetUserThreshold("BOB", WARN);
    TLoggerDispenser::SetUserThreshold("eve", nullptr);
    TLoggerDispenser::SetUserThreshold("", DEBUG);
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold("Bob"), "WARN");
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold("eve"), "");
    EXPECT_EQ(TLoggerDispenser::GetUserThreshold(""), "");
}

TEST_F(LogLibrary, ThreadLoggersAreCopiesOfTheirModel)
{
    // Captures the library's diagnostic lines so that the "not found" error can be checked word
    // for word.
    logtest::DiagnosticsCapture diagnostics(FDir);
    TLoggerDispenser::Initialize();
    TLogger* root = TLoggerDispenser::GetNamedLogger("");
    // The model that every thread logger must copy: WARN, the SQL type and one structure F.
    root->SetLevel(WARN);
    root->EnableMessageType("SQL");
    root->AddAppenderStructure(std::make_unique<TAppenderStructure>("TFileAppender", "F"));

    TLogger* loggers[2] = {};
    std::int32_t ids[2] = {};
    TLogger* again = nullptr;
    TLogger* unknownModel[2] = {};
    // The threads stay alive while their loggers are examined: a thread's loggers are
    // released when it ends.
    std::promise<void> examined;
    // Shared so that both threads can wait on the same release.
    std::shared_future<void> examinedFuture = examined.get_future().share();
    std::promise<void> firstReady, secondReady;
    std::thread first([&] {
        ids[0] = GetThreadIdentifier();
        loggers[0] = TLoggerDispenser::GetThreadLogger("");
        again = TLoggerDispenser::GetThreadLogger("");
        unknownModel[0] = TLoggerDispenser::GetThreadLogger("Nobody");
        unknownModel[1] = TLoggerDispenser::GetThreadLogger("Nobody");
        firstReady.set_value();
        examinedFuture.wait();
    });
    // The second thread starts only after the first has made its lookups. This fixes which id the
    // "Nobody" logger and its diagnostic belong to.
    firstReady.get_future().wait();
    std::thread second([&] {
        ids[1] = GetThreadIdentifier();
        loggers[1] = TLoggerDispenser::GetThreadLogger("");
        secondReady.set_value();
        examinedFuture.wait();
    });
    secondReady.get_future().wait();
    // Its destructor releases the threads and joins them. If an ASSERT below returns early, the
    // threads are still joined instead of a joinable std::thread being destroyed, which would call
    // std::terminate.
    struct TJoin {
        TJoin(std::promise<void>& AExamined, std::thread& AFirst, std::thread& ASecond)
            : FExamined(AExamined)
            , FFirst(AFirst)
            , FSecond(ASecond)
        {
        }
        std::promise<void>& FExamined;
        std::thread& FFirst;
        std::thread& FSecond;
        ~TJoin()
        {
            FExamined.set_value();
            FFirst.join();
            FSecond.join();
        }
    };
    // Kept on the heap so that reset() can end the threads at a chosen point, while early returns
    // are still covered.
    auto join = std::make_unique<TJoin>(examined, first, second);

    ASSERT_TRUE(loggers[0] && loggers[1]);
    EXPECT_NE(loggers[0], loggers[1]);
    EXPECT_EQ(again, loggers[0]);
    for (int i = 0; i < 2; ++i) {
        // The id is printed as an unsigned 32-bit value, so a negative identifier such as -5 would
        // read "THREAD 4294967291".
        EXPECT_EQ(loggers[i]->GetName(), "THREAD " + std::to_string(static_cast<std::uint32_t>(ids[i])));
        EXPECT_TRUE(loggers[i]->GetInMultithreadedEnvironment());
        EXPECT_EQ(loggers[i]->GetLevel(), WARN);
        EXPECT_THAT(loggers[i]->GetMessageTypes(), ElementsAre("SQL"));
        ASSERT_EQ(loggers[i]->GetAppenderStructures().Count(), 1);
        // Different pointers: the structures are copied deeply, not shared with the root.
        EXPECT_NE(loggers[i]->GetAppenderStructures().GetItems(0), root->GetAppenderStructures().GetItems(0));
    }
    // An unknown model still yields a logger, with no structures and a name built from the thread
    // id and the model name. The second call returns the same one from the thread's cache.
    ASSERT_NE(unknownModel[0], nullptr);
    EXPECT_EQ(unknownModel[1], unknownModel[0]);
    EXPECT_EQ(unknownModel[0]->GetName(), "THREAD " + std::to_string(static_cast<std::uint32_t>(ids[0])) + "-Nobody");
    EXPECT_EQ(unknownModel[0]->GetAppenderStructures().Count(), 0);
    EXPECT_THAT(diagnostics.LinesWith("not found"),
        ElementsAre("### ERROR: Logger 'Nobody' not found, cannot use to initialize 'THREAD " +
            std::to_string(static_cast<std::uint32_t>(ids[0])) + "-Nobody'"));

    // Fulfils the promise and joins both threads, ending them before the released loggers are
    // examined.
    join.reset();
#ifndef _WIN32
    // The Windows build keeps a thread's loggers until the next FreeAll or configuration.
    for (TLogger* logger : {loggers[0], loggers[1], unknownModel[0]}) {
        // The test still calls into these loggers after their threads ended. A released logger
        // stays an object, but it is unregistered, has no appenders and accepts no level, not even
        // FATAL.
        EXPECT_FALSE(TLoggerDispenser::IsRegistered(logger)) << "released when its thread ended";
        EXPECT_EQ(logger->AppenderCount(), 0);
        EXPECT_FALSE(logger->IsLoggingActive(FATAL, "")) << "a released logger writes nothing";
    }
#endif
}

TEST_F(LogLibrary, DisposedThreadLoggerIsCreatedAfresh)
{
    TLoggerDispenser::Initialize();
    // The root gets structure F, so a fresh copy (F only) can be told apart from the disposed
    // logger, which also had G.
    TLoggerDispenser::GetNamedLogger("")->AddAppenderStructure(
        std::make_unique<TAppenderStructure>("TFileAppender", "F"));
    TLogger* mine = TLoggerDispenser::GetThreadLogger("");
    mine->AddAppenderStructure(std::make_unique<TAppenderStructure>("TFileAppender", "G"));
    TLoggerDispenser::DisposeLogger(mine);
    EXPECT_FALSE(TLoggerDispenser::IsRegistered(mine));
    // The next request builds a new copy of the model instead of handing back the disposed one.
    TLogger* fresh = TLoggerDispenser::GetThreadLogger("");
    EXPECT_EQ(fresh->GetAppenderStructures().Count(), 1) << "a fresh copy of the model";

    // Disposing a logger the registry does not know, or nullptr, does nothing. Reading the name
    // afterwards shows the stack object was left intact.
    TLogger unregistered("U", ALL);
    TLoggerDispenser::DisposeLogger(&unregistered); // left alone
    TLoggerDispenser::DisposeLogger(nullptr);
    EXPECT_EQ(unregistered.GetName(), "U");
}

TEST_F(LogLibrary, ConcurrentRequestsForOneNameGetOneLogger)
{
    TLoggerDispenser::Initialize();
    std::vector<TLogger*> seen(8);
    std::vector<std::thread> threads;
    // Eight threads request the same fifty names at once. Each records the logger it got for the
    // last name, and all eight must agree.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                TLogger* logger = TLoggerDispenser::GetNamedLogger("shared" + std::to_string(k));
                if (k == 49)
                    seen[i] = logger;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<TLogger*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(LogLibrary, NothingHappensBeforeConfiguration)
{
    // Before Initialize, a thread logger comes back as nullptr, while a named logger raises an
    // assertion.
    EXPECT_EQ(TLoggerDispenser::GetThreadLogger(""), nullptr);
    try {
        TLoggerDispenser::GetNamedLogger("x");
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), NotInitialised);
    }
    // The facade's calls do nothing and do not throw. IsLoggingActive is false even for FATAL.
    EXPECT_NO_THROW(TLogLibrary::Debug("d"));
    EXPECT_NO_THROW(TLogLibrary::Error("e"));
    EXPECT_NO_THROW(TLogLibrary::Log(FATAL, "f"));
    EXPECT_FALSE(TLogLibrary::IsLoggingActive(FATAL));
    const std::string file = FDir.File("once.log");
    // LogOnce raises an assertion instead, and it must not have created the file first.
    EXPECT_THROW(TLogLibrary::LogOnce(ERROR, "m", "", nullptr, file), EAssertionFailed);
    EXPECT_FALSE(logtest::FileExists(file));
    // FreeAll on a library that was never configured, called twice, must not fail.
    TLogLibrary::FreeAll();
    TLogLibrary::FreeAll();
}

// --- facade ------------------------------------------------------------------------------

TEST_F(LogLibrary, BasicConfigurationWritesForTheConfiguringThreadOnly)
{
    // The forced directory makes the relative "basic.log" resolve inside FDir.
    TLogLibrary::ForceCurrentWorkDirectory(FDir.Path().string());
    // With false the file gets plain text lines;
    // BasicConfigurationAppendsAndResolvesRelativeDirectories passes true and finds "<html" in its
    // file.
    TLogLibrary::BasicConfiguration("basic.log", INFO, false);
    const std::string file = FDir.File("basic.log");
    EXPECT_FALSE(logtest::FileExists(file)) << "created with the first accepted message";
    EXPECT_TRUE(TLogLibrary::IsLoggingActive(INFO));
    EXPECT_FALSE(TLogLibrary::IsLoggingActive(DEBUG));

    TLogLibrary::Info("hello");
    TLogLibrary::Debug("hidden");
    std::string otherName;
    // The new thread has no current logger, so its first Info is dropped. The copy it then makes
    // current is named "THREAD ..." and is used here only for its name.
    std::thread([&] {
        TLogLibrary::Info("from a thread without a logger");
        TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger(""));
        otherName = TLogLibrary::GetCurrentLogger()->GetName();
    }).join();
    TLogLibrary::Error("failed");

    auto lines = Lines(file);
    // "hello" and "failed": the DEBUG message is below INFO and the other thread's message was
    // dropped.
    ASSERT_EQ(lines.size(), 2u);
    // In this layout the level is padded to a fixed width, and an ERROR message carries the "####
    // " prefix.
    EXPECT_THAT(lines[0], HasSubstr(" - INFO       - hello"));
    EXPECT_THAT(lines[1], HasSubstr("#### failed"));
    EXPECT_EQ(otherName.rfind("THREAD ", 0), 0u);
    EXPECT_EQ(TLogLibrary::GetCurrentLogger()->GetName(), "ROOT");
    // The thread that made the basic configuration has the root logger as its current logger, with
    // user "MAIN".
    EXPECT_EQ(TLogLibrary::GetCurrentLogger()->GetUser(), "MAIN");

    TLogLibrary::FreeAll();
    // After FreeAll there is no current logger, and a later Info writes nothing.
    EXPECT_EQ(TLogLibrary::GetCurrentLogger(), nullptr);
    TLogLibrary::Info("after FreeAll");
    EXPECT_EQ(Lines(file).size(), 2u);
}

// A thread's own file (AFilePerThread) is closed when the thread ends, footer written; a
// logger pointer stays valid through FreeAll (writing nothing) and the next configuration
// gives the same logger its new output.
TEST_F(LogLibrary, ThreadFilesCloseWithTheirThreadAndLoggersOutliveFreeAll)
{
    // With AFilePerThread each thread writes a file of its own, named from mine.htm. The test
    // therefore finds it by its extension instead of by its name.
    const std::string conf = FDir.File("log.properties");
    WriteFile(conf,
        "LogLibrary.defaultLogger=INFO, H\n"
        "LogLibrary.appender.H=TFileAppender\n"
        "LogLibrary.appender.H.File=" +
            FDir.File("mine.htm") +
            "\n"
            "LogLibrary.appender.H.AFilePerThread=true\n"
            "LogLibrary.appender.H.layout=THTMLLayout\n");
    TLogLibrary::LoadConfigurationFromFile(conf, "");
    TLogger* threadLogger = nullptr;
    std::thread([&] {
        // The thread's copy of the root writes one line, and the thread then ends.
        threadLogger = TLogLibrary::GetThreadLogger("");
        threadLogger->Info("from the thread");
    }).join();
    std::vector<std::string> files;
    // Exactly one .htm file: only the worker thread logged.
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
        if (entry.path().extension() == ".htm")
            files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string html = logtest::ReadFile(files[0]);
    EXPECT_NE(html.find("from the thread"), std::string::npos);
#ifndef _WIN32
    // The Windows build keeps a thread's loggers until the next FreeAll or configuration.
    EXPECT_NE(html.find("</html>"), std::string::npos) << "closed when the thread ended";
    EXPECT_FALSE(TLoggerDispenser::IsRegistered(threadLogger));
#endif

    // Obtained before FreeAll, so the same pointer can be checked after the next configuration.
    TLogger* named = TLogLibrary::GetNamedLogger("Kept");
    TLogLibrary::FreeAll();
    // Both pointers are still usable after FreeAll. They write nothing, since the named logger has
    // no appenders and no level left.
    named->Error("after FreeAll");
    threadLogger->Error("through a released logger");
    EXPECT_EQ(named->AppenderCount(), 0);
    EXPECT_EQ(named->GetLevel(), nullptr);

    // Overwrites the first configuration. Only the logger named Kept is configured now, with a
    // file appender P.
    WriteFile(conf,
        "LogLibrary.logger.Kept=INFO, P\n"
        "LogLibrary.appender.P=TFileAppender\n"
        "LogLibrary.appender.P.File=" +
            FDir.File("kept.log") + "\n");
    TLogLibrary::LoadConfigurationFromFile(conf, "");
    // The registry returns the very object held across FreeAll, and that object now writes to
    // kept.log.
    EXPECT_EQ(TLogLibrary::GetNamedLogger("Kept"), named);
    named->Info("configured again");
    const std::vector<std::string> kept = Lines(FDir.File("kept.log"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(kept[0], HasSubstr("configured again"));
}

TEST_F(LogLibrary, BasicConfigurationAppendsAndResolvesRelativeDirectories)
{
    const auto previous = std::filesystem::current_path();
    // Changes the process directory so that "sub/rel.log" resolves under FDir, until the first
    // message has created the file. The old directory is restored before the checks.
    std::filesystem::current_path(FDir.Path());
    // PathDelim gives the platform's separator. The "sub" directory does not exist beforehand, yet
    // the file is found under it afterwards.
    TLogLibrary::BasicConfiguration(std::string("sub") + PathDelim + "rel.log", ALL, true);
    TLogLibrary::Info("first run");
    std::filesystem::current_path(previous);
    TLogLibrary::FreeAll();

    const std::string file = FDir.File("sub/rel.log");
    EXPECT_THAT(logtest::ReadFile(file), HasSubstr("first run"));
    // The second run on the same file keeps the first run's text and adds its own.
    TLogLibrary::BasicConfiguration(file, ALL, true);
    TLogLibrary::Info("second run");
    TLogLibrary::FreeAll();
    std::string html = logtest::ReadFile(file);
    EXPECT_THAT(html, HasSubstr("first run"));
    EXPECT_THAT(html, HasSubstr("second run"));
    EXPECT_THAT(html, HasSubstr("<html")) << "HTML layout";
}

TEST_F(LogLibrary, ForcedWorkDirectoryUntilFreeAll)
{
    // Read before anything is forced. The last check shows it is the directory of the program.
    const std::string executableDir = TLogLibraryFunctions::GetCurrentWorkDirectory();
    const std::string forced = FDir.File("work");
    TLogLibrary::ForceCurrentWorkDirectory(forced);
    // The forced directory is returned with a trailing PathDelim.
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), forced + PathDelim);
    TLogLibrary::FreeAll();
    // FreeAll drops the forced directory, and the program's directory is in force again.
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), executableDir);
    EXPECT_EQ(executableDir, ExtractFilePath(GetProgramPath()));
}

TEST_F(LogLibrary, LogOnceReplacesTheFileAndLeavesNoLoggerBehind)
{
    TLogLibrary::BasicConfiguration(FDir.File("main.log"), INFO, false);
    TLogger* current = TLogLibrary::GetCurrentLogger();
    const std::string file = FDir.File("once.log");
    // Each LogOnce replaces the file, so only "second" remains. DEBUG is written although the main
    // logger is at INFO.
    TLogLibrary::LogOnce(INFO, "first", "", nullptr, file);
    TLogLibrary::LogOnce(DEBUG, "second", "", nullptr, file);
    auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(" - DEBUG      - second"));
    // LogOnce leaves the caller's current logger as it was.
    EXPECT_EQ(TLogLibrary::GetCurrentLogger(), current);
    EXPECT_EQ(TLogLibrary::GetNamedLogger("LogOnceLogger")->GetAppenderStructures().Count(), 0)
        << "the one-shot logger was disposed; asking for it makes a new, empty one";
    EXPECT_NO_THROW(TFileStream(file, false)) << "the file was closed";

    const std::string typed = FDir.File("typed.log");
    // With type NET, WARN is not written and the file is not even created. ERROR passes any type,
    // as it does for ordinary loggers.
    TLogLibrary::LogOnce(WARN, "warning", "NET", nullptr, typed);
    EXPECT_FALSE(logtest::FileExists(typed));
    TLogLibrary::LogOnce(ERROR, "error", "NET", nullptr, typed);
    EXPECT_THAT(logtest::ReadFile(typed), HasSubstr("#### error"));
}

TEST_F(LogLibrary, LogOnceFromTwoThreads)
{
    TLogLibrary::BasicConfiguration(FDir.File("main.log"), INFO, false);
    std::vector<std::thread> threads;
    // Each thread writes twenty LogOnce calls to its own file. Since every call replaces the file,
    // only "#19" may remain.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k)
                TLogLibrary::LogOnce(
                    INFO, Tagged("t", t, " #", k), "", nullptr, FDir.File("once" + std::to_string(t) + ".log"));
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 2; ++t) {
        auto lines = Lines(FDir.File("once" + std::to_string(t) + ".log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("t" + std::to_string(t) + " #19"));
    }
}

TEST_F(LogLibrary, MissingConfigurationFileLeavesTheRootLoggerSilent)
{
    TLogLibrary::ForceCurrentWorkDirectory(FDir.Path().string());
    // A missing file throws nothing and leaves a ROOT logger with no appenders, so even Fatal goes
    // nowhere.
    TLogLibrary::LoadConfigurationFromFile("absent.properties", "");
    ASSERT_NE(TLogLibrary::GetCurrentLogger(), nullptr);
    EXPECT_EQ(TLogLibrary::GetCurrentLogger()->GetName(), "ROOT");
    EXPECT_NO_THROW(TLogLibrary::Fatal("nowhere to go"));
    EXPECT_EQ(TLogLibrary::GetCurrentLogger()->AppenderCount(), 0);
}

// A rolling file appender with a pattern layout on the root logger, a plain pattern file,
// and a CSV file shared by the per-thread loggers of a named model.
TEST_F(LogLibrary, ConfigurationFileWithRollingPatternAndSharedCsvOutput)
{
    const std::string roll = FDir.File("roll.log"), plain = FDir.File("plain.log"), csv = FDir.File("workers.csv");
    // The root logger at DEBUG writes to R and P. The model Workers at INFO writes to C, a CSV
    // file shared by its per-thread copies.
    WriteFile(FDir.File("log.properties"),
        "LogLibrary.defaultLogger=DEBUG, R, P\n"
        "LogLibrary.logger.Workers=INFO, C\n"
        "LogLibrary.appender.R=TRollingFileAppender\n"
        "LogLibrary.appender.R.File=" +
            roll +
            "\n"
            "LogLibrary.appender.R.MaxFileSize=1K\n"
            "LogLibrary.appender.R.MaxBackupIndex=2\n"
            "LogLibrary.appender.R.layout=TPatternLayout\n"
            "LogLibrary.appender.R.layout.Pattern=%p|%m\n"
            "LogLibrary.appender.P=TFileAppender\n"
            "LogLibrary.appender.P.File=" +
            plain +
            "\n"
            "LogLibrary.appender.P.layout=TPatternLayout\n"
            "LogLibrary.appender.P.layout.Pattern=[%-5p] %L: %m\n"
            "LogLibrary.appender.C=TFileAppender\n"
            "LogLibrary.appender.C.File=" +
            csv +
            "\n"
            "LogLibrary.appender.C.layout=TCSVLayout\n");
    // Makes the relative "log.properties" resolve inside FDir.
    TLogLibrary::ForceCurrentWorkDirectory(FDir.Path().string());
    TLogLibrary::LoadConfigurationFromFile("log.properties", "");

    // What the rolling appender must leave: each file rolls once it reaches 1024 bytes, two
    // backups are kept.
    std::string current;
    std::vector<std::string> backups;
    std::string expectedPlain;
    // Replays the rolling: a line goes into the current file first, and the file rolls once it has
    // reached 1024 bytes, so it may end slightly over 1K. Each line is "INFO|message number k"
    // plus CR LF; k = 0 gives 23 bytes.
    for (int k = 0; k < 120; ++k) {
        const std::string msg = "message number " + std::to_string(k);
        TLogLibrary::Info(msg);
        current += "INFO|" + msg + "\r\n";
        if (current.size() >= 1024) {
            // The newest backup goes first, so backups[0] must match roll.log.1. Once a third
            // backup would appear, the oldest is dropped.
            backups.insert(backups.begin(), current);
            if (backups.size() > 2)
                backups.pop_back();
            current.clear();
        }
        // "%-5p" pads INFO to "INFO ", and %L writes the logger name, here ROOT.
        expectedPlain += "[INFO ] ROOT: " + msg + "\r\n";
    }
    // Goes to R and P through the root logger. The workers' CSV file must not get it.
    TLogLibrary::Debug("not for workers");

    constexpr int kThreads = 3, kMessages = 40;
    std::vector<std::int32_t> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ids[t] = GetThreadIdentifier();
            // Each thread makes its own copy of Workers current. The copies write to the one CSV
            // file, and their INFO level drops the Debug below.
            TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger("Workers"));
            TLogLibrary::Debug("below the workers' level");
            for (int k = 0; k < kMessages; ++k)
                TLogLibrary::Info(Tagged("w", t, "-", k));
        });
    for (auto& t : threads)
        t.join();
    // Closes every file before the contents are compared.
    TLogLibrary::FreeAll();

    // The final DEBUG line lands in the current roll file. No message follows it, so no further
    // roll is expected.
    current += "DEBUG|not for workers\r\n";
    expectedPlain += "[DEBUG] ROOT: not for workers\r\n";
    EXPECT_EQ(logtest::ReadFile(roll), current);
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(logtest::ReadFile(roll + ".1"), backups[0]);
    EXPECT_EQ(logtest::ReadFile(roll + ".2"), backups[1]);
    EXPECT_FALSE(logtest::FileExists(roll + ".3"));
    EXPECT_EQ(logtest::ReadFile(plain), expectedPlain);

    auto lines = Lines(csv);
    // One header line plus 3 × 40 rows.
    ASSERT_EQ(lines.size(), 1u + kThreads * kMessages);
    EXPECT_EQ(lines[0], "Time;Level;User;Type;Thread;Message;Exception");
    std::vector<int> next(kThreads, 0);
    // User and Type are empty. The thread column (possibly negative) and the thread and message
    // numbers are captured, the message is quoted, and the exception column is empty.
    const std::regex row("[0-9]{8}_[0-9]{6}_[0-9]{3};INFO;;;(-?[0-9]+);\"w([0-9])-([0-9]+)\";");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        int t = std::stoi(m[2].str());
        EXPECT_EQ(m[1].str(), std::to_string(ids[t])) << lines[i];
        // Rows of different threads may interleave, but each thread's numbers must rise from 0
        // with no gap.
        EXPECT_EQ(std::stoi(m[3].str()), next[t]++) << "each thread's lines in its own order";
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kMessages));
}

} // namespace
