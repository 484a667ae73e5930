#include "base/DateTime.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/EventClock.h"
#include "base/Text.h"
#include "base/ThreadLocal.h"

#ifdef _WIN32
#include <windows.h>

#include "base/Utf.h"
#else
#include <clocale>
#include <locale.h>
#include <sys/time.h>
#endif

namespace kclog {

// ---------------------------------------------------------------------------------------
// Date and time

namespace {

constexpr long long MsPerDay = 86400000LL;
// Days from 30 December 1899 to 1 January 1970.
constexpr long long UnixEpochDays = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& AYear, int& AMonth, int& ADay)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    AYear = static_cast<int>(y + (AMonth <= 2));
}

long long FloorDiv(long long A, long long B)
{
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

const char* const ShortMonthNames[12] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LongMonthNames[12] = {"January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"};
const char* const ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// AValue with at least ADigits digits (zeros in front). Written by hand: a formatted date
// has up to seven numbers and layouts format one per event.
void AppendNumber(std::string& AOut, int AValue, int ADigits)
{
    if (AValue < 0 || ADigits > 10) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%0*d", ADigits, AValue);
        AOut += buffer;
        return;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0);
    if (ADigits > count)
        AOut.append(static_cast<std::size_t>(ADigits - count), '0');
    while (count > 0)
        AOut += digits[--count];
}

// The local time of a whole second of the Unix clock, in the day count's milliseconds.
long long LocalSecondStart(std::int64_t AUnixSeconds)
{
#ifdef _WIN32
    // 100 ns ticks since 1601-01-01.
    constexpr std::int64_t UnixEpochTicks = 116'444'736'000'000'000;
    const auto ticks = static_cast<ULONGLONG>(AUnixSeconds * 10'000'000 + UnixEpochTicks);
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&utc, &universal);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        local = universal;
    return TDateTime::Encode(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, 0)
        .Milliseconds();
#else
    const auto seconds = static_cast<time_t>(AUnixSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    return TDateTime::Encode(
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0)
        .Milliseconds();
#endif
}

} // namespace

TDateTime TDateTime::Now()
{
    // Every event is stamped with this: the clock is the cheap event clock, and the local
    // time of the last second seen on this thread is kept, so the time-zone conversion runs
    // once per second (a change of time zone or daylight saving time shows from the next
    // second on), not once per event.
    const std::int64_t ns = EventClockNanoseconds();
    struct TCache {
        bool Known = false;
        std::int64_t SecondNs = 0; // the start of the second, on the event clock
        long long SecondStart = 0; // the same second's local time, in the day count's milliseconds
    };
    TCache& cache = ThreadLocal<TCache>();
    // Within the kept second the offset fits 32 bits, so the Windows build (32-bit) divides
    // without a call into its 64-bit division.
    std::uint64_t intoSecond = static_cast<std::uint64_t>(ns) - static_cast<std::uint64_t>(cache.SecondNs);
    if (!cache.Known || intoSecond >= 1'000'000'000) {
        const std::int64_t wholeSeconds = ns >= 0 ? ns / 1'000'000'000 : -((-ns - 1) / 1'000'000'000) - 1;
        cache.SecondStart = LocalSecondStart(wholeSeconds);
        cache.SecondNs = wholeSeconds * 1'000'000'000;
        cache.Known = true;
        intoSecond = static_cast<std::uint64_t>(ns - cache.SecondNs);
    }
    return TDateTime(cache.SecondStart + static_cast<std::uint32_t>(intoSecond) / 1'000'000);
}

TDateTime TDateTime::Encode(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMillisecond)
{
    long long days = DaysFromCivil(AYear, static_cast<unsigned>(AMonth), static_cast<unsigned>(ADay)) + UnixEpochDays;
    long long ms = ((static_cast<long long>(AHour) * 60 + AMinute) * 60 + ASecond) * 1000 + AMillisecond;
    return TDateTime(days * MsPerDay + ms);
}

TDateTime TDateTime::FromDays(double ADays)
{
    return TDateTime(std::llround(ADays * static_cast<double>(MsPerDay)));
}

TDateTime TDateTime::FromMilliseconds(long long AMilliseconds)
{
    return TDateTime(AMilliseconds);
}

double TDateTime::ToDays() const
{
    return static_cast<double>(FMilliseconds) / static_cast<double>(MsPerDay);
}

bool TDateTime::IsMidnight() const
{
    return FMilliseconds - FloorDiv(FMilliseconds, MsPerDay) * MsPerDay == 0;
}

TDateTimeParts TDateTime::Decode() const
{
    TDateTimeParts p;
    long long days = FloorDiv(FMilliseconds, MsPerDay);
    long long ms = FMilliseconds - days * MsPerDay;
    CivilFromDays(days - UnixEpochDays, p.Year, p.Month, p.Day);
    p.Millisecond = static_cast<int>(ms % 1000);
    long long seconds = ms / 1000;
    p.Second = static_cast<int>(seconds % 60);
    p.Minute = static_cast<int>((seconds / 60) % 60);
    p.Hour = static_cast<int>(seconds / 3600);
    // 30 December 1899 was a Saturday (7).
    p.DayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

std::string DateTimeToTimestamp(TDateTime ADateTime)
{
    const TDateTimeParts p = ADateTime.Decode();
    // Written digit by digit: every event of most layouts carries one, and a general
    // formatter costs several times more. Years outside 0..9999 keep the general path.
    if (p.Year < 0 || p.Year > 9999) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d_%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
            p.Second, p.Millisecond);
        return buffer;
    }
    char out[19];
    auto put = [&out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, p.Year, 4);
    put(4, p.Month, 2);
    put(6, p.Day, 2);
    out[8] = '_';
    put(9, p.Hour, 2);
    put(11, p.Minute, 2);
    put(13, p.Second, 2);
    out[15] = '_';
    put(16, p.Millisecond, 3);
    return std::string(out, sizeof out);
}

void AppendTimestamp(std::string& AOut, TDateTime ADateTime)
{
    const long long ms = ADateTime.Milliseconds();
    // Events come many per millisecond: the text of the last millisecond seen on this thread
    // is kept whole and appended as it is; a new millisecond of the same second rewrites only
    // its last three digits. Times before the epoch of the day count take the full path.
    struct TCache {
        long long Millisecond = -1;
        long long Second = -1;
        char Text[19];
    };
    TCache& cache = ThreadLocal<TCache>();
    char(&text)[19] = cache.Text;
    if (ms == cache.Millisecond) {
        AOut.append(text, sizeof text);
        return;
    }
    if (ms >= 0) {
        const long long second = ms / 1000;
        if (second != cache.Second) {
            const std::string full = DateTimeToTimestamp(ADateTime);
            if (full.size() != sizeof text) {
                AOut += full;
                return;
            }
            full.copy(text, sizeof text);
            cache.Second = second;
        }
        const int milli = static_cast<int>(ms - second * 1000);
        text[16] = static_cast<char>('0' + milli / 100);
        text[17] = static_cast<char>('0' + milli / 10 % 10);
        text[18] = static_cast<char>('0' + milli % 10);
        cache.Millisecond = ms;
        AOut.append(text, sizeof text);
        return;
    }
    AOut += DateTimeToTimestamp(ADateTime);
}

int UtcOffsetMinutes(TDateTime ALocal)
{
    // Offsets change at a quarter hour at the finest: the offset of the last quarter hour
    // seen on this thread is kept, so the time-zone lookup runs once per quarter hour.
    constexpr long long MsPerQuarterHour = 15 * 60 * 1000;
    const long long quarter = FloorDiv(ALocal.Milliseconds(), MsPerQuarterHour);
    struct TCache {
        long long Quarter = 0;
        bool Known = false;
        int Offset = 0;
    };
    TCache& cache = ThreadLocal<TCache>();
    if (cache.Known && quarter == cache.Quarter)
        return cache.Offset;
    const TDateTimeParts p = ALocal.Decode();
    int offset = 0;
#ifdef _WIN32
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(p.Year);
    local.wMonth = static_cast<WORD>(p.Month);
    local.wDay = static_cast<WORD>(p.Day);
    local.wHour = static_cast<WORD>(p.Hour);
    local.wMinute = static_cast<WORD>(p.Minute);
    local.wSecond = static_cast<WORD>(p.Second);
    SYSTEMTIME utc{};
    FILETIME localFile{}, utcFile{};
    if (TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&local, &localFile) &&
        SystemTimeToFileTime(&utc, &utcFile)) {
        const auto ticks = [](const FILETIME& AFile) {
            return static_cast<long long>(
                (static_cast<unsigned long long>(AFile.dwHighDateTime) << 32) | AFile.dwLowDateTime);
        };
        // FILETIME counts 100 ns: 600000000 of them make a minute.
        offset = static_cast<int>((ticks(localFile) - ticks(utcFile)) / 600000000LL);
    }
#else
    std::tm local{};
    local.tm_year = p.Year - 1900;
    local.tm_mon = p.Month - 1;
    local.tm_mday = p.Day;
    local.tm_hour = p.Hour;
    local.tm_min = p.Minute;
    local.tm_sec = p.Second;
    local.tm_isdst = -1;
    const time_t moment = std::mktime(&local);
    std::tm back{};
    if (moment != static_cast<time_t>(-1) && localtime_r(&moment, &back))
        offset = static_cast<int>(back.tm_gmtoff / 60);
#endif
    cache.Quarter = quarter;
    cache.Offset = offset;
    cache.Known = true;
    return offset;
}

void AppendIso8601(std::string& AOut, TDateTime ALocal)
{
    const TDateTimeParts p = ALocal.Decode();
    const int offset = UtcOffsetMinutes(ALocal);
    const int magnitude = offset < 0 ? -offset : offset;
    // The numbers written as the other date writers write them (AppendNumber), one event at
    // a time without a formatted-print call.
    AppendNumber(AOut, p.Year, 4);
    AOut += '-';
    AppendNumber(AOut, p.Month, 2);
    AOut += '-';
    AppendNumber(AOut, p.Day, 2);
    AOut += 'T';
    AppendNumber(AOut, p.Hour, 2);
    AOut += ':';
    AppendNumber(AOut, p.Minute, 2);
    AOut += ':';
    AppendNumber(AOut, p.Second, 2);
    AOut += '.';
    AppendNumber(AOut, p.Millisecond, 3);
    AOut += offset < 0 ? '-' : '+';
    AppendNumber(AOut, magnitude / 60, 2);
    AOut += ':';
    AppendNumber(AOut, magnitude % 60, 2);
}

TDateTimeFormat::TDateTimeFormat(std::string_view AFormat)
{
    bool afterHour = false; // "m" right after an hour means minutes
    // "am/pm" contains no "a/p", so looking for "a/p" with any letter case is not enough;
    // both are looked for.
    for (std::size_t k = 0; k < AFormat.size() && !FTwelveHour; ++k) {
        if (std::tolower(static_cast<unsigned char>(AFormat[k])) != 'a')
            continue;
        const std::string_view rest = AFormat.substr(k);
        FTwelveHour = (rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) ||
            (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p"));
    }
    auto literal = [this](std::string_view AText) {
        if (AText.empty())
            return;
        if (FPieces.empty() || FPieces.back().Kind != TKind::Literal)
            FPieces.push_back({TKind::Literal});
        FPieces.back().Text.append(AText);
    };
    auto piece = [this](TKind AKind, bool AUpper = false) { FPieces.push_back({AKind, AUpper}); };
    std::size_t i = 0;
    const std::size_t n = AFormat.size();
    auto runOf = [&](char ALetter) {
        std::size_t len = 0;
        while (i + len < n && std::tolower(static_cast<unsigned char>(AFormat[i + len])) == ALetter)
            ++len;
        return len;
    };
    while (i < n) {
        const char c = AFormat[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '\'' || c == '"') {
            std::size_t close = AFormat.find(c, i + 1);
            if (close == std::string_view::npos)
                close = n;
            literal(AFormat.substr(i + 1, close - i - 1));
            i = close < n ? close + 1 : n;
            continue;
        }
        if (lc == 'a') {
            const std::string_view rest = AFormat.substr(i);
            if (rest.size() >= 5 && SameText(rest.substr(0, 5), "am/pm")) {
                piece(TKind::AmPm, c == 'A');
                i += 5;
                continue;
            }
            if (rest.size() >= 3 && SameText(rest.substr(0, 3), "a/p")) {
                piece(TKind::AP, c == 'A');
                i += 3;
                continue;
            }
        }
        std::size_t len = 1;
        switch (lc) {
        case 'y':
            len = runOf('y');
            piece(len <= 2 ? TKind::Year2 : TKind::Year4);
            afterHour = false;
            break;
        case 'm':
            len = runOf('m');
            if (afterHour && len <= 2)
                piece(len == 1 ? TKind::Minute1 : TKind::Minute2);
            else
                piece(len == 1     ? TKind::Month1
                        : len == 2 ? TKind::Month2
                        : len == 3 ? TKind::MonthShort
                                   : TKind::MonthLong);
            afterHour = false;
            break;
        case 'd':
            len = runOf('d');
            piece(len == 1 ? TKind::Day1 : len == 2 ? TKind::Day2 : len == 3 ? TKind::DayShort : TKind::DayLong);
            afterHour = false;
            break;
        case 'h':
            len = runOf('h');
            piece(len == 1 ? TKind::Hour1 : TKind::Hour2);
            afterHour = true;
            break;
        case 'n':
            len = runOf('n');
            piece(len == 1 ? TKind::Minute1 : TKind::Minute2);
            afterHour = false;
            break;
        case 's':
            len = runOf('s');
            piece(len == 1 ? TKind::Second1 : TKind::Second2);
            afterHour = false;
            break;
        case 'z':
            len = runOf('z');
            piece(len >= 3 ? TKind::Milli3 : TKind::Milli1);
            afterHour = false;
            break;
        default: literal(std::string_view(&AFormat[i], 1)); break;
        }
        i += len;
    }
}

namespace {

// The parts of ADateTime. Events come many per second: the parts of the last second seen on
// this thread are kept, so most calls only put in the milliseconds. Times before the epoch
// of the day count take the full path.
TDateTimeParts DecodeCached(TDateTime ADateTime)
{
    const long long ms = ADateTime.Milliseconds();
    if (ms < 0)
        return ADateTime.Decode();
    struct TCache {
        long long Second = -1;
        TDateTimeParts Parts;
    };
    TCache& cache = ThreadLocal<TCache>();
    const long long second = ms / 1000;
    if (second != cache.Second) {
        cache.Parts = ADateTime.Decode();
        cache.Second = second;
    }
    cache.Parts.Millisecond = static_cast<int>(ms - second * 1000);
    return cache.Parts;
}

} // namespace

void TDateTimeFormat::AppendTo(std::string& AOut, TDateTime ADateTime) const
{
    const TDateTimeParts p = DecodeCached(ADateTime);
    for (const TPiece& piece : FPieces) {
        switch (piece.Kind) {
        case TKind::Literal: AOut += piece.Text; break;
        case TKind::Year2: AppendNumber(AOut, p.Year % 100, 2); break;
        case TKind::Year4: AppendNumber(AOut, p.Year, 4); break;
        case TKind::Month1: AppendNumber(AOut, p.Month, 1); break;
        case TKind::Month2: AppendNumber(AOut, p.Month, 2); break;
        case TKind::MonthShort: AOut += ShortMonthNames[p.Month - 1]; break;
        case TKind::MonthLong: AOut += LongMonthNames[p.Month - 1]; break;
        case TKind::Day1: AppendNumber(AOut, p.Day, 1); break;
        case TKind::Day2: AppendNumber(AOut, p.Day, 2); break;
        case TKind::DayShort: AOut += ShortDayNames[p.DayOfWeek - 1]; break;
        case TKind::DayLong: AOut += LongDayNames[p.DayOfWeek - 1]; break;
        case TKind::Hour1:
        case TKind::Hour2: {
            int hour = p.Hour;
            if (FTwelveHour) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            AppendNumber(AOut, hour, piece.Kind == TKind::Hour1 ? 1 : 2);
            break;
        }
        case TKind::Minute1: AppendNumber(AOut, p.Minute, 1); break;
        case TKind::Minute2: AppendNumber(AOut, p.Minute, 2); break;
        case TKind::Second1: AppendNumber(AOut, p.Second, 1); break;
        case TKind::Second2: AppendNumber(AOut, p.Second, 2); break;
        case TKind::Milli1: AppendNumber(AOut, p.Millisecond, 1); break;
        case TKind::Milli3: AppendNumber(AOut, p.Millisecond, 3); break;
        case TKind::AmPm: AOut += p.Hour < 12 ? (piece.Upper ? "AM" : "am") : (piece.Upper ? "PM" : "pm"); break;
        case TKind::AP: AOut += p.Hour < 12 ? (piece.Upper ? "A" : "a") : (piece.Upper ? "P" : "p"); break;
        }
    }
}

std::string TDateTimeFormat::Format(TDateTime ADateTime) const
{
    std::string out;
    AppendTo(out, ADateTime);
    return out;
}

std::string FormatDateTime(std::string_view AFormat, TDateTime ADateTime)
{
    return TDateTimeFormat(AFormat).Format(ADateTime);
}

std::string DateTimeToStr(TDateTime ADateTime)
{
    const TDateTimeParts p = ADateTime.Decode();
#ifdef _WIN32
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(p.Year);
    st.wMonth = static_cast<WORD>(p.Month);
    st.wDay = static_cast<WORD>(p.Day);
    st.wDayOfWeek = static_cast<WORD>(p.DayOfWeek - 1);
    st.wHour = static_cast<WORD>(p.Hour);
    st.wMinute = static_cast<WORD>(p.Minute);
    st.wSecond = static_cast<WORD>(p.Second);
    wchar_t buffer[128];
    std::string out;
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128) > 0)
        out = WideToUtf8(buffer);
    else
        out = FormatDateTime("dd/mm/yyyy", ADateTime);
    if (!ADateTime.IsMidnight()) {
        out += ' ';
        if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128) > 0)
            out += WideToUtf8(buffer);
        else
            out += FormatDateTime("hh:nn:ss", ADateTime);
    }
    return out;
#else
    // The user's time locale, created once; the C locale when the environment names none
    // that exists.
    static locale_t timeLocale = [] {
        locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (!loc)
            loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        return loc;
    }();
    std::tm tm{};
    tm.tm_year = p.Year - 1900;
    tm.tm_mon = p.Month - 1;
    tm.tm_mday = p.Day;
    tm.tm_wday = p.DayOfWeek - 1;
    tm.tm_hour = p.Hour;
    tm.tm_min = p.Minute;
    tm.tm_sec = p.Second;
    char buffer[128];
    std::string out;
    std::size_t len = timeLocale ? strftime_l(buffer, sizeof buffer, "%x", &tm, timeLocale) : 0;
    out = len > 0 ? std::string(buffer, len) : FormatDateTime("dd/mm/yyyy", ADateTime);
    if (!ADateTime.IsMidnight()) {
        len = timeLocale ? strftime_l(buffer, sizeof buffer, "%X", &tm, timeLocale) : 0;
        out += ' ';
        out += len > 0 ? std::string(buffer, len) : FormatDateTime("hh:nn:ss", ADateTime);
    }
    return out;
#endif
}

} // namespace kclog
