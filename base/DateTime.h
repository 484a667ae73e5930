// Local date and time with millisecond resolution, and its text forms: the layouts'
// timestamp, Delphi-style date-time formats and the locale's date-time text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kclog {

// ---------------------------------------------------------------------------------------
// Date and time

// The broken-down parts of a date and time.
struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    int DayOfWeek = 7; // 1 = Sunday ... 7 = Saturday
};

// A local date and time with millisecond resolution. It is held as a whole number of
// milliseconds since 30 December 1899 00:00, so a value never drifts into another second
// the way a floating day count can (23:59:59.999 stays in its second). ToDays gives the
// classic day count with the time of day as the fraction.
class TDateTime {
public:
    TDateTime() = default;
    // The current local date and time.
    static TDateTime Now();
    // From parts (no range check beyond what the calendar arithmetic does).
    static TDateTime Encode(
        int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMillisecond = 0);
    // From the classic day count, rounded to the nearest millisecond.
    static TDateTime FromDays(double ADays);
    static TDateTime FromMilliseconds(long long AMilliseconds);

    double ToDays() const;
    long long Milliseconds() const { return FMilliseconds; }
    TDateTimeParts Decode() const;
    // True when the time of day is exactly midnight.
    bool IsMidnight() const;

    friend bool operator==(TDateTime A, TDateTime B) { return A.FMilliseconds == B.FMilliseconds; }
    friend auto operator<=>(TDateTime A, TDateTime B) { return A.FMilliseconds <=> B.FMilliseconds; }

private:
    explicit TDateTime(long long AMilliseconds)
        : FMilliseconds(AMilliseconds)
    {
    }
    long long FMilliseconds = 0;
};

// The timestamp form of layouts and inserters: "yyyymmdd'_'hhnnss'_'zzz",
// e.g. "20240305_140709_042".
std::string DateTimeToTimestamp(TDateTime ADateTime);
// Appends the same text to AOut (the form the layouts use for every event).
void AppendTimestamp(std::string& AOut, TDateTime ADateTime);

// The offset from UTC, in minutes east, that the system's time zone gives the local time
// ALocal. In the hour that the change back from summer time repeats, the local time alone
// cannot tell the two offsets apart: the system's choice is taken.
int UtcOffsetMinutes(TDateTime ALocal);
// ISO 8601 with milliseconds and the offset from UTC, e.g. "2026-12-13T11:41:51.123+01:00"
// ("+00:00" at UTC), appended to AOut.
void AppendIso8601(std::string& AOut, TDateTime ALocal);

// Formats a date and time with Delphi's format letters:
//   yyyy yy       year (four digits, two digits)
//   m mm mmm mmmm month (number, two digits, short English name, long English name)
//   d dd ddd dddd day (number, two digits, short English day name, long English day name)
//   h hh          hour 0-23;   n nn minute;   s ss second;   z zzz millisecond
//   am/pm a/p     12-hour clock with the marker
//   '...' "..."   literal text
// "m"/"mm" right after an hour is read as minutes, as in Delphi. Any other character is
// copied unchanged.
std::string FormatDateTime(std::string_view AFormat, TDateTime ADateTime);

// The same format read once, for writing many date-times with it (a layout's date format).
class TDateTimeFormat {
public:
    explicit TDateTimeFormat(std::string_view AFormat);
    // Appends the text of ADateTime in this format, exactly as FormatDateTime writes it.
    void AppendTo(std::string& AOut, TDateTime ADateTime) const;
    std::string Format(TDateTime ADateTime) const;

private:
    enum class TKind : unsigned char {
        Literal,
        Year2,
        Year4,
        Month1,
        Month2,
        MonthShort,
        MonthLong,
        Day1,
        Day2,
        DayShort,
        DayLong,
        Hour1,
        Hour2,
        Minute1,
        Minute2,
        Second1,
        Second2,
        Milli1,
        Milli3,
        AmPm,
        AP,
    };
    struct TPiece {
        TKind Kind;
        bool Upper = false; // AmPm and AP: "AM"/"A" rather than "am"/"a"
        std::string Text;   // Literal
    };
    std::vector<TPiece> FPieces;
    bool FTwelveHour = false;
};

// The date in the current locale's short date form followed by a blank and the time in its
// long time form; the time is left out when the value is exactly midnight.
std::string DateTimeToStr(TDateTime ADateTime);

} // namespace kclog
