// kc_bench: one measurement per run, chosen by its first argument, printed as
// "RESULT <name> <value>" lines. bench/run.sh runs every measurement several times, each in
// a fresh process, and prints the medians and ratios.
//
//   kc_bench MODE WORKDIR        (sizes from KC_BENCH_LINES, KC_BENCH_DB_ROWS)
//
// Our library is always used the way an application uses it: through TLogLibrary,
// configured with BasicConfiguration or a property file. Only the layout and the queue
// memory measurements reach below the facade, to isolate the part they measure.
//
// Quill (a header-only peer from ../shared/peers) is compiled in when CMake finds it
// (KC_BENCH_QUILL); "kc_bench peers WORKDIR" lists the optional peers this binary holds.
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#ifdef KC_BENCH_QUILL
#include <quill/Backend.h>
#include <quill/Frontend.h>
#include <quill/LogMacros.h>
#include <quill/Logger.h>
#include <quill/backend/PatternFormatter.h>
#include <quill/sinks/FileSink.h>
#endif

#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"
#include "logging/database/DbOutbox.h"
#include "logging/event/LoggingEvent.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/FileAppender.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/JSONLayout.h"
#include "logging/output/PatternLayout.h"
#include "logging/output/SharedThreadAppender.h"
#include "logging/output/SimpleLayout.h"
#include "logging/output/XMLLayout.h"
#include "platform/ado/OdbcHandles.h"
#include "platform/ado/SqliteHandles.h"

using namespace kclog;

namespace {

using Clock = std::chrono::steady_clock;

// The message every case logs: with the simple layout's 33-character prefix and the line
// break the line is about 60 characters.
constexpr const char* kMessage = "bench line: the quick brown fox";
// Threads of case 3: KC_BENCH_THREADS (4 unless set), so run.sh can show how it scales.
int Threads()
{
    static const int n = [] {
        const char* v = std::getenv("KC_BENCH_THREADS");
        const long t = v ? std::strtol(v, nullptr, 10) : 0;
        return t > 0 && t <= 64 ? static_cast<int>(t) : 4;
    }();
    return n;
}

long EnvCount(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    long n = std::strtol(v, nullptr, 10);
    return n > 0 ? n : fallback;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void Result(const std::string& name, double value)
{
    std::printf("RESULT %s %.6g\n", name.c_str(), value);
}

// Counts the lines of a file; every case checks that all its lines arrived, so that a
// figure can never come from a run that lost output.
long CountLines(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    long lines = 0;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        for (size_t i = 0; i < n; ++i)
            lines += buf[i] == '\n';
    std::fclose(f);
    return lines;
}

void ExpectLines(const std::string& path, long expected)
{
    long got = CountLines(path);
    if (got != expected) {
        std::fprintf(stderr, "%s: %ld lines, expected %ld\n", path.c_str(), got, expected);
        std::exit(2);
    }
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Resident memory of this process from /proc/self/status (kB field, returned in bytes).
long ProcStatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0)
            return std::strtol(line.c_str() + len + 1, nullptr, 10) * 1024;
    return -1;
}

// A property file with one file appender A on the root logger.
std::string FileAppenderConfig(const std::string& file, bool async)
{
    std::string p = "LogLibrary.defaultLogger=INFO, A\n"
                    "LogLibrary.appender.A=TFileAppender\n"
                    "LogLibrary.appender.A.File=" +
        file +
        "\n"
        "LogLibrary.appender.A.layout=TSimpleLayout\n";
    if (async)
        p += "LogLibrary.appender.A.AsynchronousLogging=true\n";
    return p;
}

void Configure(const std::string& dir, const std::string& properties)
{
    std::string cfg = dir + "/bench.properties";
    WriteFile(cfg, properties);
    TLogLibrary::LoadConfigurationFromFile(cfg, "");
}

struct Args {
    std::string dir;
    long lines;
    long dbRows;
};

// --- case 1: synchronous file --------------------------------------------------------------

void FileOurs(const Args& a)
{
    std::string file = a.dir + "/ours.log";
    std::remove(file.c_str());
    TLogLibrary::BasicConfiguration(file, INFO, false);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Info(kMessage);
    auto t1 = Clock::now();
    TLogLibrary::FreeAll();
    ExpectLines(file, a.lines);
    Result("file.ours.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
}

// The floor: a ready-made line of the simple layout's length, one write() per line into a
// file opened for appending (each write is in the file when it returns, so the lines can be
// counted while it is open).
struct RawFloor {
    int fd;
    std::string line = std::string("20240305_140709_042 - INFO       - ") + kMessage + "\r\n";
    explicit RawFloor(const std::string& AFile)
        : fd(::open(AFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644))
    {
        if (fd < 0)
            std::exit(2);
    }
    RawFloor(const RawFloor&) = delete;
    RawFloor& operator=(const RawFloor&) = delete;
    ~RawFloor() { ::close(fd); }
    void Write(long ALines) const
    {
        for (long i = 0; i < ALines; ++i)
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                std::exit(2);
    }
};

void FileRaw(const Args& a)
{
    std::string file = a.dir + "/raw.log";
    const RawFloor rawFloor(file);
    auto t0 = Clock::now();
    rawFloor.Write(a.lines);
    auto t1 = Clock::now();
    ExpectLines(file, a.lines);
    Result("file.raw.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
}

// The same two side by side in one process, in alternating blocks of 10,000 lines: a slow
// stretch of the machine falls on both alike, so the median of the blocks' ratios moves
// less between runs than the ratio of two separate runs.
void FilePair(const Args& a)
{
    std::string ours = a.dir + "/ours.log", raw = a.dir + "/raw.log";
    std::remove(ours.c_str());
    TLogLibrary::BasicConfiguration(ours, INFO, false);
    const RawFloor rawFloor(raw);
    constexpr long Block = 10000;
    std::vector<double> ratios;
    for (long done = 0; done + Block <= a.lines; done += Block) {
        auto t0 = Clock::now();
        rawFloor.Write(Block);
        auto t1 = Clock::now();
        for (long i = 0; i < Block; ++i)
            TLogLibrary::Info(kMessage);
        auto t2 = Clock::now();
        ratios.push_back(Seconds(t1, t2) / Seconds(t0, t1));
    }
    TLogLibrary::FreeAll();
    const long written = static_cast<long>(ratios.size()) * Block;
    ExpectLines(ours, written);
    ExpectLines(raw, written);
    if (ratios.empty())
        std::exit(2);
    std::sort(ratios.begin(), ratios.end());
    Result("file.pair.ratio", ratios[ratios.size() / 2]);
}

constexpr const char* kSpdPattern = "%Y%m%d_%H%M%S_%e - %-10l - %v";

#ifdef KC_BENCH_QUILL
// Quill's line for the file cases, as spdlog's: the simple layout's timestamp with
// milliseconds, the level padded to 10 and the message.
constexpr const char* kQuillPattern = "%(time) - %(log_level:<10) - %(message)";
constexpr const char* kQuillTime = "%Y%m%d_%H%M%S_%Qms";

// Quill's backend with its default options, except that its informational notes ("Quill
// INFO:", e.g. each time a queue grows) stay off the error output; its warnings and
// errors are printed as by default.
void StartQuill()
{
    quill::BackendOptions options;
    options.error_notifier = [](const std::string& text) {
        if (text.find("Quill INFO:") == std::string::npos)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
    quill::Backend::start(options);
}

// A logger of the frontend TFrontend (its queue options) on a file sink that truncates the
// file. The message goes in as a run-time argument ("{}", kMessage), as our facade receives
// it: Quill copies its 31 characters into the queue, as ours copies the text into the event.
template <typename TFrontend = quill::Frontend> auto* QuillLogger(const std::string& file, const char* name)
{
    quill::FileSinkConfig config;
    config.set_open_mode('w');
    auto sink = TFrontend::template create_or_get_sink<quill::FileSink>(file, config);
    return TFrontend::create_or_get_logger(
        name, std::move(sink), quill::PatternFormatterOptions(kQuillPattern, kQuillTime));
}
#endif

void FileSpdlog(const Args& a)
{
    std::string file = a.dir + "/spdlog.log";
    auto logger = spdlog::basic_logger_st("file", file, true);
    logger->set_pattern(kSpdPattern);
    logger->flush_on(spdlog::level::trace); // one write per line: the same promise as ours
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        logger->info(kMessage);
    auto t1 = Clock::now();
    spdlog::drop_all();
    logger.reset();
    ExpectLines(file, a.lines);
    Result("file.spdlog.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
}

void FileLog4cplus(const Args& a)
{
    std::string file = a.dir + "/log4cplus.log";
    {
        log4cplus::Initializer init;
        log4cplus::SharedAppenderPtr app(
            new log4cplus::FileAppender(file, std::ios_base::trunc)); // immediate flush by default
        app->setLayout(std::make_unique<log4cplus::PatternLayout>("%D{%Y%m%d_%H%M%S_%q} - %-10p - %m%n"));
        log4cplus::Logger logger = log4cplus::Logger::getInstance("bench");
        logger.addAppender(app);
        logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
        auto t0 = Clock::now();
        for (long i = 0; i < a.lines; ++i)
            LOG4CPLUS_INFO(logger, kMessage);
        auto t1 = Clock::now();
        Result("file.log4cplus.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
        log4cplus::Logger::shutdown();
    }
    ExpectLines(file, a.lines);
}

// --- case 2: asynchronous shared appender ---------------------------------------------------

void AsyncOurs(const Args& a)
{
    std::string file = a.dir + "/ours_async.log";
    std::remove(file.c_str());
    Configure(a.dir, FileAppenderConfig(file, true));
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Info(kMessage);
    auto t1 = Clock::now();
    TLogLibrary::FreeAll(); // the worker writes everything queued before it stops
    auto t2 = Clock::now();
    ExpectLines(file, a.lines);
    Result("async.ours.ns_per_call", Seconds(t0, t1) * 1e9 / a.lines);
    Result("async.ours.lines_per_s", a.lines / Seconds(t0, t2));
}

void AsyncSpdlog(const Args& a)
{
    std::string file = a.dir + "/spdlog_async.log";
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("async", file, true);
    logger->set_pattern(kSpdPattern);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        logger->info(kMessage);
    auto t1 = Clock::now();
    logger.reset();
    spdlog::shutdown(); // drains the queue, joins the worker, flushes and closes the file
    auto t2 = Clock::now();
    ExpectLines(file, a.lines);
    Result("async.spdlog.ns_per_call", Seconds(t0, t1) * 1e9 / a.lines);
    Result("async.spdlog.lines_per_s", a.lines / Seconds(t0, t2));
}

#ifdef KC_BENCH_QUILL
// Quill with its default queue (per thread, growing from 128 KiB) and its default backend
// options. Backend::stop() drains every queue, writes and flushes the file and joins the
// backend thread, as FreeAll does for ours.
void AsyncQuill(const Args& a)
{
    std::string file = a.dir + "/quill_async.log";
    StartQuill();
    auto* logger = QuillLogger(file, "async");
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        LOG_INFO(logger, "{}", kMessage);
    auto t1 = Clock::now();
    quill::Backend::stop();
    auto t2 = Clock::now();
    ExpectLines(file, a.lines);
    Result("async.quill.ns_per_call", Seconds(t0, t1) * 1e9 / a.lines);
    Result("async.quill.lines_per_s", a.lines / Seconds(t0, t2));
}
#endif

// --- case 3: several threads ---------------------------------------------------------------

// "threads<N>.<who>.<sync|async>.lines_per_s"
std::string ThreadsResult(const char* who, bool async)
{
    return "threads" + std::to_string(Threads()) + "." + who + "." + (async ? "async" : "sync") + ".lines_per_s";
}

void RunThreads(long perThread, const std::function<void()>& setup, const std::function<void()>& body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads(); ++t)
        threads.emplace_back([&] {
            setup();
            for (long i = 0; i < perThread; ++i)
                body();
        });
    for (auto& t : threads)
        t.join();
}

void ThreadsOurs(const Args& a, bool async)
{
    std::string file = a.dir + (async ? "/ours_mt_async.log" : "/ours_mt_sync.log");
    std::remove(file.c_str());
    Configure(a.dir, FileAppenderConfig(file, async));
    long perThread = a.lines / Threads();
    auto t0 = Clock::now();
    RunThreads(
        perThread, [] { TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger("")); },
        [] { TLogLibrary::Info(kMessage); });
    TLogLibrary::FreeAll();
    auto t1 = Clock::now();
    ExpectLines(file, perThread * Threads());
    Result(ThreadsResult("ours", async), perThread * Threads() / Seconds(t0, t1));
}

void ThreadsSpdlog(const Args& a, bool async)
{
    std::string file = a.dir + (async ? "/spdlog_mt_async.log" : "/spdlog_mt_sync.log");
    std::shared_ptr<spdlog::logger> logger;
    if (async) {
        spdlog::init_thread_pool(8192, 1);
        logger = spdlog::basic_logger_mt<spdlog::async_factory>("mt", file, true);
    } else {
        logger = spdlog::basic_logger_mt("mt", file, true);
        logger->flush_on(spdlog::level::trace);
    }
    logger->set_pattern(kSpdPattern);
    long perThread = a.lines / Threads();
    auto t0 = Clock::now();
    RunThreads(
        perThread, [] {}, [&] { logger->info(kMessage); });
    logger.reset();
    spdlog::shutdown();
    auto t1 = Clock::now();
    ExpectLines(file, perThread * Threads());
    Result(ThreadsResult("spdlog", async), perThread * Threads() / Seconds(t0, t1));
}

#ifdef KC_BENCH_QUILL
// Every thread on one Quill logger; each thread gets its own queue, made up front by
// Frontend::preallocate() as Quill advises for threads that log.
void ThreadsQuill(const Args& a)
{
    std::string file = a.dir + "/quill_mt_async.log";
    StartQuill();
    auto* logger = QuillLogger(file, "mt");
    long perThread = a.lines / Threads();
    auto t0 = Clock::now();
    RunThreads(
        perThread, [] { quill::Frontend::preallocate(); }, [&] { LOG_INFO(logger, "{}", kMessage); });
    quill::Backend::stop();
    auto t1 = Clock::now();
    ExpectLines(file, perThread * Threads());
    Result(ThreadsResult("quill", true), perThread * Threads() / Seconds(t0, t1));
}
#endif

// --- case 4: rejected message --------------------------------------------------------------

void RejectOurs(const Args& a)
{
    std::string file = a.dir + "/ours_reject.log";
    std::remove(file.c_str());
    TLogLibrary::BasicConfiguration(file, ERROR, false);
    long n = a.lines * 10;
    auto t0 = Clock::now();
    // The barrier makes every call read the logger and its threshold afresh, as calls spread
    // through a program do; without it the compiler could test once for the whole loop.
    for (long i = 0; i < n; ++i) {
        TLogLibrary::Debug(kMessage);
        asm volatile("" ::: "memory");
    }
    auto t1 = Clock::now();
    TLogLibrary::FreeAll();
    if (CountLines(file) > 0)
        std::exit(2); // nothing may have been written
    Result("reject.ours.ns_per_call", Seconds(t0, t1) * 1e9 / n);
}

void RejectSpdlog(const Args& a)
{
    auto logger = spdlog::basic_logger_st("reject", a.dir + "/spdlog_reject.log", true);
    logger->set_level(spdlog::level::err);
    long n = a.lines * 10;
    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        logger->debug(kMessage);
        asm volatile("" ::: "memory");
    }
    auto t1 = Clock::now();
    Result("reject.spdlog.ns_per_call", Seconds(t0, t1) * 1e9 / n);
}

#ifdef KC_BENCH_QUILL
void RejectQuill(const Args& a)
{
    std::string file = a.dir + "/quill_reject.log";
    StartQuill();
    auto* logger = QuillLogger(file, "reject");
    logger->set_log_level(quill::LogLevel::Error);
    long n = a.lines * 10;
    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        LOG_DEBUG(logger, "{}", kMessage);
        asm volatile("" ::: "memory");
    }
    auto t1 = Clock::now();
    quill::Backend::stop();
    if (CountLines(file) > 0)
        std::exit(2);
    Result("reject.quill.ns_per_call", Seconds(t0, t1) * 1e9 / n);
}
#endif

// --- case 4b: format-string calls -----------------------------------------------------------
// The same line with three arguments formatted by the logging call: accepted into a file,
// one write per line (as case 1), and rejected below the threshold, where nothing may be
// formatted at all.

constexpr long kFormatCount = 42;
constexpr double kFormatMs = 3.25;
const std::string kFormatFolder = "C:\\Programmi\\Kelto";

void FormatOurs(const Args& a)
{
    std::string file = a.dir + "/ours_format.log";
    std::remove(file.c_str());
    TLogLibrary::BasicConfiguration(file, INFO, false);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Infof("copied {} files to {} in {:.1f} ms", kFormatCount + i, kFormatFolder, kFormatMs);
    auto t1 = Clock::now();
    long n = a.lines * 10;
    auto t2 = Clock::now();
    for (long i = 0; i < n; ++i) {
        TLogLibrary::Debugf("copied {} files to {} in {:.1f} ms", kFormatCount + i, kFormatFolder, kFormatMs);
        asm volatile("" ::: "memory");
    }
    auto t3 = Clock::now();
    TLogLibrary::FreeAll();
    ExpectLines(file, a.lines);
    Result("format.ours.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
    Result("format.ours.reject_ns_per_call", Seconds(t2, t3) * 1e9 / n);
}

void FormatSpdlog(const Args& a)
{
    std::string file = a.dir + "/spdlog_format.log";
    auto logger = spdlog::basic_logger_st("format", file, true);
    logger->set_pattern(kSpdPattern);
    logger->flush_on(spdlog::level::trace);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        logger->info("copied {} files to {} in {:.1f} ms", kFormatCount + i, kFormatFolder, kFormatMs);
    auto t1 = Clock::now();
    long n = a.lines * 10;
    auto t2 = Clock::now();
    for (long i = 0; i < n; ++i) {
        logger->debug("copied {} files to {} in {:.1f} ms", kFormatCount + i, kFormatFolder, kFormatMs);
        asm volatile("" ::: "memory");
    }
    auto t3 = Clock::now();
    spdlog::drop_all();
    logger.reset();
    ExpectLines(file, a.lines);
    Result("format.spdlog.ns_per_line", Seconds(t0, t1) * 1e9 / a.lines);
    Result("format.spdlog.reject_ns_per_call", Seconds(t2, t3) * 1e9 / n);
}

// --- case 5: layouts -----------------------------------------------------------------------

void Layouts(const Args& a)
{
    TLoggingEvent event(INFO, kMessage, "root", "bench", "", "kc_bench", "BENCHHOST");
    std::vector<std::pair<std::string, std::unique_ptr<TLayout>>> layouts;
    layouts.emplace_back("simple", std::make_unique<TSimpleLayout>());
    layouts.emplace_back("pattern", std::make_unique<TPatternLayout>("%d{yyyy-mm-dd hh:nn:ss,zzz} [%-7p] %L: %m"));
    layouts.emplace_back("csv", std::make_unique<TCSVLayout>());
    layouts.emplace_back("html", std::make_unique<THTMLLayout>());
    layouts.emplace_back("xml", std::make_unique<TXMLLayout>());
    layouts.emplace_back("json", std::make_unique<TJSONLayout>());
    size_t sink = 0;
    // As the file appenders use a layout: each event written into the appender's own line
    // buffer (spdlog's formatter likewise writes into a buffer).
    std::string line;
    for (auto& [name, layout] : layouts) {
        auto t0 = Clock::now();
        for (long i = 0; i < a.lines; ++i) {
            line.clear();
            layout->FormatTo(line, event);
            sink += line.size();
        }
        auto t1 = Clock::now();
        Result("layout.ours." + name + ".ns_per_event", Seconds(t0, t1) * 1e9 / a.lines);
    }
    // spdlog's pattern formatter on a comparable pattern, for scale.
    spdlog::pattern_formatter formatter("%Y-%m-%d %H:%M:%S,%e [%-7l] %n: %v");
    spdlog::details::log_msg msg("root", spdlog::level::info, kMessage);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i) {
        spdlog::memory_buf_t buf;
        formatter.format(msg, buf);
        sink += buf.size();
    }
    auto t1 = Clock::now();
    Result("layout.spdlog.pattern.ns_per_event", Seconds(t0, t1) * 1e9 / a.lines);
    // spdlog has no JSON layout; its users write JSON lines with a pattern like this one,
    // which escapes nothing (a quote in a message breaks the line). For scale.
    spdlog::pattern_formatter jsonFormatter(
        R"({"time":"%Y-%m-%dT%H:%M:%S.%e%z","level":"%l","message":"%v","logger":"%n","thread":%t})");
    t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i) {
        spdlog::memory_buf_t buf;
        jsonFormatter.format(msg, buf);
        sink += buf.size();
    }
    t1 = Clock::now();
    Result("layout.spdlog.json_pattern.ns_per_event", Seconds(t0, t1) * 1e9 / a.lines);
#ifdef KC_BENCH_QUILL
    // Quill's pattern formatter on the same pattern, as its backend calls it for each line:
    // the message already formatted, the thread and process ids already as text, into the
    // formatter's own reused buffer.
    {
        quill::PatternFormatter quillFormatter(quill::PatternFormatterOptions(
            "%(time) [%(log_level:<7)] %(logger): %(message)", "%Y-%m-%d %H:%M:%S,%Qms"));
        static constexpr quill::MacroMetadata metadata{
            "kc_bench.cpp:1", "Layouts", "{}", nullptr, quill::LogLevel::Info, quill::MacroMetadata::Event::Log};
        const auto stamp = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        auto q0 = Clock::now();
        for (long i = 0; i < a.lines; ++i)
            sink +=
                quillFormatter.format(stamp, "12345", "", "4321", "root", "INFO", "I", metadata, nullptr, kMessage, "")
                    .size();
        auto q1 = Clock::now();
        Result("layout.quill.pattern.ns_per_event", Seconds(q0, q1) * 1e9 / a.lines);
    }
#endif
    if (sink == 0)
        std::exit(2);
}

// --- case 6: memory of queued events ------------------------------------------------------

// The asynchronous worker's queue, filled while its worker has not started yet, so that all
// events are queued at once; then the worker is started and writes them all.
void MemoryOurs(const Args& a)
{
    std::string file = a.dir + "/ours_queue.log";
    std::remove(file.c_str());
    TFileAppender appender(file, std::make_unique<TSimpleLayout>(), false);
    long before = ProcStatusBytes("VmRSS");
    long peakBefore = ProcStatusBytes("VmHWM");
    {
        TActualAppenderThread worker(&appender);
        TLoggingEvent event(INFO, kMessage, "root", "bench", "", "kc_bench", "BENCHHOST");
        for (long i = 0; i < a.lines; ++i)
            worker.RequestLogging(&event);
        long queued = worker.QueueCount();
        long after = ProcStatusBytes("VmRSS");
        long peak = ProcStatusBytes("VmHWM");
        if (queued != a.lines)
            std::exit(2);
        Result("memory.ours.bytes_per_event", double(after - before) / queued);
        Result("memory.ours.peak_rss_mb", peak / 1048576.0);
        Result("memory.ours.peak_before_mb", peakBefore / 1048576.0);
        worker.Start();
        worker.Terminate();
        worker.WaitFor();
    }
    ExpectLines(file, a.lines);
}

#ifdef KC_BENCH_QUILL
// The same for Quill: its backend not started yet, so all the lines wait in the logging
// thread's queue (the default one, which grows), then the backend writes them all.
void MemoryQuill(const Args& a)
{
    std::string file = a.dir + "/quill_queue.log";
    auto* logger = QuillLogger(file, "memory");
    long before = ProcStatusBytes("VmRSS");
    long peakBefore = ProcStatusBytes("VmHWM");
    for (long i = 0; i < a.lines; ++i)
        LOG_INFO(logger, "{}", kMessage);
    long after = ProcStatusBytes("VmRSS");
    long peak = ProcStatusBytes("VmHWM");
    Result("memory.quill.bytes_per_event", double(after - before) / a.lines);
    Result("memory.quill.peak_rss_mb", peak / 1048576.0);
    Result("memory.quill.peak_before_mb", peakBefore / 1048576.0);
    StartQuill();
    quill::Backend::stop();
    ExpectLines(file, a.lines);
}
#endif

// --- case 9: the bounded queue ----------------------------------------------------------------

// The asynchronous file appender with its queue bounded to 8192 events and a full queue
// blocking the caller, against spdlog's asynchronous logger with its 8192-slot blocking
// queue: lines per second until the file is complete, and the resident memory the process
// grew by while the lines passed (its peak above the size before the first call).
void QueueOurs(const Args& a)
{
    std::string file = a.dir + "/ours_bounded.log";
    std::remove(file.c_str());
    Configure(a.dir,
        FileAppenderConfig(file, true) +
            "LogLibrary.appender.A.QueueLimit=8192\n"
            "LogLibrary.appender.A.QueueFullPolicy=Block\n");
    const long before = ProcStatusBytes("VmRSS");
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        TLogLibrary::Info(kMessage);
    TLogLibrary::FreeAll();
    auto t1 = Clock::now();
    const long peak = ProcStatusBytes("VmHWM");
    ExpectLines(file, a.lines);
    Result("queue.ours.lines_per_s", a.lines / Seconds(t0, t1));
    Result("queue.ours.growth_mb", (peak - before) / 1048576.0);
}

void QueueSpdlog(const Args& a)
{
    std::string file = a.dir + "/spdlog_bounded.log";
    const long before = ProcStatusBytes("VmRSS");
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bounded", file, true);
    logger->set_pattern(kSpdPattern);
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        logger->info(kMessage);
    logger.reset();
    spdlog::shutdown();
    auto t1 = Clock::now();
    const long peak = ProcStatusBytes("VmHWM");
    ExpectLines(file, a.lines);
    Result("queue.spdlog.lines_per_s", a.lines / Seconds(t0, t1));
    Result("queue.spdlog.growth_mb", (peak - before) / 1048576.0);
}

#ifdef KC_BENCH_QUILL
// Quill's bounded blocking queue. Its size is in bytes (a power of two): one of these lines
// takes 48 bytes in it (a 16-byte header and the message with its terminating zero), so
// 8192 lines need 384 KiB, which Quill rounds up to 512 KiB (10,922 lines).
struct QuillBoundedOptions {
    static constexpr quill::QueueType queue_type = quill::QueueType::BoundedBlocking;
    static constexpr size_t initial_queue_capacity = 8192u * 48u;
    static constexpr uint32_t blocking_queue_retry_interval_ns =
        quill::FrontendOptions::blocking_queue_retry_interval_ns;
    static constexpr size_t unbounded_queue_max_capacity = quill::FrontendOptions::unbounded_queue_max_capacity;
    static constexpr quill::HugePagesPolicy huge_pages_policy = quill::HugePagesPolicy::Never;
};

void QueueQuill(const Args& a)
{
    std::string file = a.dir + "/quill_bounded.log";
    const long before = ProcStatusBytes("VmRSS");
    StartQuill();
    auto* logger = QuillLogger<quill::FrontendImpl<QuillBoundedOptions>>(file, "bounded");
    auto t0 = Clock::now();
    for (long i = 0; i < a.lines; ++i)
        LOG_INFO(logger, "{}", kMessage);
    quill::Backend::stop();
    auto t1 = Clock::now();
    const long peak = ProcStatusBytes("VmHWM");
    ExpectLines(file, a.lines);
    Result("queue.quill.lines_per_s", a.lines / Seconds(t0, t1));
    Result("queue.quill.growth_mb", (peak - before) / 1048576.0);
}
#endif

// --- case 10: latency of single calls --------------------------------------------------------
//
// KC_BENCH_LINES calls in all, shared by Threads() threads, each thread on its own logger as
// in case 3. Every thread notes the time of each timed batch of its calls, divided by the
// batch's size; the percentiles are taken over the notes of all threads together.
//
// A synchronous line costs a write system call, several hundred ns, and the clock read
// (steady_clock, the vDSO's clock_gettime, about 20 ns here) a small part of that: each
// call is timed alone. An asynchronous call costs about as much as the clock read itself,
// so timing it alone would mostly time the clock: it is timed in batches of kAsyncBatch
// calls, which puts a read's cost at an eighth on each call. The price: a single slow call
// shows as its batch's average, so the 99.9th percentile and the worst figure of the
// asynchronous calls are an eighth of that call's time or more, not its full time.
constexpr int kSyncBatch = 1;
constexpr int kAsyncBatch = 8;

// The clock's own cost: the median of 100,000 timed empty batches, what every timed
// batch above includes once.
double ClockCostNs()
{
    std::vector<double> v(100000);
    for (auto& x : v) {
        auto t0 = Clock::now();
        auto t1 = Clock::now();
        x = std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Times the calls in batches of ABatch and prints "<AName>.t<threads>.{p50,p99,p999,max}"
// in ns per call; returns how many calls were made (for the check of the file).
template <typename Setup, typename Call>
long TimeCalls(const Args& a, const std::string& AName, int ABatch, Setup setup, Call call)
{
    const int threads = Threads();
    const long batches = a.lines / threads / ABatch;
    std::vector<std::vector<float>> notes(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            setup();
            auto& mine = notes[t];
            mine.resize(batches); // touched before the first call
            for (long b = 0; b < batches; ++b) {
                auto t0 = Clock::now();
                for (int i = 0; i < ABatch; ++i)
                    call();
                auto t1 = Clock::now();
                mine[b] = static_cast<float>(std::chrono::duration<double, std::nano>(t1 - t0).count() / ABatch);
            }
        });
    for (auto& t : pool)
        t.join();
    std::vector<float> all;
    for (auto& n : notes)
        all.insert(all.end(), n.begin(), n.end());
    if (all.empty())
        std::exit(2);
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]; };
    const std::string name = AName + ".t" + std::to_string(threads);
    Result(name + ".p50", at(0.5));
    Result(name + ".p99", at(0.99));
    Result(name + ".p999", at(0.999));
    Result(name + ".max", all.back());
    Result("latency.clock.ns", ClockCostNs());
    return batches * ABatch * threads;
}

void LatencyOurs(const Args& a, bool async)
{
    std::string file = a.dir + "/ours_latency.log";
    std::remove(file.c_str());
    Configure(a.dir, FileAppenderConfig(file, async));
    const long calls = TimeCalls(
        a, async ? "latency.async.ours" : "latency.sync.ours", async ? kAsyncBatch : kSyncBatch,
        [] { TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger("")); }, [] { TLogLibrary::Info(kMessage); });
    TLogLibrary::FreeAll();
    ExpectLines(file, calls);
}

// spdlog as in cases 1-3: asynchronous with its 8192-slot queue blocking when full,
// synchronous with a flush per line.
void LatencySpdlog(const Args& a, bool async)
{
    std::string file = a.dir + "/spdlog_latency.log";
    std::shared_ptr<spdlog::logger> logger;
    if (async) {
        spdlog::init_thread_pool(8192, 1);
        logger = spdlog::basic_logger_mt<spdlog::async_factory>("latency", file, true);
    } else {
        logger = spdlog::basic_logger_mt("latency", file, true);
        logger->flush_on(spdlog::level::trace);
    }
    logger->set_pattern(kSpdPattern);
    const long calls = TimeCalls(
        a, async ? "latency.async.spdlog" : "latency.sync.spdlog", async ? kAsyncBatch : kSyncBatch, [] {},
        [&] { logger->info(kMessage); });
    logger.reset();
    spdlog::shutdown();
    ExpectLines(file, calls);
}

#ifdef KC_BENCH_QUILL
// Quill with its default queue. Quill has no synchronous mode; its counterpart of "the line
// is in the file when the call returns" is the logger's immediate flush, which makes each
// call wait until the backend has written and flushed it: a round trip to the backend
// thread, which naps 100 us when it finds nothing to do, so a call takes hundreds of us.
// That mode makes a hundredth of the calls (at least 1000), or it alone would take minutes.
void LatencyQuill(const Args& a, bool async)
{
    std::string file = a.dir + "/quill_latency.log";
    StartQuill();
    auto* logger = QuillLogger(file, "latency");
    Args calls = a;
    if (!async) {
        logger->set_immediate_flush(1);
        calls.lines = std::max(a.lines / 100, 1000L);
    }
    const long made = TimeCalls(
        calls, async ? "latency.async.quill" : "latency.sync.quill", async ? kAsyncBatch : kSyncBatch,
        [] { quill::Frontend::preallocate(); }, [&] { LOG_INFO(logger, "{}", kMessage); });
    quill::Backend::stop();
    ExpectLines(file, made);
}
#endif

// --- database appender: synchronous inserts ------------------------------------------------

void CreateTables(const std::string& db)
{
    std::ifstream in(KC_SOURCE_DIR "/docs/sql/sqlite.sql");
    std::stringstream sql;
    sql << in.rdbuf();
    kclog::ado::UniqueSqlite h;
    if (sqlite3_open(db.c_str(), h.put()) != SQLITE_OK ||
        sqlite3_exec(h.get(), sql.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create tables in %s\n", db.c_str());
        std::exit(2);
    }
}

long CountRows(const std::string& db)
{
    kclog::ado::UniqueSqlite h;
    sqlite3_open(db.c_str(), h.put());
    kclog::ado::UniqueSqliteStmt st;
    long rows = -1;
    if (sqlite3_prepare_v2(h.get(), "SELECT COUNT(*) FROM WS_LOG_MESSAGES", -1, st.put(), nullptr) == SQLITE_OK &&
        sqlite3_step(st.get()) == SQLITE_ROW)
        rows = sqlite3_column_int64(st.get(), 0);
    return rows;
}

// The database appender configured on AConnectionString: one row that opens the
// connection (not timed), then a.dbRows rows, each committed on its own; their seconds.
double TimeOurDbInserts(const Args& a, const std::string& AConnectionString)
{
    Configure(a.dir,
        "LogLibrary.defaultLogger=INFO, DB\n"
        "LogLibrary.appender.DB=TDBAppender\n"
        "LogLibrary.appender.DB.LogInserter=TADOLogInserter\n"
        "LogLibrary.appender.DB.LogInserter.ADO.ConnectionString=" +
            AConnectionString + "\n");
    TLogLibrary::Info("connect");
    auto t0 = Clock::now();
    for (long i = 0; i < a.dbRows; ++i)
        TLogLibrary::Info(kMessage);
    auto t1 = Clock::now();
    TLogLibrary::FreeAll();
    return Seconds(t0, t1);
}

void DbOurs(const Args& a)
{
    std::string db = a.dir + "/ours.db";
    std::remove(db.c_str());
    CreateTables(db);
    const double seconds = TimeOurDbInserts(a, "Provider=SQLite;Data Source=" + db);
    if (CountRows(db) != a.dbRows + 1) {
        std::fprintf(stderr, "%s: %ld rows, expected %ld\n", db.c_str(), CountRows(db), a.dbRows + 1);
        std::exit(2);
    }
    Result("db.sqlite.ours.inserts_per_s", a.dbRows / seconds);
}

// The database away: another connection holds the SQLite file locked for the whole run. The
// first call meets the lock and waits out the one-second time-out (not timed); every further
// call goes to the outbox file. Calls per second and the worst single call while the
// database is away; every row must be in the outbox when the appender has ended.
void DbOutage(const Args& a)
{
    const std::string db = a.dir + "/outage.db";
    const std::string outbox = a.dir + "/outage.outbox";
    std::remove(db.c_str());
    std::remove(outbox.c_str());
    std::remove((outbox + ".done").c_str());
    CreateTables(db);
    kclog::ado::UniqueSqlite holder;
    if (sqlite3_open(db.c_str(), holder.put()) != SQLITE_OK ||
        sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s\n", db.c_str());
        std::exit(2);
    }
    Configure(a.dir,
        "LogLibrary.defaultLogger=INFO, DB\n"
        "LogLibrary.appender.DB=TDBAppender\n"
        "LogLibrary.appender.DB.LogInserter=TADOLogInserter\n"
        "LogLibrary.appender.DB.LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=" +
            db +
            "\n"
            "LogLibrary.appender.DB.LogInserter.ADO.ConnectionTimeout=1\n"
            "LogLibrary.appender.DB.OutboxFile=" +
            outbox +
            "\n"
            "LogLibrary.appender.DB.DrainTimeout=1\n");
    TLogLibrary::Info("meets the lock");
    double worst = 0;
    auto t0 = Clock::now();
    for (long i = 0; i < a.dbRows; ++i) {
        const auto c0 = Clock::now();
        TLogLibrary::Info(kMessage);
        worst = std::max(worst, Seconds(c0, Clock::now()));
    }
    auto t1 = Clock::now();
    TLogLibrary::FreeAll();
    sqlite3_exec(holder.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    const std::size_t kept = kclog::TDbOutbox(outbox, 1ull << 40).PendingRows();
    if (kept != static_cast<std::size_t>(a.dbRows + 1)) {
        std::fprintf(stderr, "%s: %zu rows, expected %ld\n", outbox.c_str(), kept, a.dbRows + 1);
        std::exit(2);
    }
    Result("db.outage.calls_per_s", a.dbRows / Seconds(t0, t1));
    Result("db.outage.worst_call_ms", worst * 1e3);
}

// The floor: the same statement prepared once, its twelve values bound and executed per
// row, each row committed on its own as the appender's are.
void DbRaw(const Args& a)
{
    std::string db = a.dir + "/raw.db";
    std::remove(db.c_str());
    CreateTables(db);
    kclog::ado::UniqueSqlite connection;
    sqlite3_open(db.c_str(), connection.put());
    kclog::ado::UniqueSqliteStmt statement;
    const char* sql =
        "INSERT INTO WS_LOG_MESSAGES (loggername, startTime, levelCode, msg, programName, computerName, logUser, "
        "logType, thread, exceptionMsg, exceptionClass, logLevel) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(connection.get(), sql, -1, statement.put(), nullptr) != SQLITE_OK)
        std::exit(2);
    sqlite3_stmt* const st = statement.get();
    auto t0 = Clock::now();
    for (long i = 0; i < a.dbRows; ++i) {
        sqlite3_bind_text(st, 1, "root", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "20240305_140709_042", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, 30000);
        sqlite3_bind_text(st, 4, kMessage, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, "kc_bench", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 6, "BENCHHOST", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 7, "bench", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 8, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 9, "12345", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 10, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 11, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 12, "INFO", -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            std::exit(2);
        sqlite3_reset(st);
    }
    auto t1 = Clock::now();
    statement.reset();
    connection.reset();
    if (CountRows(db) != a.dbRows)
        std::exit(2);
    Result("db.sqlite.raw.inserts_per_s", a.dbRows / Seconds(t0, t1));
}

// --- database appender on PostgreSQL through ODBC ---------------------------------------
// The connection string comes from KC_BENCH_PG (printed by scripts/pg-test-server.sh); the
// tables exist there already. Each case empties the message table first.

// Prints the ODBC error of a handle and ends the run.
[[noreturn]] void OdbcFail(SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    SQLCHAR state[6] = {0}, text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "%s: %s %s\n", what, state, text);
    std::exit(2);
}

struct Odbc {
    kclog::ado::UniqueOdbcEnv env;
    kclog::ado::UniqueOdbcDbc connection;
    SQLHDBC dbc = SQL_NULL_HDBC;
    explicit Odbc(const std::string& cs)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env.put());
        SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env.get(), connection.put());
        dbc = connection.get();
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        SQLRETURN rc = SQLDriverConnect(
            dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            OdbcFail(SQL_HANDLE_DBC, dbc, "ODBC connection");
    }
    ~Odbc()
    {
        SQLDisconnect(dbc);
        connection.reset();
        env.reset();
    }
    void Exec(const char* sql)
    {
        kclog::ado::UniqueOdbcStmt st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, st.put());
        SQLRETURN rc = SQLExecDirect(st.get(), (SQLCHAR*)sql, SQL_NTS); // SQL_NO_DATA: nothing to delete
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            OdbcFail(SQL_HANDLE_STMT, st.get(), sql);
    }
    long Rows()
    {
        kclog::ado::UniqueOdbcStmt st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, st.put());
        SQLBIGINT n = -1;
        SQLLEN ind = 0;
        if (SQL_SUCCEEDED(SQLExecDirect(st.get(), (SQLCHAR*)"SELECT COUNT(*) FROM WS_LOG_MESSAGES", SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(st.get())))
            SQLGetData(st.get(), 1, SQL_C_SBIGINT, &n, 0, &ind);
        return static_cast<long>(n);
    }
};

std::string PgConnectionString()
{
    const char* cs = std::getenv("KC_BENCH_PG");
    if (!cs || !*cs) {
        std::fprintf(stderr, "KC_BENCH_PG is not set\n");
        std::exit(2);
    }
    return cs;
}

void DbPgOurs(const Args& a)
{
    std::string cs = PgConnectionString();
    Odbc check(cs);
    check.Exec("DELETE FROM WS_LOG_MESSAGES");
    const double seconds = TimeOurDbInserts(a, cs);
    if (check.Rows() != a.dbRows + 1) {
        std::fprintf(stderr, "PostgreSQL: %ld rows, expected %ld\n", check.Rows(), a.dbRows + 1);
        std::exit(2);
    }
    Result("db.pg.ours.inserts_per_s", a.dbRows / seconds);
}

void DbPgRaw(const Args& a)
{
    Odbc db(PgConnectionString());
    db.Exec("DELETE FROM WS_LOG_MESSAGES");
    kclog::ado::UniqueOdbcStmt statement;
    SQLAllocHandle(SQL_HANDLE_STMT, db.dbc, statement.put());
    const SQLHSTMT st = statement.get();
    const char* sql =
        "INSERT INTO WS_LOG_MESSAGES (loggername, startTime, levelCode, msg, programName, computerName, logUser, "
        "logType, thread, exceptionMsg, exceptionClass, logLevel) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
    if (!SQL_SUCCEEDED(SQLPrepare(st, (SQLCHAR*)sql, SQL_NTS)))
        OdbcFail(SQL_HANDLE_STMT, st, "prepare");
    const char* texts[12] = {"root", "20240305_140709_042", nullptr, kMessage, "kc_bench", "BENCHHOST", "bench", "",
        "12345", "", "", "INFO"};
    SQLLEN lens[12];
    SQLINTEGER level = 30000;
    for (int i = 0; i < 12; ++i) {
        if (i == 2) {
            lens[i] = 0;
            SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &level, 0, &lens[i]);
        } else {
            lens[i] = SQL_NTS;
            SQLBindParameter(
                st, i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, (SQLPOINTER)texts[i], 0, &lens[i]);
        }
    }
    auto t0 = Clock::now();
    for (long i = 0; i < a.dbRows; ++i)
        if (!SQL_SUCCEEDED(SQLExecute(st)))
            OdbcFail(SQL_HANDLE_STMT, st, "insert");
    auto t1 = Clock::now();
    statement.reset();
    if (db.Rows() != a.dbRows) {
        std::fprintf(stderr, "PostgreSQL: %ld rows, expected %ld\n", db.Rows(), a.dbRows);
        std::exit(2);
    }
    Result("db.pg.raw.inserts_per_s", a.dbRows / Seconds(t0, t1));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kc_bench MODE WORKDIR\n");
        return 1;
    }
    Args a{argv[2], EnvCount("KC_BENCH_LINES", 1000000), EnvCount("KC_BENCH_DB_ROWS", 2000)};
    std::string mode = argv[1];
    const std::map<std::string, std::function<void()>> modes = {
        {"file-ours", [&] { FileOurs(a); }},
        {"file-raw", [&] { FileRaw(a); }},
        {"file-pair", [&] { FilePair(a); }},
        {"file-spdlog", [&] { FileSpdlog(a); }},
        {"file-log4cplus", [&] { FileLog4cplus(a); }},
        {"async-ours", [&] { AsyncOurs(a); }},
        {"async-spdlog", [&] { AsyncSpdlog(a); }},
        {"threads-sync-ours", [&] { ThreadsOurs(a, false); }},
        {"threads-async-ours", [&] { ThreadsOurs(a, true); }},
        {"threads-sync-spdlog", [&] { ThreadsSpdlog(a, false); }},
        {"threads-async-spdlog", [&] { ThreadsSpdlog(a, true); }},
        {"reject-ours", [&] { RejectOurs(a); }},
        {"reject-spdlog", [&] { RejectSpdlog(a); }},
        {"format-ours", [&] { FormatOurs(a); }},
        {"format-spdlog", [&] { FormatSpdlog(a); }},
        {"layouts", [&] { Layouts(a); }},
        {"memory-ours", [&] { MemoryOurs(a); }},
        {"queue-ours", [&] { QueueOurs(a); }},
        {"queue-spdlog", [&] { QueueSpdlog(a); }},
        {"db-sqlite-ours", [&] { DbOurs(a); }},
        {"db-sqlite-raw", [&] { DbRaw(a); }},
        {"db-outage", [&] { DbOutage(a); }},
        {"db-pg-ours", [&] { DbPgOurs(a); }},
        {"db-pg-raw", [&] { DbPgRaw(a); }},
        {"latency-async-ours", [&] { LatencyOurs(a, true); }},
        {"latency-sync-ours", [&] { LatencyOurs(a, false); }},
        {"latency-async-spdlog", [&] { LatencySpdlog(a, true); }},
        {"latency-sync-spdlog", [&] { LatencySpdlog(a, false); }},
        // The optional peers this binary holds, one a line, for bench/run.sh.
        {"peers",
            [&] {
#ifdef KC_BENCH_QUILL
                std::printf("quill\n");
#endif
            }},
#ifdef KC_BENCH_QUILL
        {"async-quill", [&] { AsyncQuill(a); }},
        {"threads-async-quill", [&] { ThreadsQuill(a); }},
        {"reject-quill", [&] { RejectQuill(a); }},
        {"memory-quill", [&] { MemoryQuill(a); }},
        {"queue-quill", [&] { QueueQuill(a); }},
        {"latency-async-quill", [&] { LatencyQuill(a, true); }},
        {"latency-sync-quill", [&] { LatencyQuill(a, false); }},
#endif
    };
    auto it = modes.find(mode);
    if (it == modes.end()) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 1;
    }
    InitializeLogLibraryUnits();
    TLogLibrary::ForceCurrentWorkDirectory(a.dir);
    it->second();
    TLogLibrary::FreeAll();
    FinalizeLogLibraryUnits();
    return 0;
}
