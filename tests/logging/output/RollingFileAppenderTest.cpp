// The rolling file appender: numbered backups, the size limit from text, the start afresh
// without backups, and roll-overs that the file system refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/logging/AppenderTestSupport.h"
#include "logging/output/RollingFileAppender.h"
#ifdef _WIN32
#include "platform/win32/Handles.h"
#endif

using namespace kclog;

using namespace logtest;

namespace {

class RollingFileAppenderTest : public LoggingTest {
protected:
    TempDir FDir;
};

// A message that makes a line of 62 bytes with its CR LF.
std::string Line(int ANumber)
{
    std::string text = "event " + std::to_string(ANumber) + " ";
    text.resize(60, '.');
    return text;
}

std::string Block(std::initializer_list<int> ANumbers)
{
    std::string text = "HEADER\r\n";
    for (int n : ANumbers)
        text += Line(n) + "\r\n";
    return text + "FOOTER\r\n";
}

} // namespace

// With a 100-byte limit the file ("HEADER" plus two 62-byte lines) rolls over at every
// second event; eight events make four roll-overs, and with three backups the oldest
// content is gone.
TEST_F(RollingFileAppenderTest, FourRollOversKeepThreeBackupsNewestFirst)
{
    std::string name = FDir.File("roll.log");
    {
        TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), false, 3, 100);
        for (int n = 1; n <= 8; ++n)
            appender.DoAppend(InfoEvent(Line(n)));
        EXPECT_EQ(ReadFile(name), "HEADER\r\n") << "after a roll-over the new file starts with the header";
    }
    EXPECT_EQ(ReadFile(name), "HEADER\r\nFOOTER\r\n");
    EXPECT_EQ(ReadFile(name + ".1"), Block({7, 8}));
    EXPECT_EQ(ReadFile(name + ".2"), Block({5, 6}));
    EXPECT_EQ(ReadFile(name + ".3"), Block({3, 4}));
    EXPECT_FALSE(FileExists(name + ".4"));
}

// Without backups the file is started afresh in place at each roll-over, whatever the
// append flag, and no backup appears.
TEST_F(RollingFileAppenderTest, BackupCountZeroStartsTheFileAfresh)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        std::string name = FDir.File(append ? "zero-append.log" : "zero.log");
        {
            TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), append, 0, 100);
            for (int n = 1; n <= 3; ++n)
                appender.DoAppend(InfoEvent(Line(n)));
            EXPECT_EQ(ReadFile(name), "HEADER\r\n" + Line(3) + "\r\n");
            appender.DoAppend(InfoEvent(Line(4)));
            EXPECT_EQ(ReadFile(name), "HEADER\r\n");
        }
        EXPECT_FALSE(FileExists(name + ".1"));
    }
}

// Something that keeps the file from being renamed to backup 1 until Release().
struct TRenameBlock {
    const char* Name;
    std::function<void(const std::string& AFileName)> Block;
    std::function<void()> Release;
};

// While the rename to backup 1 is refused, every line stays in the one file (never
// truncated, whatever the append flag), one error is reported for the whole streak, and the
// roll-over is tried again only after another tenth of the size limit. Once the block is
// gone the next attempt rolls everything over.
TEST_F(RollingFileAppenderTest, ARefusedRenameLosesNoLineAndIsTriedAgainLater)
{
    std::vector<TRenameBlock> blocks;
    std::filesystem::path directory;
    // A non-empty directory where backup 1 goes: it can be neither deleted nor replaced.
    blocks.push_back({"directory at backup 1",
        [&](const std::string& AFileName) {
            directory = std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
            directory += ".1";
            std::filesystem::create_directories(directory / "inside");
        },
        [&] { std::filesystem::remove_all(directory); }});
#ifdef _WIN32
    // A reader that does not share deletion: Windows refuses to rename the file it holds.
    win32::UniqueFileHandle reader;
    blocks.push_back({"reader without FILE_SHARE_DELETE",
        [&](const std::string& AFileName) {
            reader.reset(CreateFileW(Utf8ToWide(AFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(reader);
        },
        [&] { reader.reset(); }});
#endif
    for (const TRenameBlock& block : blocks) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(std::string(block.Name) + (append ? ", appending" : ""));
            TempDir dir;
            DiagnosticsCapture diagnostics(dir);
            TLogLog::SetQuietMode(false);
            const std::string name = dir.File("blocked.log");
            std::vector<int> written;
            {
                // Header 8 bytes, lines 62: the limit is reached with line 16 (1000 bytes); a failed
                // attempt waits for 100 more bytes, so lines 18 and 20 try again.
                TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), append, 1, 1000);
                block.Block(name);
                for (int n = 1; n <= 18; ++n)
                    appender.DoAppend(InfoEvent(Line(n)));
                block.Release();
                appender.DoAppend(InfoEvent(Line(19)));
                EXPECT_FALSE(FileExists(name + ".1")) << "line 19 is still short of the next attempt";
                appender.DoAppend(InfoEvent(Line(20)));
                appender.DoAppend(InfoEvent(Line(21)));
            }
            const std::vector<std::string> lines = diagnostics.Lines();
            auto count = [&](std::string_view APart) {
                return std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& ALine) { return ALine.find(APart) != std::string::npos; });
            };
            EXPECT_EQ(count("### ERROR: "), 1) << "one report per failing streak";
            EXPECT_EQ(count("### ERROR: TRollingFileAppender: Cannot roll over '" + name + "'"), 1);
            EXPECT_EQ(count("TRollingFileAppender#RollOver: Start"), 3) << "attempts at lines 16, 18 and 20";
            EXPECT_EQ(
                ReadFile(name + ".1"), Block({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
            EXPECT_EQ(ReadFile(name), "HEADER\r\n" + Line(21) + "\r\nFOOTER\r\n");
        }
    }
}

#ifdef _WIN32
// The appender shares deletion, so a reader that shares it too does not keep the file from
// rolling over.
TEST_F(RollingFileAppenderTest, AReaderThatSharesDeletionDoesNotBlockTheRollOver)
{
    const std::string name = FDir.File("read.log");
    {
        TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), false, 1, 100);
        win32::UniqueFileHandle reader(
            CreateFileW(Utf8ToWide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader);
        for (int n = 1; n <= 2; ++n)
            appender.DoAppend(InfoEvent(Line(n)));
        reader.reset();
    }
    EXPECT_EQ(ReadFile(name + ".1"), Block({1, 2}));
    EXPECT_EQ(ReadFile(name), "HEADER\r\nFOOTER\r\n");
}
#endif

TEST_F(RollingFileAppenderTest, MaxFileSizeFromText)
{
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const std::int64_t unchanged = 777;
    for (Case c : {Case{"10K", 10240}, Case{"3M", 3145728}, Case{"123", 123}, Case{"0K", 0}, Case{"2G", 2147483648LL},
             Case{"5000000000", 5000000000LL}, Case{"8589934591G", 8589934591LL * 1073741824LL},
             // rejected: lower-case suffix, no number, empty, negative, too large
             Case{"10k", unchanged}, Case{"abc", unchanged}, Case{"", unchanged}, Case{"-1", unchanged},
             Case{"-5K", unchanged}, Case{"8589934592G", unchanged}, Case{"99999999999999999999", unchanged}}) {
        SCOPED_TRACE(c.text);
        TRollingFileAppender appender(FDir.File("size.log"), std::make_unique<TMessageLayout>(), false, 1, unchanged);
        appender.SetMaxFileSize(c.text);
        EXPECT_EQ(appender.GetMaxFileSize(), c.expected);
    }
}

// A size that cannot be used is a warning, seen in the quiet diagnostics a user runs with;
// an accepted size is only a debug line.
TEST_F(RollingFileAppenderTest, RejectedSizeIsReportedAndSuffixWithoutNumberRaises)
{
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "verbose");
        DiagnosticsCapture diagnostics(FDir);
        TLogLog::SetQuietMode(quiet);
        TRollingFileAppender appender;
        appender.SetMaxFileSize("10k");
        EXPECT_THROW(appender.SetMaxFileSize("xK"), EConvertError);
        EXPECT_THROW(appender.SetMaxFileSize("K"), EConvertError);
        EXPECT_EQ(appender.GetMaxFileSize(), TRollingFileAppender::DefaultMaxFileSize);
        appender.SetMaxFileSize("1K");
        std::vector<std::string> expected = {"# WARN: Error in setting max file size to 10k"};
        if (!quiet)
            expected.push_back("DEBUG: Set max file size to 1024 bytes");
        EXPECT_EQ(diagnostics.LinesWith("max file size"), expected);
    }
}
