// The shared helpers: Format, date and time, class names, UTF-8, file names, the process.
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/logging/LoggingTestSupport.h"
#include "base/DateTime.h"
#include "base/Format.h"
#include "base/Utf.h"

using namespace kclog;

namespace {

// One row per case: a template, its text arguments and the expected result.
struct FormatCase {
    const char* Template;
    std::vector<std::string> Strings;
    const char* Expected;
};

TEST(FormatTest, DelphiStyleConversionsOfTexts)
{
    // "%0:s" picks an argument by index, and "%1:-5s" left-justifies INFO in five places, adding
    // one space. "%3:.4s" cuts LOGGERNAME to four characters, and argument 2 is never used.
    const FormatCase cases[] = {
        {"%s_ClientThread", {"F"}, "F_ClientThread"},
        {"%0:s|%1:-5s|%3:.4s", {"msg", "INFO", "", "LOGGERNAME"}, "msg|INFO |LOGG"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"}, // after %0:s the next argument is 1
        {"[%8s]", {"abc"}, "[     abc]"},
        {"[%-8s]", {"abc"}, "[abc     ]"},
        {"[%.3s]", {"abcdef"}, "[abc]"},
        {"[%2s]", {"abcdef"}, "[abcdef]"},                         // a width never cuts
        {"[%5s]", {"\xC3\xA9t\xC3\xA9"}, "[  \xC3\xA9t\xC3\xA9]"}, // widths count code points
        {"[%.2s]", {"\xC3\xA9t\xC3\xA9"}, "[\xC3\xA9t]"},          // and never cut inside one
        {"100%% %s", {"sure"}, "100% sure"},
        {"no conversions", {}, "no conversions"},
    };
    for (const auto& c : cases) {
        // Each string is converted to a TFormatArg, so the same call serves texts and numbers.
        std::vector<TFormatArg> args(c.Strings.begin(), c.Strings.end());
        EXPECT_EQ(FormatArgs(c.Template, args), c.Expected) << c.Template;
    }
}

TEST(FormatTest, NumbersAndStarArguments)
{
    EXPECT_EQ(Format("Set max backup index to %d", {3}), "Set max backup index to 3");
    // %5d right-justifies 42 in five places and %-5d left-justifies it. For integers a precision
    // is a minimum number of digits, so %.3d turns 7 into 007.
    EXPECT_EQ(Format("%5d|%-5d|%.3d|%d", {42, 42, 7, -12}), "   42|42   |007|-12");
    EXPECT_EQ(Format("%d", {10485760LL}), "10485760");
    // %x prints uppercase hexadecimal (255 gives FF), and %u reads -1 as an unsigned 32-bit value,
    // 4294967295.
    EXPECT_EQ(Format("%x %u", {255, -1}), "FF 4294967295");
    EXPECT_EQ(Format("%.2f", {3.14159}), "3.14");
    // The * takes the width 4 from the argument list, and the next argument, "ab", is then
    // right-justified in it.
    EXPECT_EQ(Format("[%*s]", {4, "ab"}), "[  ab]");
}

TEST(FormatTest, TemplatesThatDoNotFitTheirArgumentsAreConversionErrors)
{
    // With one text argument each template fails: a dangling %, a number conversion applied to
    // text, too few arguments, an unknown letter, index 5 when only index 0 exists, and a
    // conversion cut short after "-".
    const char* broken[] = {"100%", "%d", "%s %s", "%q", "%5:s", "%-"};
    for (const char* templ : broken) {
        try {
            (void)Format(templ, {"only one text"});
            ADD_FAILURE() << "no error for " << templ;
        } catch (const EConvertError& e) {
            // The error message repeats the template exactly as it was given.
            EXPECT_EQ(e.Message(), std::string("Format '") + templ + "' invalid or incompatible with argument");
        }
    }
    // The opposite mismatch, a number given to %s, fails in the same way.
    EXPECT_THROW((void)Format("%s", {5}), EConvertError);
    // Widths and precisions taken by "*" are bounded like written ones, also the most
    // negative number (a negative width justifies to the left).
    EXPECT_EQ(Format("[%*s]", {-3, "a"}), "[a  ]");
    // 1000001 and the 64-bit extremes are all rejected, whether they are used as a width, a text
    // precision or an integer precision. The lowest is written as -9223372036854775807 - 1 because
    // its magnitude does not fit in a literal.
    for (long long star : {1000001LL, -1000001LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
        EXPECT_THROW((void)Format("%*s", {star, "x"}), EConvertError) << star;
        EXPECT_THROW((void)Format("%.*s", {star, "x"}), EConvertError) << star;
        EXPECT_THROW((void)Format("%.*d", {star, 7}), EConvertError) << star;
    }
}

TEST(DateTimeTest, EncodeDecodeRoundTripsAcrossTheCalendar)
{
    // Days is the expected day count, and -1 means that it is not checked.
    struct Case {
        int Y, M, D, h, n, s, z;
        double Days;
    };
    // Days count from 1899-12-30 at 0.0. From there, 2 days to the end of 1899, plus 31 for
    // January and 28 for February 1900 (not a leap year), give 61, and noon adds .5. In 36585.25,
    // the .25 is six hours.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0}, {1900, 3, 1, 12, 0, 0, 0, 61.5},
        {2000, 2, 29, 6, 0, 0, 0, 36585.25}, // leap day of a century leap year
        {2024, 3, 5, 14, 7, 9, 42, -1}, {2100, 12, 31, 23, 59, 59, 999, -1},
        {1850, 1, 1, 0, 0, 0, 1, -1}, // before the day count's origin
    };
    for (const auto& c : cases) {
        TDateTime t = TDateTime::Encode(c.Y, c.M, c.D, c.h, c.n, c.s, c.z);
        TDateTimeParts p = t.Decode();
        EXPECT_EQ((std::vector<int>{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond}),
            (std::vector<int>{c.Y, c.M, c.D, c.h, c.n, c.s, c.z}));
        if (c.Days >= 0) {
            EXPECT_DOUBLE_EQ(t.ToDays(), c.Days);
        }
        // Going through the floating day count and back gives an equal value, so no millisecond is
        // lost.
        EXPECT_EQ(TDateTime::FromDays(t.ToDays()), t);
    }
    // A Tuesday is reported as 3, consistent with numbering that starts at 1 on Sunday.
    EXPECT_EQ(TDateTime::Encode(2024, 3, 5).Decode().DayOfWeek, 3); // a Tuesday
}

TEST(DateTimeTest, TimestampFormAndNoDriftAtTheEndOfASecond)
{
    EXPECT_EQ(DateTimeToTimestamp(TDateTime::Encode(2024, 3, 5, 14, 7, 9, 42)), "20240305_140709_042");
    // This is the last millisecond of the year: rounding up would carry the value into the next
    // year.
    TDateTime lastMs = TDateTime::Encode(2023, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(DateTimeToTimestamp(lastMs), "20231231_235959_999");
    // Through the floating day count and back, the value stays in its second.
    EXPECT_EQ(DateTimeToTimestamp(TDateTime::FromDays(lastMs.ToDays())), "20231231_235959_999");
    // A quoted underscore in FormatDateTime produces the same text as DateTimeToTimestamp.
    EXPECT_EQ(FormatDateTime("yyyymmdd'_'hhnnss'_'zzz", lastMs), "20231231_235959_999");
}

// Layouts append timestamps through a per-thread memory of the last second and millisecond
// written; events replayed out of order, repeated, across second, day and year boundaries,
// must still each get their own text, and the text is appended after what the buffer
// already holds.
TEST(DateTimeTest, AppendedTimestampsFollowEveryEventAcrossSecondBoundaries)
{
    // The sequence runs backwards and forwards across the year change and to a date before the
    // day-count origin. It repeats one value and gives the same millisecond, 999, in seconds :01,
    // :02 and :01 again, so the text must follow the second as well as the millisecond.
    const std::pair<TDateTime, const char*> cases[] = {
        {TDateTime::Encode(2023, 12, 31, 23, 59, 59, 999), "20231231_235959_999"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 0, 0), "20240101_000000_000"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 0, 7), "20240101_000000_007"},
        {TDateTime::Encode(2023, 12, 31, 23, 59, 59, 500), "20231231_235959_500"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 1, 50), "20240101_000001_050"},
        {TDateTime::Encode(1899, 12, 29, 12, 0, 0, 1), "18991229_120000_001"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 1, 999), "20240101_000001_999"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 1, 999), "20240101_000001_999"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 2, 999), "20240101_000002_999"},
        {TDateTime::Encode(2024, 1, 1, 0, 0, 1, 999), "20240101_000001_999"},
    };
    for (const auto& [time, expected] : cases) {
        // The "> " prefix checks that the timestamp is appended after the existing text and does
        // not replace it.
        std::string text = "> ";
        AppendTimestamp(text, time);
        EXPECT_EQ(text, std::string("> ") + expected);
        // The appended text must match what the plain, non-appending conversion produces.
        EXPECT_EQ(DateTimeToTimestamp(time), expected);
    }
}

TEST(DateTimeTest, FormatDateTimeLetters)
{
    TDateTime t = TDateTime::Encode(2024, 1, 2, 3, 4, 5, 678);
    // Single letters drop the leading zero. ddd and dddd give short and long day names, and mmm
    // and mmmm short and long month names. Text in single or double quotes is copied unchanged,
    // and an empty format gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyymmdd'T'hhnnsszzz", "20240102T030405678"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-01-02 03:04:05.678"},
        {"yy/m/d h:n:s", "24/1/2 3:4:5"},
        {"hh:mm", "03:04"}, // "mm" right after an hour means minutes
        {"ddd dddd mmm mmmm", "Tue Tuesday Jan January"},
        {"h am/pm", "3 am"},
        {"\"yyyy\" 'mm' yyyy", "yyyy mm 2024"},
        {"", ""},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(FormatDateTime(format, t), expected) << format;
    // At 15:00, AM/PM switches to a 12-hour clock, giving 03, and the marker keeps the case
    // written in the format.
    EXPECT_EQ(FormatDateTime("hh AM/PM", TDateTime::Encode(2024, 1, 2, 15)), "03 PM");
}

TEST(DateTimeTest, LocaleFormLeavesOutTheTimeAtMidnight)
{
    TDateTime midnight = TDateTime::Encode(2024, 3, 5);
    TDateTime afternoon = TDateTime::Encode(2024, 3, 5, 14, 7, 9);
    std::string dateOnly = DateTimeToStr(midnight);
    std::string withTime = DateTimeToStr(afternoon);
    ASSERT_FALSE(dateOnly.empty());
    // The date part depends on the locale, so the test checks only that the time follows the
    // midnight text after one space.
    EXPECT_EQ(withTime.substr(0, dateOnly.size() + 1), dateOnly + " ");
    // The time is recognised only by the minutes, 07, which appear whatever the locale's time
    // layout.
    EXPECT_NE(withTime.find("07"), std::string::npos) << withTime;
}

TEST(DateTimeTest, NowIsTheLocalTime)
{
    TDateTime before = TDateTime::Now();
    TDateTime after = TDateTime::Now();
    // Two successive readings must not go backwards, and the year check rules out a zero or
    // uninitialised value.
    EXPECT_LE(before, after);
    EXPECT_GT(before.Decode().Year, 2000);
}

TEST(ClassNameTest, OneStableReadableNamePerType)
{
    EXPECT_EQ(ExceptionClassName(EConvertError("x")), "EConvertError");
    EXPECT_EQ(ExceptionClassName(EAssertionFailed("x")), "EAssertionFailed");
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
    // The reference has the static type Exception, yet the name is expected to come from the
    // dynamic type.
    const Exception& general = EInOutError("disk full");
    EXPECT_EQ(ExceptionClassName(general), "EInOutError"); // the dynamic type
    EXPECT_EQ(ExceptionMessage(general), "disk full");
    EXPECT_EQ(ExceptionMessage(std::out_of_range("range")), "range");
    // The message carries the bad index in parentheses.
    EXPECT_EQ(EListError::IndexOutOfBounds(5).Message(), "List index out of bounds (5)");
    EXPECT_THROW(Assert(false, "Incorrect parameters"), EAssertionFailed);
}

TEST(TextTest, CaseTrimReplaceAndIntegers)
{
    // The comparison ignores case, but texts of different lengths never match.
    EXPECT_TRUE(SameText("LogLibrary.Logger", "loglibrary.LOGGER"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_EQ(UpperCase("r\xC3\xA9sum\xC3\xA9"), "R\xC3\xA9SUM\xC3\xA9"); // ASCII letters only
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    // Replacements go left to right without overlap, so "XX" becomes two separate "--".
    EXPECT_EQ(ReplaceAll("aXbXX", "X", "--"), "a--b----");
    EXPECT_EQ(StrToInt("-42"), -42);
    // Trailing characters that are not digits make the conversion fail, and StrToIntDef then
    // returns the given default.
    EXPECT_EQ(StrToIntDef("12a", 7), 7);
    EXPECT_THROW(StrToInt(""), EConvertError);
    // A value too large for the integer type raises EConvertError instead of wrapping around.
    EXPECT_THROW(StrToInt("99999999999999999999"), EConvertError);
    // One ASCII letter and three multi-byte sequences count as four code points.
    EXPECT_EQ(Utf8Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(Utf8Left("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
    // Bytes that do not form a valid sequence count as one code point each.
    EXPECT_EQ(Utf8Length("\xFF\xC3"), 2u); // malformed bytes count one each
}

TEST(FileNameTest, PartsOfAFileName)
{
    // Paths are built with the platform's own delimiter, so the same expectations hold on every
    // system.
    const std::string d(1, PathDelim);
    const std::string name = d + "logs" + d + "app.v1.log";
    EXPECT_EQ(ExtractFilePath(name), d + "logs" + d);
    EXPECT_EQ(ExtractFileName(name), "app.v1.log");
    EXPECT_EQ(ExtractFileExt(name), ".log");
    // Only the text after the last dot is replaced, so ".v1" stays part of the name.
    EXPECT_EQ(ChangeFileExt(name, ".LogLibrary.log"), d + "logs" + d + "app.v1.LogLibrary.log");
    EXPECT_EQ(ChangeFileExt("noext", ".txt"), "noext.txt");
    // A dot inside a directory name is not an extension of the file.
    EXPECT_EQ(ExtractFileExt("dir.d" + d + "file"), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("x"), "x" + d);
    EXPECT_EQ(IncludeTrailingPathDelimiter("x" + d), "x" + d);
}

TEST(ProcessTest, ProgramThreadsAndComputer)
{
    // The program name has no extension, while the file name checked below needs only to begin
    // with it, allowing something like ".exe" after it.
    EXPECT_EQ(GetProgramName(), "test_logging");
    std::string path = GetProgramPath();
    EXPECT_EQ(ExtractFileName(path).substr(0, 12), "test_logging");
    // The path goes through std::u8string so that a UTF-8 path with non-ASCII characters reaches
    // the filesystem unchanged.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end()))));

    auto computer = GetOSComputerName();
    ASSERT_TRUE(computer.has_value());
    EXPECT_FALSE(computer->empty());

    // The same thread gets the same id on every call. Another thread gets a non-zero id that
    // differs from this one.
    std::int32_t mine = GetThreadIdentifier();
    EXPECT_EQ(mine, GetThreadIdentifier());
    std::int32_t other = 0;
    std::thread([&] { other = GetThreadIdentifier(); }).join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, mine);
}

#ifndef _WIN32
// The thread id is remembered per thread; a forked child's thread must report its own.
TEST(ProcessTest, AForkedChildReportsItsOwnThreadIdentifier)
{
    // The parent's id is read before fork, so it is already remembered for the parent's thread.
    const std::int32_t parent = GetThreadIdentifier();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child's only thread must report the child's process id, not the value the parent
        // remembered.
        const bool own =
            GetThreadIdentifier() == static_cast<std::int32_t>(getpid()) && GetThreadIdentifier() != parent;
        // _exit leaves the child without running exit handlers or the test framework's teardown.
        // The result is passed back as the exit status.
        _exit(own ? 0 : 1);
    }
    int status = 0;
    // The parent waits for this child and requires a normal exit with status 0.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw the parent's thread id";
}
#endif

} // namespace
