// The logging library as the Windows program ships it (the 32-bit build inside
// KeltoCleaner.exe), measured under Wine beside the floor of the same process: one
// WriteFile per ready-made line.
//
//   kc_winlog_bench MODE WORKDIR     (lines from KC_BENCH_LINES, default 200,000)
//
//   file-raw     the floor: WriteFile of a line of the simple layout's length, per line
//   file-ours    TLogLibrary::Info into a synchronous file appender (BasicConfiguration)
//   file-pair    both in one process, alternating in blocks of 10,000 lines; the median of
//                the blocks' ratios (a slow stretch of the machine falls on both alike)
//   async-ours   the file appender with AsynchronousLogging=true: ns per call, and lines
//                per second until FreeAll returns with the file complete
//   layouts      Format of one event by the simple, pattern, CSV and JSON layouts
//
// Prints "RESULT <name> <value>" lines, as the native kc_bench does; bench/run.sh puts the
// prefix's name in front of each. Every file case counts the lines of its file afterwards
// and fails the run when one is missing.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"
#include "base/DateTime.h"
#include "logging/event/LoggingEvent.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/JSONLayout.h"
#include "logging/output/PatternLayout.h"
#include "logging/output/SimpleLayout.h"
#include "platform/win32/Handles.h"

using namespace kclog;

namespace {

using Clock = std::chrono::steady_clock;

// The same 31-character message as the native benchmark.
constexpr const char* kMessage = "bench line: the quick brown fox";

struct Args {
    std::string dir;
    long lines;
};

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void Result(const std::string& name, double value)
{
    std::printf("RESULT %s %.6g\n", name.c_str(), value);
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "kc_winlog_bench: %s\n", what.c_str());
    std::exit(2);
}

void ExpectLines(const std::string& path, long expected)
{
    std::ifstream in(path, std::ios::binary);
    long lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    if (lines != expected)
        Fail(path + ": " + std::to_string(lines) + " lines, expected " + std::to_string(expected));
}

std::wstring Wide(const std::string& AText)
{
    return std::wstring(AText.begin(), AText.end()); // the work folder's path is ASCII
}

// The floor: a file opened as the file appender opens it, and one WriteFile per line.
class TRawFloor {
public:
    explicit TRawFloor(const std::string& AFile)
        : FFile(CreateFileW(Wide(AFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (!FFile)
            Fail("cannot create " + AFile);
    }
    void Write(long ALines) const
    {
        for (long i = 0; i < ALines; ++i) {
            DWORD written = 0;
            if (!WriteFile(FFile.get(), FLine.data(), static_cast<DWORD>(FLine.size()), &written, nullptr) ||
                written != FLine.size())
                Fail("WriteFile failed");
        }
    }

private:
    win32::UniqueFileHandle FFile;
    std::string FLine = std::string("20240305_140709_042 - INFO       - ") + kMessage + "\r\n";
};

void FileRaw(const Args& a)
{
    const std::string file = a.dir + "\\raw.log";
    {
        const TRawFloor floor(file);
        const auto t0 = Clock::now();
        floor.Write(a.lines);
        const auto t1 = Clock::now();
        Result("file.raw.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
    }
    ExpectLines(file, a.lines);
}

void FileOurs(const Args& a)
{
    const std::string file = a.dir + "\\ours.log";
    TLogLibrary::BasicConfiguration(file, INFO, false);
    const auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Info(kMessage);
    const auto t1 = Clock::now();
    TLogLibrary::FreeAll();
    ExpectLines(file, a.lines);
    Result("file.ours.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
}

void FilePair(const Args& a)
{
    const std::string ours = a.dir + "\\ours.log", raw = a.dir + "\\raw.log";
    constexpr long Block = 10000;
    std::vector<double> ratios;
    {
        TLogLibrary::BasicConfiguration(ours, INFO, false);
        const TRawFloor floor(raw);
        for (long done = 0; done + Block <= a.lines; done += Block) {
            const auto t0 = Clock::now();
            floor.Write(Block);
            const auto t1 = Clock::now();
            for (long i = 0; i < Block; ++i)
                TLogLibrary::Info(kMessage);
            const auto t2 = Clock::now();
            ratios.push_back(Seconds(t1, t2) / Seconds(t0, t1));
        }
        TLogLibrary::FreeAll();
    }
    if (ratios.empty())
        Fail("KC_BENCH_LINES is below one block of 10,000 lines");
    const long written = static_cast<long>(ratios.size()) * Block;
    ExpectLines(ours, written);
    ExpectLines(raw, written);
    std::sort(ratios.begin(), ratios.end());
    Result("file.pair.ratio", ratios[ratios.size() / 2]);
}

void AsyncOurs(const Args& a)
{
    const std::string file = a.dir + "\\ours_async.log";
    const std::string config = a.dir + "\\bench.properties";
    {
        std::ofstream out(config, std::ios::binary | std::ios::trunc);
        out << "LogLibrary.defaultLogger=INFO, A\n"
               "LogLibrary.appender.A=TFileAppender\n"
               "LogLibrary.appender.A.File="
            << file
            << "\n"
               "LogLibrary.appender.A.layout=TSimpleLayout\n"
               "LogLibrary.appender.A.AsynchronousLogging=true\n";
    }
    TLogLibrary::LoadConfigurationFromFile(config, "");
    const auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Info(kMessage);
    const auto t1 = Clock::now();
    TLogLibrary::FreeAll(); // the worker writes everything queued before it stops
    const auto t2 = Clock::now();
    ExpectLines(file, a.lines);
    Result("async.ours.ns_per_call", Seconds(t0, t1) * 1e9 / a.lines);
    Result("async.ours.lines_per_s", a.lines / Seconds(t0, t2));
}

void Layouts(const Args& a)
{
    const TLoggingEvent event(INFO, kMessage, "root", "bench", "", "kc_winlog_bench", "BENCHHOST");
    std::vector<std::pair<std::string, std::unique_ptr<TLayout>>> layouts;
    layouts.emplace_back("simple", std::make_unique<TSimpleLayout>());
    layouts.emplace_back("pattern", std::make_unique<TPatternLayout>("%d{yyyy-mm-dd hh:nn:ss,zzz} [%-7p] %L: %m"));
    layouts.emplace_back("csv", std::make_unique<TCSVLayout>());
    layouts.emplace_back("json", std::make_unique<TJSONLayout>());
    std::size_t sink = 0;
    std::string line;
    for (auto& [name, layout] : layouts) {
        const auto t0 = Clock::now();
        for (long i = 0; i < a.lines; ++i) {
            line.clear();
            layout->FormatTo(line, event);
            sink += line.size();
        }
        const auto t1 = Clock::now();
        Result("layout.ours." + name + ".ns_per_event", Seconds(t0, t1) * 1e9 / a.lines);
    }
    if (sink == 0)
        Fail("the layouts wrote nothing");
}

// What the pieces of a call cost in this build under this Wine: the locks the call path
// takes, the clock, and a thread_local read (MinGW keeps thread_local in emulated TLS). The
// profile of the Windows rows in bench/README.md is made of these.
thread_local long tCounter = 0;
// Out of line, so that the loop cannot keep the variable's address from one call to the
// next, as a call into the library cannot.
[[gnu::noinline]] long NextThreadCounter()
{
    return ++tCounter;
}
DWORD gFlsIndex = FLS_OUT_OF_INDEXES;
void WINAPI FreeFlsCounter(void* AValue)
{
    delete static_cast<long*>(AValue);
}
[[gnu::noinline]] long NextFlsCounter()
{
    auto* counter = static_cast<long*>(FlsGetValue(gFlsIndex));
    if (!counter) {
        counter = new long(0);
        FlsSetValue(gFlsIndex, counter);
    }
    return ++*counter;
}
void Parts(const Args& a)
{
    // KC_BENCH_PART=<name> times that piece alone (for a profiler).
    const char* only = std::getenv("KC_BENCH_PART");
    const auto time = [&](const char* AName, const auto& AStep) {
        if (only && std::string(only) != AName)
            return;
        const auto t0 = Clock::now();
        for (long i = 0; i < a.lines; ++i)
            AStep();
        const auto t1 = Clock::now();
        Result(std::string("parts.") + AName + ".ns", Seconds(t0, t1) * 1e9 / a.lines);
    };
    std::mutex mutex;
    std::recursive_mutex recursive;
    SRWLOCK slim = SRWLOCK_INIT;
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    time("std_mutex", [&] {
        mutex.lock();
        mutex.unlock();
    });
    time("std_recursive_mutex", [&] {
        recursive.lock();
        recursive.unlock();
    });
    time("srwlock", [&] {
        AcquireSRWLockExclusive(&slim);
        ReleaseSRWLockExclusive(&slim);
    });
    time("critical_section", [&] {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    });
    DeleteCriticalSection(&section);
    volatile long sink = 0;
    time("thread_local", [&] { sink = sink + NextThreadCounter(); });
    gFlsIndex = FlsAlloc(&FreeFlsCounter);
    time("fiber_local", [&] { sink = sink + NextFlsCounter(); });
    time("now", [&] { sink = sink + static_cast<long>(TDateTime::Now().Milliseconds() & 1); });
    time("steady_clock", [&] { sink = sink + static_cast<long>(Clock::now().time_since_epoch().count() & 1); });
    time("system_time_precise", [&] {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        sink = sink + static_cast<long>(now.dwLowDateTime & 1);
    });
    time("system_time_coarse", [&] {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        sink = sink + static_cast<long>(now.dwLowDateTime & 1);
    });
}

long LinesFromEnvironment()
{
    const char* v = std::getenv("KC_BENCH_LINES");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : 200000;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kc_winlog_bench MODE WORKDIR\n");
        return 1;
    }
    const std::wstring wideMode = argv[1], wideDir = argv[2];
    const std::string mode(wideMode.begin(), wideMode.end());
    const Args a{std::string(wideDir.begin(), wideDir.end()), LinesFromEnvironment()};
    // Every case starts from an empty work folder: the file appender appends to a file it
    // finds, and the line counts must see this run's lines only.
    CreateDirectoryW(wideDir.c_str(), nullptr);
    for (const wchar_t* name : {L"raw.log", L"ours.log", L"ours_async.log", L"bench.properties"})
        DeleteFileW((wideDir + L"\\" + name).c_str());
    const std::map<std::string, std::function<void()>> modes = {
        {"file-raw", [&] { FileRaw(a); }},
        {"file-ours", [&] { FileOurs(a); }},
        {"file-pair", [&] { FilePair(a); }},
        {"async-ours", [&] { AsyncOurs(a); }},
        {"layouts", [&] { Layouts(a); }},
        {"parts", [&] { Parts(a); }},
    };
    const auto it = modes.find(mode);
    if (it == modes.end()) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 1;
    }
    InitializeLogLibraryUnits();
    TLogLibrary::ForceCurrentWorkDirectory(a.dir);
    // The event clock calibrates the time-stamp counter over the process's first 20 ms,
    // reading the system clocks on every call meanwhile; a program that logs for longer
    // than that pays it once. The cases measure the steady state after it.
    for (const auto until = Clock::now() + std::chrono::milliseconds(30); Clock::now() < until;)
        (void)TDateTime::Now();
    it->second();
    TLogLibrary::FreeAll();
    FinalizeLogLibraryUnits();
    return 0;
}
