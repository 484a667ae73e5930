// The rolling file appender: numbered backups, the size limit from text and the start
// afresh without backups.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppenderTestSupport.h"
#include "logging/output/TRollingFileAppenderUnit.h"

using namespace logtest;

namespace {

class RollingFileAppenderTest : public LoggingTest {
 protected:
  TempDir FDir;
};

// A message that makes a line of 62 bytes with its CR LF.
std::string Line(int ANumber) {
  std::string text = "event " + std::to_string(ANumber) + " ";
  text.resize(60, '.');
  return text;
}

std::string Block(std::initializer_list<int> ANumbers) {
  std::string text = "HEADER\r\n";
  for (int n : ANumbers) text += Line(n) + "\r\n";
  return text + "FOOTER\r\n";
}

}  // namespace

// With a 100-byte limit the file ("HEADER" plus two 62-byte lines) rolls over at every
// second event; eight events make four roll-overs, and with three backups the oldest
// content is gone.
TEST_F(RollingFileAppenderTest, FourRollOversKeepThreeBackupsNewestFirst) {
  std::string name = FDir.File("roll.log");
  {
    TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), false, 3, 100);
    for (int n = 1; n <= 8; ++n) appender.DoAppend(InfoEvent(Line(n)));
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
TEST_F(RollingFileAppenderTest, BackupCountZeroStartsTheFileAfresh) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    std::string name = FDir.File(append ? "zero-append.log" : "zero.log");
    {
      TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), append, 0, 100);
      for (int n = 1; n <= 3; ++n) appender.DoAppend(InfoEvent(Line(n)));
      EXPECT_EQ(ReadFile(name), "HEADER\r\n" + Line(3) + "\r\n");
      appender.DoAppend(InfoEvent(Line(4)));
      EXPECT_EQ(ReadFile(name), "HEADER\r\n");
    }
    EXPECT_FALSE(FileExists(name + ".1"));
  }
}

TEST_F(RollingFileAppenderTest, MaxFileSizeFromText) {
  struct Case { const char* text; std::int64_t expected; };
  const std::int64_t unchanged = 777;
  for (Case c : {Case{"10K", 10240}, Case{"3M", 3145728}, Case{"123", 123}, Case{"0K", 0},
                 Case{"2G", 2147483648LL}, Case{"5000000000", 5000000000LL},
                 Case{"8589934591G", 8589934591LL * 1073741824LL},
                 // rejected: lower-case suffix, no number, empty, negative, too large
                 Case{"10k", unchanged}, Case{"abc", unchanged}, Case{"", unchanged},
                 Case{"-1", unchanged}, Case{"-5K", unchanged},
                 Case{"8589934592G", unchanged}, Case{"99999999999999999999", unchanged}}) {
    SCOPED_TRACE(c.text);
    TRollingFileAppender appender(FDir.File("size.log"), std::make_unique<TMessageLayout>(), false, 1, unchanged);
    appender.SetMaxFileSize(c.text);
    EXPECT_EQ(appender.GetMaxFileSize(), c.expected);
  }
}

TEST_F(RollingFileAppenderTest, RejectedSizeIsReportedAndSuffixWithoutNumberRaises) {
  DiagnosticsCapture diagnostics(FDir);
  TLogLog::SetQuietMode(false);
  TRollingFileAppender appender;
  appender.SetMaxFileSize("10k");
  EXPECT_THROW(appender.SetMaxFileSize("xK"), EConvertError);
  EXPECT_THROW(appender.SetMaxFileSize("K"), EConvertError);
  EXPECT_EQ(appender.GetMaxFileSize(), TRollingFileAppender::DefaultMaxFileSize);
  appender.SetMaxFileSize("1K");
  auto lines = diagnostics.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG: Error in setting max file size to 10k"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG: Set max file size to 1024 bytes"), lines.end());
}
