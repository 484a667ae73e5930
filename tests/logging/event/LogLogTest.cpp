// The internal diagnostics file and the work directory.
#include <set>
#include <thread>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/event/LogLog.h"

using namespace kclog;

namespace {

// Each test starts and ends with the diagnostics closed and quiet mode off, so no open file or
// mode carries over into the next test. FDir gives each test its own temporary directory.
class LogLogTest : public logtest::LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        // Closes anything that an earlier test or the base setup left open, so that IsOpen starts
        // out false.
        TLogLog::finalize();
    }
    void TearDown() override
    {
        TLogLog::finalize();
        // Quiet mode is set back to off here so that every test starts from the same mode.
        TLogLog::SetQuietMode(false);
    }
    // Writes one line of each kind with the message M.
    static void WriteEveryKind()
    {
        // The expected file contents in the tests below list the kinds in this order: debug, info,
        // warn, error, fatal.
        TLogLog::Debug("M");
        TLogLog::Info("M");
        TLogLog::Warn("M");
        TLogLog::Error("M");
        TLogLog::Fatal("M");
    }
    logtest::TempDir FDir;
};

TEST_F(LogLogTest, ClosedDiagnosticsWriteNothingAndRaiseNothing)
{
    EXPECT_FALSE(TLogLog::IsOpen());
    EXPECT_NO_THROW(WriteEveryKind());
    TLogLog::initialize(FDir.File("d.log"));
    TLogLog::finalize();
    EXPECT_NO_THROW(WriteEveryKind()); // after finalize as well
    // Both bursts of writes happened while the diagnostics were closed, and the open span in
    // between wrote nothing, so the file is empty.
    EXPECT_EQ(logtest::ReadFile(FDir.File("d.log")), "");
}

TEST_F(LogLogTest, QuietModeKeepsWarningsErrorsAndFatalsOnly)
{
    const std::string file = FDir.File("diag.LogLibrary.log");
    TLogLog::SetQuietMode(false); // initialize switches quiet mode on again
    TLogLog::initialize(file);
    EXPECT_TRUE(TLogLog::IsQuietMode());
    WriteEveryKind();
    TLogLog::SetQuietMode(false);
    WriteEveryKind();
    TLogLog::SetQuietMode(true);
    TLogLog::Debug("hidden again");
    TLogLog::finalize();
    EXPECT_FALSE(TLogLog::IsOpen());
    // The first burst, in quiet mode, leaves only the WARN, ERROR and FATAL lines. The second
    // burst has all five kinds, and the last Debug, written after quiet mode is back on, is
    // dropped. The prefixes have one, three and eleven hashes for warn, error and fatal, none for
    // debug and info, and every line ends in CR LF.
    EXPECT_EQ(logtest::ReadFile(file),
        "# WARN: M\r\n"
        "### ERROR: M\r\n"
        "########### FATAL: M\r\n"
        "DEBUG: M\r\n"
        "INFO: M\r\n"
        "# WARN: M\r\n"
        "### ERROR: M\r\n"
        "########### FATAL: M\r\n");
}

TEST_F(LogLogTest, ASecondInitializeStartsTheFileAfresh)
{
    const std::string file = FDir.File("diag.log");
    TLogLog::initialize(file);
    TLogLog::Error("first run");
    // Initializing the same path again truncates the file, so the first run's line is gone.
    TLogLog::initialize(file);
    TLogLog::Error("second run");
    TLogLog::finalize();
    EXPECT_EQ(logtest::ReadFile(file), "### ERROR: second run\r\n");
}

TEST_F(LogLogTest, AFileThatCannotBeCreatedLeavesDiagnosticsOff)
{
    // The parent directory does not exist, and the check below shows that initialize does not
    // create it.
    TLogLog::initialize(FDir.File("missing") + PathDelim + "diag.log");
    EXPECT_FALSE(TLogLog::IsOpen());
    EXPECT_NO_THROW(TLogLog::Fatal("nowhere to go"));
    EXPECT_FALSE(logtest::FileExists(FDir.File("missing")));
    // An open file is closed by a failing initialize: diagnostics are off afterwards.
    TLogLog::initialize(FDir.File("ok.log"));
    TLogLog::Warn("kept");
    TLogLog::initialize(FDir.File("missing") + PathDelim + "diag.log");
    TLogLog::Warn("dropped");
    EXPECT_FALSE(TLogLog::IsOpen());
    // Only the line written before the failing initialize remains. "dropped" was written after the
    // file was closed.
    EXPECT_EQ(logtest::ReadFile(FDir.File("ok.log")), "# WARN: kept\r\n");
}

#ifndef _WIN32
TEST_F(LogLogTest, AFailedWriteIsSwallowed)
{
    // /dev/full accepts the open and fails every write with "no space left on device".
    TLogLog::initialize("/dev/full");
    ASSERT_TRUE(TLogLog::IsOpen());
    // The 5000 long lines force repeated writes to the device, each of which fails, and then a
    // final write at finalize. None of these failures may escape.
    EXPECT_NO_THROW({
        for (int i = 0; i < 5000; ++i)
            TLogLog::Error("a line long enough to fill the buffer quickly");
        TLogLog::finalize();
    });
}
#endif

TEST_F(LogLogTest, LinesOfSeveralThreadsNeverMix)
{
    const std::string file = FDir.File("threads.log");
    TLogLog::initialize(file);
    // Quiet mode is switched off after initialize because initialize turns it on, and otherwise
    // the Debug lines would not be written.
    TLogLog::SetQuietMode(false);
    constexpr int Threads = 4, Lines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([t] {
            // Each thread repeats its own letter, so a line that mixes text from two threads
            // cannot match any entry in the allowed set.
            const std::string body(40, static_cast<char>('a' + t));
            for (int i = 0; i < Lines; ++i)
                (i % 2 ? TLogLog::Debug(body) : TLogLog::Error(body));
        });
    for (auto& w : writers)
        w.join();
    TLogLog::finalize();

    // Only whole lines from one thread, in one of the two forms, are allowed. Four letters times
    // two kinds gives eight entries.
    std::set<std::string> allowed;
    for (int t = 0; t < Threads; ++t) {
        const std::string body(40, static_cast<char>('a' + t));
        allowed.insert("DEBUG: " + body);
        allowed.insert("### ERROR: " + body);
    }
    std::string content = logtest::ReadFile(file);
    int lines = 0;
    for (std::size_t pos = 0; pos < content.size();) {
        std::size_t end = content.find("\r\n", pos);
        // Every line must end in CR LF. A final line without one would stop the loop here.
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(allowed.count(content.substr(pos, end - pos)), 1u) << content.substr(pos, end - pos);
        ++lines;
        pos = end + 2;
    }
    // The count catches lost lines: 4 threads × 300 lines gives 1200.
    EXPECT_EQ(lines, Threads * Lines);
}

// A warning, an error or a fatal line is in the file as soon as it is written, while the
// diagnostics are still open (a crash then loses none of them); chatty lines may wait.
TEST_F(LogLogTest, WarningsAndErrorsAreInTheFileBeforeItIsClosed)
{
    const std::string file = FDir.File("open.LogLibrary.log");
    TLogLog::initialize(file);
    TLogLog::SetQuietMode(false);
    TLogLog::Debug("buffered");
    TLogLog::Warn("first");
    // The file is read while the diagnostics are still open. The warning is already there, and so
    // is the earlier debug line, ahead of it.
    EXPECT_EQ(logtest::ReadFile(file), "DEBUG: buffered\r\n# WARN: first\r\n");
    TLogLog::Error("second");
    TLogLog::Fatal("third");
    EXPECT_EQ(logtest::ReadFile(file),
        "DEBUG: buffered\r\n# WARN: first\r\n### ERROR: second\r\n########### FATAL: third\r\n");
    EXPECT_TRUE(TLogLog::IsOpen());
}

class WorkDirectoryTest : public logtest::LoggingTest {
protected:
    // Clears the forced directory so that the next test sees the executable's directory again.
    void TearDown() override { TLogLibraryFunctions::SetForcedWorkDirectory(""); }
};

TEST_F(WorkDirectoryTest, ExecutableDirectoryUnlessOneIsForced)
{
    // With nothing forced, the work directory is the program's own directory, ending in a path
    // delimiter.
    const std::string programDir = ExtractFilePath(GetProgramPath());
    ASSERT_FALSE(programDir.empty());
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), programDir);
    EXPECT_TRUE(IsPathDelimiter(programDir.back()));

    const std::string d(1, PathDelim);
    // A forced directory without a trailing delimiter gets one appended. The next case shows that
    // one already present is not doubled.
    TLogLibraryFunctions::SetForcedWorkDirectory(d + "srv" + d + "logs");
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), d + "srv" + d + "logs" + d);
    TLogLibraryFunctions::SetForcedWorkDirectory(d + "srv" + d);
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), d + "srv" + d);

    // The unit's shutdown empties the forced directory.
    FinalizeLogLibraryUnits();
    InitializeLogLibraryUnits();
    EXPECT_EQ(TLogLibraryFunctions::GetForcedWorkDirectory(), "");
    EXPECT_EQ(TLogLibraryFunctions::GetCurrentWorkDirectory(), programDir);
}

} // namespace
