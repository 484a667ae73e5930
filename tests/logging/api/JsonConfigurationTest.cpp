// The JSON layout chosen by a configuration file, and the per-thread context followed from
// the threads that log to the lines written, directly and through a shared asynchronous
// appender whose worker writes the lines of every thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/logging/JsonTestSupport.h"
#include "tests/logging/LoggingTestSupport.h"
#include "logging/api/LogLibrary.h"

using namespace kclog;

namespace {

// Uses Load and FDir from the base fixture unchanged.
class JsonConfiguration : public logtest::LibraryConfigurationTest { };

TEST_F(JsonConfiguration, LinesCarryTheContextOfTheThreadThatLogged)
{
    // The same scenario runs twice, once with the appender wrapped for shared output and once
    // asynchronous. Each run writes its own file and reloads the configuration.
    for (const char* wrapping : {"SharedOutputLogging", "AsynchronousLogging"}) {
        SCOPED_TRACE(wrapping);
        const std::string log = FDir.File(std::string("app-") + wrapping + ".jsonl");
        Load("LogLibrary.defaultLogger=DEBUG, J\n"
             "LogLibrary.defaultLogger.MessageTypes=JOB\n"
             "LogLibrary.appender.J=TFileAppender\n"
             "LogLibrary.appender.J.File=" +
            log + "\nLogLibrary.appender.J." + wrapping +
            "=true\n"
            "LogLibrary.appender.J.layout=TJSONLayout\n");
        {
            // Held until the closing brace. Each worker pushes its own "who", and the check on the
            // message prefix fails if a worker's line ever carries "main".
            const auto who = TLogLibrary::PushContext("who", "main");
            TLogLibrary::Info("main 0");
            std::vector<std::thread> workers;
            for (int w = 1; w <= 3; ++w)
                workers.emplace_back([w] {
                    // Each worker makes a copy of the root logger current on its own thread, so
                    // its messages travel through that copy.
                    TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger(""));
                    const auto who = PushContext("who", "worker " + std::to_string(w));
                    for (int i = 0; i < 50; ++i) {
                        // Lives for one loop step only, so each warning carries exactly "who" and
                        // its own "step", never the step before it.
                        const auto step = PushContext("step", std::to_string(i));
                        TLogLibrary::Warn("worker " + std::to_string(w) + " step " + std::to_string(i), "JOB");
                    }
                    TLogLibrary::Info("worker " + std::to_string(w) + " done");
                });
            for (auto& worker : workers)
                worker.join();
        }
        // The thread's record of its last event is refilled: the context it had is gone.
        TLogLibrary::Info("main after");
        // The file is read only after FreeAll. The line count below relies on that to find every
        // line, including those the asynchronous worker still held.
        TLogLibrary::FreeAll();

        const std::vector<std::string> lines = logtest::ReadLines(log);
        // 1 for "main 0", then for each of 3 workers 50 warnings plus "done", then 1 for "main
        // after": 155 lines.
        ASSERT_EQ(lines.size(), 1u + 3 * 51 + 1) << logtest::ReadFile(log);
        std::map<std::string, int> linesOf;
        for (const std::string& line : lines) {
            const nlohmann::json read = logtest::ParseJson(line);
            ASSERT_TRUE(read.is_object()) << line;
            const std::string message = read["message"].get<std::string>();
            if (message == "main after") {
                EXPECT_FALSE(read.contains("context")) << line;
                continue;
            }
            ASSERT_TRUE(read.contains("context")) << line;
            const nlohmann::json& context = read["context"];
            const std::string who = context["who"].get<std::string>();
            // rfind at position 0 is a prefix test. For example "worker 2 step 7" passes only with
            // who "worker 2".
            EXPECT_EQ(message.rfind(who, 0), 0u) << "written with another thread's context: " << line;
            ++linesOf[who];
            const auto step = message.find(" step ");
            if (step != std::string::npos) {
                // The offset 6 is the length of " step ", so for "worker 2 step 7" the expected
                // step is "7".
                EXPECT_EQ(context, (nlohmann::json{{"who", who}, {"step", message.substr(step + 6)}})) << line;
                EXPECT_EQ(read["level"], "WARN");
                EXPECT_EQ(read["type"], "JOB");
            } else {
                // "main 0" and "worker n done" are logged with no type and with "who" alone, so no
                // "type" key may appear.
                EXPECT_EQ(context.size(), 1u) << line;
                EXPECT_FALSE(read.contains("type")) << line;
            }
        }
        EXPECT_EQ(
            linesOf, (std::map<std::string, int>{{"main", 1}, {"worker 1", 51}, {"worker 2", 51}, {"worker 3", 51}}));
    }
}

} // namespace
