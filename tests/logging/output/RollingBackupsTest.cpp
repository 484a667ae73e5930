// The rolling file appender's backups over time: roll-overs at the change of the hour or
// day of a simulated clock, retention by count, age and total size that never touches a
// file the appender did not name, gzip compression by the worker thread, and compressions
// that fail and are done later.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include <zlib.h>

#include "tests/logging/AppenderTestSupport.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/Logger.h"
#include "logging/api/LoggerDispenser.h"
#include "logging/config/Instantiator.h"
#include "logging/output/BackupCompressor.h"
#include "logging/output/RollingFileAppender.h"

using namespace kclog;
using namespace logtest;
using namespace std::chrono_literals;

namespace {

using TTime = std::chrono::system_clock::time_point;

// A moment of the local time.
TTime Local(int AYear, int AMonth, int ADay, int AHour, int AMinute = 0, int ASecond = 0)
{
    std::tm local{};
    local.tm_year = AYear - 1900;
    local.tm_mon = AMonth - 1;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The day of ATime in local time, as the daily backups name it.
std::string DayName(TTime ATime)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(ATime);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&seconds));
    return text;
}

std::filesystem::path PathOf(const std::string& AName)
{
    return std::filesystem::path(std::u8string(AName.begin(), AName.end()));
}

void WriteFile(const std::string& AName, const std::string& AText)
{
    std::ofstream(PathOf(AName), std::ios::binary) << AText;
}

void SetLastWrite(const std::string& AName, TTime ATime)
{
    std::filesystem::last_write_time(PathOf(AName), std::chrono::file_clock::from_sys(ATime));
}

// The names in ADir, sorted.
std::set<std::string> Names(const TempDir& ADir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ADir.Path())) {
        const std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

// The data of a gzip file, read back with zlib; false when it is no complete gzip stream.
bool Gunzip(const std::string& AName, std::string& AData)
{
    const std::string packed = ReadFile(AName);
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    AData.clear();
    int result = Z_OK;
    char out[4096];
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
        AData.append(out, sizeof out - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.avail_in == 0;
}

std::string Gunzipped(const std::string& AName)
{
    std::string data;
    EXPECT_TRUE(Gunzip(AName, data)) << AName << " is no complete gzip file";
    return data;
}

// A message that makes a line of 62 bytes with its CR LF.
std::string Line(int ANumber)
{
    std::string text = "event " + std::to_string(ANumber) + " ";
    text.resize(60, '.');
    return text;
}

std::string Block(std::initializer_list<int> ANumbers, bool AFooter = true)
{
    std::string text = "HEADER\r\n";
    for (int n : ANumbers)
        text += Line(n) + "\r\n";
    return AFooter ? text + "FOOTER\r\n" : text;
}

class RollingBackupsTest : public LoggingTest {
protected:
    // An appender of FDir's "app.log" with the simulated clock FNow.
    std::unique_ptr<TRollingFileAppender> Make(TRollPeriod APeriod)
    {
        auto appender = std::make_unique<TRollingFileAppender>();
        appender->SetRollPeriod(APeriod);
        appender->SetClock([this] { return FNow; });
        appender->SetFile(FName);
        appender->SetLayout(std::make_unique<TMessageLayout>());
        return appender;
    }
    void Log(TRollingFileAppender& AAppender, TTime AAt, int ANumber)
    {
        FNow = AAt;
        AAppender.DoAppend(InfoEvent(Line(ANumber)));
    }
    // Files that only look like backups: the appender must never delete them.
    void PutForeignFiles(const TempDir& ADir)
    {
        for (const std::string& name : FForeign)
            WriteFile(ADir.File(name), std::string(500, 'f'));
    }
    const std::set<std::string> FForeign = {"app.log.notes", "app.log.2026-01-01.txt", "app.log.2000-01-01.01",
        "app.log.2000-1-01", "app.log.2000-01-01-05", "app.log.1", "app.log.2000-01-01.gz.gz", "other.log.2000-01-01"};

    TempDir FDir;
    std::string FName = FDir.File("app.log");
    TTime FNow = Local(2026, 12, 13, 13, 58);
};

} // namespace

// The clock crosses hours and a day: each backup is named after the period it holds, and
// every line is in exactly one file, the one of the period in which it was written.
TEST_F(RollingBackupsTest, BackupsAreNamedAfterTheirHourOrDay)
{
    struct Case {
        TRollPeriod Period;
        std::vector<std::pair<std::string, std::string>> Files; // name under FDir, content
    };
    const std::vector<Case> cases = {
        {TRollPeriod::Hourly,
            {{"app.log.2026-12-13-13", Block({1, 2})}, {"app.log.2026-12-13-14", Block({3, 4})},
                {"app.log.2026-12-13-23", Block({5})}, {"app.log", Block({6, 7})}}},
        {TRollPeriod::Daily, {{"app.log.2026-12-13", Block({1, 2, 3, 4, 5})}, {"app.log", Block({6, 7})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Period == TRollPeriod::Hourly ? "hourly" : "daily");
        TempDir dir;
        FName = dir.File("app.log");
        {
            auto appender = Make(c.Period);
            Log(*appender, Local(2026, 12, 13, 13, 58), 1);
            Log(*appender, Local(2026, 12, 13, 13, 59, 59), 2);
            Log(*appender, Local(2026, 12, 13, 14, 0, 0), 3);
            Log(*appender, Local(2026, 12, 13, 14, 30), 4);
            Log(*appender, Local(2026, 12, 13, 23, 59, 59), 5);
            Log(*appender, Local(2026, 12, 14, 0, 0, 0), 6);
            Log(*appender, Local(2026, 12, 14, 0, 40), 7);
        }
        std::set<std::string> expected;
        for (const auto& [name, content] : c.Files) {
            expected.insert(name);
            EXPECT_EQ(ReadFile(dir.File(name)), content) << name;
        }
        EXPECT_EQ(Names(dir), expected);
    }
}

// With a size limit as well, the further backups of one day take an index after the day,
// from older to newer, and an explicit roll-over names the current day too.
TEST_F(RollingBackupsTest, SizeLimitWithinADayIndexesTheBackups)
{
    {
        auto appender = Make(TRollPeriod::Daily);
        appender->SetMaxFileSize("100"); // "HEADER" and two lines pass it
        for (int n = 1; n <= 5; ++n)
            Log(*appender, Local(2026, 12, 13, 10, n), n);
        Log(*appender, Local(2026, 12, 14, 9), 6);
        Log(*appender, Local(2026, 12, 14, 9, 1), 7);
        Log(*appender, Local(2026, 12, 14, 9, 2), 8);
        appender->RollOver();
    }
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13")), Block({1, 2}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13.1")), Block({3, 4}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13.2")), Block({5}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-14")), Block({6, 7}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-14.1")), Block({8}));
    EXPECT_EQ(ReadFile(FName), Block({}));
    EXPECT_EQ(Names(FDir).size(), 6u);
}

// A clock set back returns to a day that has a backup already: its next backup takes an
// index instead of replacing it.
TEST_F(RollingBackupsTest, AClockSetBackNeverReplacesABackup)
{
    {
        auto appender = Make(TRollPeriod::Daily);
        Log(*appender, Local(2026, 12, 13, 22), 1);
        Log(*appender, Local(2026, 12, 14, 1), 2);
        Log(*appender, Local(2026, 12, 13, 23), 3);
        Log(*appender, Local(2026, 12, 14, 2), 4);
    }
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13")), Block({1}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-14")), Block({2}));
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13.1")), Block({3}));
    EXPECT_EQ(ReadFile(FName), Block({4}));
    EXPECT_EQ(Names(FDir).size(), 4u);
}

// A refused rename at the change of the day keeps every line in the one file, is reported
// once, and is tried again a minute later; the backup keeps the name of the day it began.
TEST_F(RollingBackupsTest, ARefusedRenameAtTheDayChangeIsTriedAgainAMinuteLater)
{
    DiagnosticsCapture diagnostics(FDir);
    const std::filesystem::path blocker = PathOf(FDir.File("app.log.2026-12-13"));
    {
        auto appender = Make(TRollPeriod::Daily);
        Log(*appender, Local(2026, 12, 13, 23, 0), 1);
        std::filesystem::create_directories(blocker / "inside");
        Log(*appender, Local(2026, 12, 14, 0, 0, 10), 2);
        std::filesystem::remove_all(blocker);
        Log(*appender, Local(2026, 12, 14, 0, 0, 50), 3);
        EXPECT_EQ(ReadFile(FName), Block({1, 2, 3}, false)) << "not yet a minute after the failure";
        Log(*appender, Local(2026, 12, 14, 0, 1, 10), 4);
    }
    EXPECT_EQ(ReadFile(FDir.File("app.log.2026-12-13")), Block({1, 2, 3}));
    EXPECT_EQ(ReadFile(FName), Block({4}));
    EXPECT_EQ(diagnostics.LinesWith("### ERROR: ").size(), 1u);
    EXPECT_EQ(diagnostics.LinesWith("### ERROR: TRollingFileAppender: Cannot roll over '" + FName + "'").size(), 1u);
}

// Each retention rule deletes the oldest backups beyond it and nothing that only looks like
// a backup. Backups of 2000-01-01 to 2000-01-03 exist (100 bytes each, the last one
// compressed), written 10, 5 and 1 days ago; the roll-over adds today's (78 bytes).
TEST_F(RollingBackupsTest, RetentionByCountAgeAndSizeKeepsForeignFiles)
{
    struct Case {
        const char* Rule;
        std::function<void(TRollingFileAppender&)> Set;
        std::set<std::string> Kept; // of the three earlier backups
    };
    const std::vector<Case> cases = {
        {"none", [](TRollingFileAppender&) {}, {"app.log.2000-01-01", "app.log.2000-01-02", "app.log.2000-01-03.gz"}},
        {"count 2", [](TRollingFileAppender& A) { A.SetMaxBackups(2); }, {"app.log.2000-01-03.gz"}},
        {"age 3d", [](TRollingFileAppender& A) { A.SetMaxBackupAge("3d"); }, {"app.log.2000-01-03.gz"}},
        {"age 144h", [](TRollingFileAppender& A) { A.SetMaxBackupAge("144h"); },
            {"app.log.2000-01-02", "app.log.2000-01-03.gz"}},
        {"total 278 bytes", [](TRollingFileAppender& A) { A.SetMaxTotalBackupSize(278); },
            {"app.log.2000-01-02", "app.log.2000-01-03.gz"}},
        {"total 277 bytes", [](TRollingFileAppender& A) { A.SetMaxTotalBackupSize("277"); }, {"app.log.2000-01-03.gz"}},
        {"total 1K", [](TRollingFileAppender& A) { A.SetMaxTotalBackupSize("1K"); },
            {"app.log.2000-01-01", "app.log.2000-01-02", "app.log.2000-01-03.gz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rule);
        TempDir dir;
        FName = dir.File("app.log");
        FNow = std::chrono::system_clock::now();
        PutForeignFiles(dir);
        int age = 10;
        for (const char* name : {"app.log.2000-01-01", "app.log.2000-01-02", "app.log.2000-01-03.gz"}) {
            WriteFile(dir.File(name), std::string(100, 'b'));
            SetLastWrite(dir.File(name), FNow - std::chrono::hours(24 * age));
            age = age == 10 ? 5 : 1;
        }
        {
            auto appender = Make(TRollPeriod::Daily);
            c.Set(*appender);
            Log(*appender, FNow, 1);
            appender->RollOver();
        }
        std::set<std::string> expected = FForeign;
        expected.insert(c.Kept.begin(), c.Kept.end());
        expected.insert({"app.log", "app.log." + DayName(FNow)});
        EXPECT_EQ(Names(dir), expected);
        for (const std::string& name : FForeign)
            EXPECT_EQ(ReadFile(dir.File(name)), std::string(500, 'f'));
    }
}

// Numbered backups keep their count (MaxBackupIndex) and follow the age and size rules too.
TEST_F(RollingBackupsTest, NumberedBackupsFollowTheAgeAndSizeRules)
{
    FNow = std::chrono::system_clock::now();
    for (int n = 1; n <= 3; ++n) {
        WriteFile(FName + "." + std::to_string(n), std::string(100, 'b'));
        SetLastWrite(FName + "." + std::to_string(n), FNow - std::chrono::hours(24 * n));
    }
    WriteFile(FDir.File("app.log.notes"), "notes");
    {
        TRollingFileAppender appender(FName, std::make_unique<TMessageLayout>(), true, 5, 1000);
        appender.SetClock([this] { return FNow; });
        appender.SetMaxBackupAge("60h"); // backups 1 and 2 move to 2 and 3; old 3 (now 4) goes
        appender.DoAppend(InfoEvent(Line(1)));
        appender.RollOver();
        EXPECT_EQ(
            Names(FDir), (std::set<std::string>{"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.notes"}));
        appender.SetMaxBackupAge(std::chrono::seconds(0));
        appender.SetMaxTotalBackupSize(190); // the two new backups of 78 bytes
        appender.DoAppend(InfoEvent(Line(2)));
        appender.RollOver();
    }
    EXPECT_EQ(Names(FDir), (std::set<std::string>{"app.log", "app.log.1", "app.log.2", "app.log.notes"}));
    EXPECT_EQ(ReadFile(FName + ".1"), Block({2}));
    EXPECT_EQ(ReadFile(FName + ".2"), Block({1}));
}

// With compression each backup becomes a complete gzip file of exactly its lines, the
// uncompressed file gone; numbered backups move up with their compressed form.
TEST_F(RollingBackupsTest, CompressedBackupsHoldTheirLines)
{
    {
        auto appender = Make(TRollPeriod::Hourly);
        appender->SetCompressBackups(true);
        Log(*appender, Local(2026, 12, 13, 13, 10), 1);
        Log(*appender, Local(2026, 12, 13, 14, 10), 2);
        ASSERT_TRUE(appender->WaitForCompression(10s));
        Log(*appender, Local(2026, 12, 13, 15, 10), 3);
        ASSERT_TRUE(appender->WaitForCompression(10s));
    }
    EXPECT_EQ(Names(FDir), (std::set<std::string>{"app.log", "app.log.2026-12-13-13.gz", "app.log.2026-12-13-14.gz"}));
    EXPECT_EQ(Gunzipped(FDir.File("app.log.2026-12-13-13.gz")), Block({1}));
    EXPECT_EQ(Gunzipped(FDir.File("app.log.2026-12-13-14.gz")), Block({2}));

    TempDir dir;
    const std::string name = dir.File("num.log");
    {
        TRollingFileAppender appender(name, std::make_unique<TMessageLayout>(), false, 2, 100);
        appender.SetCompressBackups(true);
        for (int n = 1; n <= 6; ++n) {
            appender.DoAppend(InfoEvent(Line(n)));
            if (n % 2 == 0) {
                ASSERT_TRUE(appender.WaitForCompression(10s));
            }
        }
    }
    EXPECT_EQ(Names(dir), (std::set<std::string>{"num.log", "num.log.1.gz", "num.log.2.gz"}));
    EXPECT_EQ(Gunzipped(name + ".1.gz"), Block({5, 6}));
    EXPECT_EQ(Gunzipped(name + ".2.gz"), Block({3, 4}));
}

// A compression that cannot write its .gz (a directory in its place; on Linux a full disk,
// /dev/full) leaves the backup whole, is reported once and is done at the next roll-over.
TEST_F(RollingBackupsTest, AFailedCompressionLosesNothingAndIsDoneLater)
{
    struct Blocker {
        const char* Name;
        std::function<void(const std::filesystem::path&)> Put;
        std::function<void()> Release;
    };
    std::vector<Blocker> blockers = {{"directory",
        [](const std::filesystem::path& A) { std::filesystem::create_directories(A / "inside"); }, [] {}}};
#ifndef _WIN32
    blockers.push_back(
        {"full disk", [](const std::filesystem::path& A) { std::filesystem::create_symlink("/dev/full", A); }, [] {}});
#endif
    for (const Blocker& blocker : blockers) {
        SCOPED_TRACE(blocker.Name);
        TempDir dir;
        FName = dir.File("app.log");
        DiagnosticsCapture diagnostics(dir);
        const std::filesystem::path gz = PathOf(dir.File("app.log.2026-12-13-13.gz"));
        {
            auto appender = Make(TRollPeriod::Hourly);
            appender->SetCompressBackups(true);
            Log(*appender, Local(2026, 12, 13, 13, 10), 1);
            blocker.Put(gz);
            Log(*appender, Local(2026, 12, 13, 14, 10), 2);
            ASSERT_TRUE(appender->WaitForCompression(10s));
            EXPECT_EQ(ReadFile(dir.File("app.log.2026-12-13-13")), Block({1}));
            blocker.Release();
            std::filesystem::remove_all(gz);
            Log(*appender, Local(2026, 12, 13, 15, 10), 3);
            ASSERT_TRUE(appender->WaitForCompression(10s));
        }
        EXPECT_EQ(Names(dir),
            (std::set<std::string>{
                "app.log", "app.log.2026-12-13-13.gz", "app.log.2026-12-13-14.gz", "diagnostics.log"}));
        EXPECT_EQ(Gunzipped(dir.File("app.log.2026-12-13-13.gz")), Block({1}));
        EXPECT_EQ(Gunzipped(dir.File("app.log.2026-12-13-14.gz")), Block({2}));
        const auto errors = diagnostics.LinesWith("### ERROR: ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Cannot compress '" + dir.File("app.log.2026-12-13-13") + "'"), std::string::npos);
    }
}

// Stopping the worker at once abandons the compression in work or lets it end: either way
// the backup's lines are there exactly once, whole, and a later run compresses a leftover.
TEST_F(RollingBackupsTest, StoppingTheWorkerLeavesEveryBackupWhole)
{
    std::string big;
    for (int n = 0; big.size() < (4u << 20); ++n)
        big += Line(n) + std::to_string(n * 7919) + "\r\n";
    const std::string backup = FDir.File("app.log.2026-12-13");
    WriteFile(backup, big);
    {
        TBackupCompressor compressor;
        compressor.Compress({backup});
        compressor.Stop(0ms);
    }
    if (FileExists(backup)) {
        EXPECT_EQ(ReadFile(backup), big);
        EXPECT_FALSE(FileExists(backup + ".gz")) << "a partial .gz is removed";
        auto appender = Make(TRollPeriod::Daily);
        appender->SetCompressBackups(true);
        Log(*appender, Local(2026, 12, 14, 1), 1);
        appender->RollOver();
        ASSERT_TRUE(appender->WaitForCompression(30s));
        EXPECT_FALSE(FileExists(backup));
    }
    EXPECT_EQ(Gunzipped(backup + ".gz"), big);
}

// The options from a configuration file reach the appender; values that cannot be read
// leave the appender out (a raised EConvertError), a bad total size is a warning.
TEST_F(RollingBackupsTest, OptionsFromTheConfiguration)
{
    const std::string config = FDir.File("log.properties");
    WriteFile(config,
        "LogLibrary.defaultLogger=INFO, R\n"
        "LogLibrary.appender.R=TRollingFileAppender\n"
        "LogLibrary.appender.R.File=" +
            FName +
            "\n"
            "LogLibrary.appender.R.RollPeriod=hourly\n"
            "LogLibrary.appender.R.MaxBackups=24\n"
            "LogLibrary.appender.R.MaxBackupAge=14d\n"
            "LogLibrary.appender.R.MaxTotalBackupSize=500M\n"
            "LogLibrary.appender.R.CompressBackups=TRUE\n");
    TLogLibrary::LoadConfigurationFromFile(config, "");
    TLogger& root = *TLoggerDispenser::GetNamedLogger("");
    ASSERT_EQ(root.GetAppenderStructures().Count(), 1);
    auto made = TInstantiator::InstantiateAppender(*root.GetAppenderStructures().GetItems(0), "", false, true);
    TLogLibrary::FreeAll();
    auto& r = dynamic_cast<TRollingFileAppender&>(*made);
    EXPECT_EQ(r.GetRollPeriod(), TRollPeriod::Hourly);
    EXPECT_EQ(r.GetMaxBackups(), 24);
    EXPECT_EQ(r.GetMaxBackupAge(), std::chrono::hours(14 * 24));
    EXPECT_EQ(r.GetMaxTotalBackupSize(), 500LL << 20);
    EXPECT_TRUE(r.GetCompressBackups());
    EXPECT_EQ(r.GetMaxFileSize(), TRollingFileAppender::DefaultMaxFileSize);

    for (const auto& [option, bad] :
        {std::pair{"RollPeriod", "weekly"}, std::pair{"MaxBackups", "-1"}, std::pair{"MaxBackupAge", "14"},
            std::pair{"MaxBackupAge", "2w"}, std::pair{"MaxBackupAge", "0d"}, std::pair{"MaxBackupAge", "d"}}) {
        TAppenderStructure s("TRollingFileAppender", "R");
        s.SetProperty(option, bad);
        EXPECT_THROW(TInstantiator::InstantiateAppender(s, "", false, true), EConvertError) << option << "=" << bad;
    }
    DiagnosticsCapture diagnostics(FDir);
    TAppenderStructure s("TRollingFileAppender", "R");
    s.SetProperty("MaxTotalBackupSize", "5mb");
    auto kept = TInstantiator::InstantiateAppender(s, "", false, true);
    EXPECT_EQ(dynamic_cast<TRollingFileAppender&>(*kept).GetMaxTotalBackupSize(), 0);
    EXPECT_EQ(diagnostics.LinesWith("max total backup size"),
        std::vector<std::string>{"# WARN: Error in setting max total backup size to 5mb"});
}
