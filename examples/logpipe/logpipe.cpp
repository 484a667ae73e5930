// logpipe: logs the lines of standard input through the logging library.
//
//   logpipe CONFIG_FILE                      configure from a property file
//   logpipe --basic LOGFILE LEVEL [--html]   one file appender at LEVEL, plain or HTML
//
// Each input line is LEVEL<TAB>MESSAGE or LEVEL<TAB>TYPE<TAB>MESSAGE. The level name is read
// as the library reads level names (OFF, FATAL, ERROR, WARN, INFO, ADVINFO, DEBUG, TRACE,
// ALL, in any case). A line with an unknown level, or without a tab, is reported on standard
// error with its line number and skipped. Lines that an appender could not write (its
// destination refused them, or had closed) or that a bounded asynchronous queue dropped are
// noted on standard error once, at the end. The exit status is 1 after either, otherwise 0.
// A line longer than 1 MiB is cut there (at a character boundary), logged, and reported on
// standard error; the rest of it is read past without being kept.
//
// Exit status 2, with a message on standard error, before any input is read: a usage error,
// a configuration file that is missing or unreadable, or a configuration under which no
// appender of the root logger could open its destination (its appenders are built at
// start, not with the first message, to know this). A configuration file name without a
// directory is looked for in the library's work directory (the directory of the
// executable), as the library does. Details are in the library's diagnostics file (beside
// the executable, named after it with ".LogLibrary.log").
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "logging/event/LogLevel.h"
#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LogLibraryUnits.h"
#include "logging/api/Logger.h"
#include "base/Text.h"
#include "base/Utf.h"
#include "logging/output/ClientThreadAppender.h"
#include "logging/output/SharedThreadAppender.h"

using namespace kclog;

namespace {

// The longest input line logged whole; longer ones are cut here.
constexpr std::size_t MaxLineBytes = 1024 * 1024;

// Outcomes of setting up.
enum class TSetup {
    Ready,
    UsageError,
    Failed
};

void Usage()
{
    std::cerr << "usage: logpipe CONFIG_FILE\n"
                 "       logpipe --basic LOGFILE LEVEL [--html]\n"
                 "Reads LEVEL<TAB>MESSAGE or LEVEL<TAB>TYPE<TAB>MESSAGE lines from standard input.\n";
}

// True when the file can be opened for reading.
bool Readable(const std::string& AFileName)
{
    std::filesystem::path path(std::u8string(AFileName.begin(), AFileName.end()));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// Configures the library from the arguments; a failure is told on standard error.
TSetup Configure(const std::vector<std::string>& AArgs)
{
    if (AArgs.size() == 1 && AArgs[0].rfind("--", 0) != 0) {
        std::string file = AArgs[0];
        if (ExtractFilePath(file).empty())
            file = TLogLibraryFunctions::GetCurrentWorkDirectory() + file;
        // Configured all the same, so that the diagnostics file tells what the library saw.
        const bool readable = Readable(file);
        TLogLibrary::LoadConfigurationFromFile(AArgs[0], "");
        if (!readable) {
            std::cerr << "logpipe: cannot read configuration file '" << file << "'\n";
            return TSetup::Failed;
        }
        return TSetup::Ready;
    }
    if ((AArgs.size() == 3 || AArgs.size() == 4) && AArgs[0] == "--basic") {
        bool html = AArgs.size() == 4;
        if (html && AArgs[3] != "--html")
            return TSetup::UsageError;
        const TLevel* level = toLevel(AArgs[2]);
        if (!level) {
            std::cerr << "logpipe: unknown level '" << AArgs[2] << "'\n";
            return TSetup::UsageError;
        }
        TLogLibrary::BasicConfiguration(AArgs[1], level, html);
        return TSetup::Ready;
    }
    return TSetup::UsageError;
}

// Builds the current logger's appenders now and tells whether at least one has an open
// destination (a file appender whose file could not be opened stays closed).
bool AnyDestinationOpen()
{
    TLogger* logger = TLogLibrary::GetCurrentLogger();
    if (!logger)
        return false;
    if (!logger->IsOperational())
        logger->SetOperational(true, false);
    for (int i = 0; i < logger->AppenderCount(); ++i) {
        TAppender* appender = logger->GetAppenderAt(i);
        if (auto* client = dynamic_cast<TClientThreadAppender*>(appender))
            appender = client->GetServerThreadAppender();
        if (auto* shared = dynamic_cast<TSharedThreadAppender*>(appender))
            appender = shared->GetActualAppender();
        if (!appender->IsClosed())
            return true;
    }
    return false;
}

// Whether every event the current logger's appenders were given has been written: waits
// until each asynchronous appender has written its backlog, then asks each layer of each
// appender (client, shared, real) for events it could not write or dropped.
bool EverythingWritten()
{
    TLogger* logger = TLogLibrary::GetCurrentLogger();
    if (!logger)
        return true;
    std::uint64_t lost = 0;
    for (int i = 0; i < logger->AppenderCount(); ++i) {
        TAppender* appender = logger->GetAppenderAt(i);
        lost += appender->GetFailedCount();
        if (auto* client = dynamic_cast<TClientThreadAppender*>(appender))
            appender = client->GetServerThreadAppender();
        if (auto* shared = dynamic_cast<TSharedThreadAppender*>(appender)) {
            // The worker never stops while events are queued: the backlog runs out.
            while (shared->GetQueueCount() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lost += shared->GetDroppedCount() + shared->GetFailedCount();
            appender = shared->GetActualAppender();
        }
        lost += appender->GetFailedCount();
    }
    return lost == 0;
}

// Drops an incomplete UTF-8 character from the end of AText.
void DropIncompleteCharacter(std::string& AText)
{
    // The last character starts at the last byte that is no continuation byte (10xxxxxx).
    std::size_t start = AText.size();
    while (start > 0 && AText.size() - start < 3 && (static_cast<unsigned char>(AText[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    --start;
    const unsigned char lead = static_cast<unsigned char>(AText[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (start + length > AText.size())
        AText.resize(start);
}

// Reads the next line of AIn into ALine, without its line feed. Of a line longer than
// MaxLineBytes only the first MaxLineBytes bytes are kept (less an incomplete character at
// the end) and ACut is set; the rest is read past. False at the end of the input.
bool ReadLine(std::istream& AIn, std::string& ALine, bool& ACut)
{
    using traits = std::char_traits<char>;
    ALine.clear();
    ACut = false;
    std::streambuf* in = AIn.rdbuf();
    int c = in->sbumpc();
    if (c == traits::eof())
        return false;
    for (; c != traits::eof() && c != '\n'; c = in->sbumpc()) {
        if (ALine.size() < MaxLineBytes)
            ALine.push_back(static_cast<char>(c));
        else
            ACut = true;
    }
    if (ACut)
        DropIncompleteCharacter(ALine);
    return true;
}

// Logs every line of standard input; the number of lines that were rejected.
int Pipe()
{
    int rejected = 0;
    long long number = 0;
    std::string line;
    bool cut = false;
    while (ReadLine(std::cin, line, cut)) {
        ++number;
        if (cut)
            std::cerr << "logpipe: line " << number << ": longer than " << MaxLineBytes << " bytes, cut there\n";
        else if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            std::cerr << "logpipe: line " << number << ": expected LEVEL<TAB>MESSAGE\n";
            ++rejected;
            continue;
        }
        std::string_view levelName = std::string_view(line).substr(0, tab);
        const TLevel* level = toLevel(levelName);
        if (!level) {
            std::cerr << "logpipe: line " << number << ": unknown level '" << levelName << "'\n";
            ++rejected;
            continue;
        }
        std::string_view rest = std::string_view(line).substr(tab + 1);
        std::string_view type;
        std::size_t second = rest.find('\t');
        if (second != std::string_view::npos) {
            type = rest.substr(0, second);
            rest = rest.substr(second + 1);
        }
        TLogLibrary::Log(level, rest, type, nullptr);
    }
    return rejected;
}

int Run(const std::vector<std::string>& AArgs)
{
    std::ios::sync_with_stdio(false); // standard input read through a buffer of its own
    InitializeLogLibraryUnits();
    int status = 0;
    switch (Configure(AArgs)) {
    case TSetup::UsageError:
        Usage();
        status = 2;
        break;
    case TSetup::Failed: status = 2; break;
    case TSetup::Ready:
        if (!AnyDestinationOpen()) {
            std::cerr << "logpipe: no appender could open its destination (see '" << TLogLibrary::DiagnosticsFileName()
                      << "')\n";
            status = 2;
        } else {
            status = Pipe() > 0 ? 1 : 0;
            if (!EverythingWritten()) {
                std::cerr << "logpipe: some lines were not written or were dropped (see '"
                          << TLogLibrary::DiagnosticsFileName() << "')\n";
                status = 1;
            }
        }
        break;
    }
    TLogLibrary::FreeAll();
    FinalizeLogLibraryUnits();
    return status;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(WideToUtf8(argv[i]));
    return Run(args);
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Run(args);
}
#endif
