// A program that ends without freeing the logging library: it configures an asynchronous
// shared file appender, logs COUNT lines from the main thread and from two threads of its
// own (joined), and then either returns from main at once ("return"), shuts the library's
// units down without FreeAll first ("finalize"), aborts ("abort") or crashes ("crash": a
// segmentation fault on Linux, an unhandled access violation on Windows). The file
// "exit.log" beside the program must hold every line all the same; ExitWithoutFreeAll.cmake
// checks it.
//
//   kc_exit_child return|finalize|abort|crash COUNT
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LogLibraryUnits.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace kclog;

#ifdef _WIN32
static LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kc_exit_child return|finalize|abort|crash COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::atoi(argv[2]);

#ifdef _WIN32
    // No error box and no debugger for the crash: the process ends with the exception's code
    // (the library's own filter runs first and passes on to this one).
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndAtOnce);
#endif
    InitializeLogLibraryUnits();
    const std::string properties = TLogLibraryFunctions::GetCurrentWorkDirectory() + "exit.properties";
    std::ofstream(properties, std::ios::binary) << "LogLibrary.defaultLogger=ALL, ASYNC\n"
                                                   "LogLibrary.appender.ASYNC=TFileAppender\n"
                                                   "LogLibrary.appender.ASYNC.File=exit.log\n"
                                                   "LogLibrary.appender.ASYNC.AppDir=true\n"
                                                   "LogLibrary.appender.ASYNC.AsynchronousLogging=true\n"
                                                   "LogLibrary.appender.ASYNC.layout=TPatternLayout\n"
                                                   "LogLibrary.appender.ASYNC.layout.Pattern=%p %m\n";
    TLogLibrary::LoadConfigurationFromFile(properties, "");

    auto logLines = [count](const std::string& AWho) {
        for (int i = 0; i < count; ++i)
            TLogLibrary::Info(AWho + " " + std::to_string(i));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t, &logLines] {
            TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger(""));
            logLines("worker" + std::to_string(t));
        });
    // The modes that crash log the main thread's lines last, so that many of them are still
    // queued when the crash comes.
    const bool crashes = mode == "abort" || mode == "crash";
    if (!crashes)
        logLines("main");
    for (auto& thread : threads)
        thread.join();
    if (crashes)
        logLines("main");

    if (mode == "finalize")
        FinalizeLogLibraryUnits();
    if (mode == "abort")
        std::abort();
    if (mode == "crash") {
#ifdef _WIN32
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
        std::raise(SIGSEGV);
#endif
    }
    return 0;
}
