// Reconfiguring while other threads log: four threads log through their own per-thread
// loggers and through shared named loggers (plain file, rolling file, a shared asynchronous
// file and, where the build has SQLite, a database), while the main thread loads two
// configuration files in turn, over and over. Nothing may crash or race, every line logged
// after the last load must be in its file, the registry must not grow and neither may the
// process's resident memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// The process-memory query of kernel32 itself (K32GetProcessMemoryInfo), not psapi.dll's.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>
#endif

#include "tests/logging/LoggingTestSupport.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LoggerDispenser.h"
#include "platform/ado/ADODB.h"

namespace {

using namespace kclog;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer checks the full run of loads; its shadow memory makes resident memory
// meaningless, so memory is only measured in a plain build.
constexpr int Reloads = 1000;
constexpr bool MeasureMemory = false;
#elif defined(__SANITIZE_ADDRESS__)
// AddressSanitizer makes each load many times slower and its quarantine keeps freed memory
// resident.
constexpr int Reloads = 400;
constexpr bool MeasureMemory = false;
#elif defined(_WIN32)
// Under Wine every file operation crosses into the Wine server.
constexpr int Reloads = 300;
constexpr bool MeasureMemory = true;
#else
constexpr int Reloads = 1000;
constexpr bool MeasureMemory = true;
#endif
constexpr int Threads = 4;
constexpr int FinalLines = 20;

// The process's resident memory in bytes.
std::uint64_t ResidentBytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4096;
#endif
}

class Reconfiguring : public logtest::LibraryConfigurationTest {
protected:
    // A configuration: the root logger (the model of the per-thread loggers) writes to a
    // plain and a rolling file, the shared logger "Shared" to an asynchronous shared file,
    // and "Db" into the database. The two variants name the same files and differ in their
    // patterns and thresholds.
    std::string Configuration(int AVariant) const
    {
        const std::string pattern = AVariant == 0 ? "%p <%m>%n" : "[%p] <%m>%n";
        std::string text = "LogLibrary.defaultLogger=" + std::string(AVariant == 0 ? "INFO" : "DEBUG") +
            ", F, R\n"
            "LogLibrary.appender.F=TFileAppender\n"
            "LogLibrary.appender.F.File=" +
            FDir.File("plain.log") +
            "\n"
            "LogLibrary.appender.F.Append=true\n"
            "LogLibrary.appender.F.layout=TPatternLayout\n"
            "LogLibrary.appender.F.layout.Pattern=" +
            pattern +
            "\n"
            "LogLibrary.appender.R=TRollingFileAppender\n"
            "LogLibrary.appender.R.File=" +
            FDir.File("rolling.log") +
            "\n"
            "LogLibrary.appender.R.Append=true\n"
            "LogLibrary.appender.R.MaxFileSize=1G\n"
            "LogLibrary.appender.R.layout=TPatternLayout\n"
            "LogLibrary.appender.R.layout.Pattern=" +
            pattern +
            "\n"
            "LogLibrary.logger.Shared=INFO, A\n"
            "LogLibrary.appender.A=TFileAppender\n"
            "LogLibrary.appender.A.File=" +
            FDir.File("async.log") +
            "\n"
            "LogLibrary.appender.A.Append=true\n"
            "LogLibrary.appender.A.AsynchronousLogging=true\n"
            "LogLibrary.appender.A.layout=TPatternLayout\n"
            "LogLibrary.appender.A.layout.Pattern=" +
            pattern + "\n";
#if KC_ADO_HAS_SQLITE
        text += "LogLibrary.logger.Db=INFO, D\n"
                "LogLibrary.appender.D=TDBAppender\n"
                "LogLibrary.appender.D.LogInserter=TADOLogInserter\n"
                "LogLibrary.appender.D.LogInserter.ADO.ConnectionString=" +
            Connection() + "\n";
#endif
        return text;
    }
    std::string Connection() const
    {
        return "Provider=SQLite;Data Source=" + FDir.File("log.db");
    }

    void WriteConfigurations()
    {
        for (int variant = 0; variant < 2; ++variant) {
            const std::string file = ConfigurationFile(variant);
            std::ofstream(std::filesystem::path(std::u8string(file.begin(), file.end())), std::ios::binary)
                << Configuration(variant);
        }
    }
    std::string ConfigurationFile(int AVariant) const
    {
        return FDir.File("log" + std::to_string(AVariant) + ".properties");
    }

#if KC_ADO_HAS_SQLITE
    void CreateTables() const
    {
        ado::TADOConnection con;
        con.SetConnectionString(Connection() + ";Mode=ReadWriteCreate");
        con.Open();
        con.ExecuteDirect(logtest::SchemaScript());
    }
    std::vector<std::string> DatabaseMessages() const
    {
        ado::TADOConnection con;
        con.SetConnectionString(Connection());
        con.Open();
        ado::TADOCommand cmd;
        cmd.SetConnection(&con);
        cmd.SetCommandText("SELECT msg FROM WS_LOG_MESSAGES WHERE msg LIKE 'final%'");
        std::vector<std::string> messages;
        for (const auto& row : cmd.ExecuteQuery())
            messages.push_back(row.at(0).value_or(""));
        return messages;
    }
#endif
};

TEST_F(Reconfiguring, WhileFourThreadsLogNothingIsLostAndNothingGrows)
{
#if KC_ADO_HAS_SQLITE
    CreateTables();
#endif
    WriteConfigurations();
    TLogLibrary::LoadConfigurationFromFile(ConfigurationFile(0), "");
    const std::size_t beforeThreads = TLoggerDispenser::RegisteredCount();

    std::atomic<bool> reloadsDone{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            TLogger* own = TLogLibrary::GetThreadLogger("");
            TLogLibrary::SetCurrentLogger(own);
            TLogger* shared = TLogLibrary::GetNamedLogger("Shared");
#if KC_ADO_HAS_SQLITE
            TLogger* db = TLogLibrary::GetNamedLogger("Db");
#endif
            started.fetch_add(1);
            for (long i = 0; !reloadsDone.load(); ++i) {
                TLogLibrary::Info("own " + std::to_string(t) + " " + std::to_string(i));
                shared->Info("shared " + std::to_string(t) + " " + std::to_string(i));
#if KC_ADO_HAS_SQLITE
                if (i % 64 == 0)
                    db->Info("db " + std::to_string(t) + " " + std::to_string(i));
#endif
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            for (int k = 0; k < FinalLines; ++k) {
                const std::string line = "final " + std::to_string(t) + " " + std::to_string(k);
                TLogLibrary::Info(line);
                shared->Info(line);
#if KC_ADO_HAS_SQLITE
                db->Info(line);
#endif
            }
        });
    }
    while (started.load() < Threads)
        std::this_thread::yield();

    std::uint64_t residentAfterWarmUp = 0;
    const std::size_t registered = TLoggerDispenser::RegisteredCount();
    for (int reload = 1; reload <= Reloads; ++reload) {
        TLogLibrary::LoadConfigurationFromFile(ConfigurationFile(reload % 2), "");
        if (reload == 100)
            residentAfterWarmUp = ResidentBytes();
        // The threads log a few lines with each configuration.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const std::uint64_t residentAtEnd = ResidentBytes();
    const std::size_t registeredAtEnd = TLoggerDispenser::RegisteredCount();
    reloadsDone.store(true);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(registeredAtEnd, registered) << "the reloads registered no logger";
    EXPECT_EQ(registered, beforeThreads + Threads) << "one logger per thread";
#ifndef _WIN32
    // The Windows build keeps a thread's loggers until the next FreeAll or configuration.
    EXPECT_EQ(TLoggerDispenser::RegisteredCount(), beforeThreads) << "the threads' loggers went with them";
#endif
    TLogLibrary::FreeAll(); // the asynchronous queue written out

    // The last configuration loaded is variant Reloads % 2.
    const std::string prefix = Reloads % 2 == 0 ? "INFO " : "[INFO] ";
    for (const char* file : {"plain.log", "rolling.log", "async.log"}) {
        SCOPED_TRACE(file);
        const std::string text = logtest::ReadFile(FDir.File(file));
        for (int t = 0; t < Threads; ++t)
            for (int k = 0; k < FinalLines; ++k) {
                const std::string line = prefix + "<final " + std::to_string(t) + " " + std::to_string(k) + ">";
                EXPECT_EQ(text.find(line) != std::string::npos, true) << line;
            }
    }
#if KC_ADO_HAS_SQLITE
    EXPECT_EQ(DatabaseMessages().size(), std::size_t{Threads * FinalLines});
#endif
    if (MeasureMemory) {
        ASSERT_GT(residentAfterWarmUp, 0u);
        const std::uint64_t margin = 24u << 20;
        EXPECT_LT(residentAtEnd, residentAfterWarmUp + margin)
            << "resident memory grew from " << residentAfterWarmUp << " to " << residentAtEnd << " bytes";
    }
}

} // namespace
