// Helpers shared by the logging library's tests: the library's units started, a fresh
// temporary directory per test, whole-file reads and events with a chosen start time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "logging/event/LogLevel.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Process.h"
#include "base/Text.h"
#include "base/Utf.h"
#include "logging/event/LoggingEvent.h"

namespace logtest {

// A directory of its own under the system's temporary directory, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            auto name = "kc_logging_" + std::to_string(rd()) + "_" + std::to_string(counter++);
            FPath = base / name;
            if (std::filesystem::create_directory(FPath))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // A file name inside the directory, as UTF-8 text for the library.
    std::string File(std::string_view AName) const
    {
        auto p = (FPath / std::filesystem::path(std::u8string(AName.begin(), AName.end()))).u8string();
        return std::string(p.begin(), p.end());
    }

private:
    std::filesystem::path FPath;
};

// The whole content of a file, byte for byte ("" when it does not exist).
inline std::string ReadFile(const std::string& AFileName)
{
    std::ifstream in(std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a file, split at CR LF (the last line need not end with one).
inline std::vector<std::string> ReadLines(const std::string& AFileName)
{
    std::vector<std::string> lines;
    const std::string text = ReadFile(AFileName);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline bool FileExists(const std::string& AFileName)
{
    return std::filesystem::exists(std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end())));
}

// Every test starts the library's units (idempotent).
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { kclog::InitializeLogLibraryUnits(); }
};

// A test that configures the library through its facade from a property file written into
// a folder of its own; what it configured is freed after it.
class LibraryConfigurationTest : public LoggingTest {
protected:
    void TearDown() override { kclog::TLogLibrary::FreeAll(); }
    // Writes AText as a configuration file and configures the library from it.
    void Load(const std::string& AText)
    {
        const std::string file = FDir.File("log.properties");
        std::ofstream(std::filesystem::path(std::u8string(file.begin(), file.end())), std::ios::binary) << AText;
        kclog::TLogLibrary::LoadConfigurationFromFile(file, "");
    }
    TempDir FDir;
};

// An event of ALevel with the given message and details, stamped with ATime.
inline std::unique_ptr<kclog::TLoggingEvent> MakeEvent(const kclog::TLevel* ALevel, std::string_view AMsg,
    kclog::TDateTime ATime, std::string_view AUser = "", std::string_view AType = "", std::string_view ALogger = "ROOT",
    const std::exception* AEx = nullptr, std::string_view ACallStack = "")
{
    kclog::TLoggingEvent fresh(ALevel, AMsg, ALogger, AUser, AType, "prog", "HOST", AEx, ACallStack);
    return std::make_unique<kclog::TLoggingEvent>(fresh, ATime);
}

// The shipped SQLite schema script, found from this header's place in the source tree or,
// when the compiler cache made __FILE__ relative, above the directory the test runs in
// (inside the build tree).
inline std::string SchemaScript()
{
    const std::filesystem::path script = std::filesystem::path("docs") / "sql" / "sqlite.sql";
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / script;
    for (auto dir = std::filesystem::current_path(); !std::filesystem::exists(path) && dir.has_relative_path();
         dir = dir.parent_path())
        path = dir / script;
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace logtest
