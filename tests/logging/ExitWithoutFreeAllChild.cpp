// A program that ends without freeing the logging library: it configures an asynchronous
// shared file appender, logs COUNT lines from the main thread and from two threads of its
// own (joined), and then either returns from main at once ("return") or shuts the library's
// units down without FreeAll first ("finalize"). The file "exit.log" beside the program must
// hold every line all the same; ExitWithoutFreeAll.cmake checks it.
//
//   kc_exit_child return|finalize COUNT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LogLibraryUnits.h"

using namespace kclog;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kc_exit_child return|finalize COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int count = std::atoi(argv[2]);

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
    logLines("main");
    for (auto& thread : threads)
        thread.join();

    if (mode == "finalize")
        FinalizeLogLibraryUnits();
    return 0;
}
