// The rolling file appender.
#include "logging/output/RollingFileAppender.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "logging/output/BackupCompressor.h"
#include "base/Format.h"

namespace kclog {

namespace {

using TClockTime = std::chrono::system_clock::time_point;

std::filesystem::path PathOf(std::string_view AFileName)
{
    // The bytes are handed over as char8_t, so the path reads them as UTF-8 on every platform
    // rather than in the system code page.
    return std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
}

std::string Utf8Of(const std::filesystem::path& APath)
{
    // The inverse of PathOf: the path's UTF-8 form copied back into a plain std::string.
    const std::u8string text = APath.u8string();
    return std::string(text.begin(), text.end());
}

std::tm LocalTimeOf(TClockTime ATime)
{
    // The reentrant variants are used, so concurrent calls do not share one static result.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(ATime);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

TClockTime TimeOfLocal(std::tm ALocal)
{
    ALocal.tm_isdst = -1; // the rules of that day decide
    // mktime also normalises fields that are out of range, so SetPeriod can add one to the day or
    // hour and get the next day or hour across month and year ends.
    return std::chrono::system_clock::from_time_t(std::mktime(&ALocal));
}

// Whether AText[APos, APos + ACount) are digits forming a number from AMin to AMax.
bool NumberAt(std::string_view AText, std::size_t APos, std::size_t ACount, int AMin, int AMax)
{
    // Each of the ACount positions must hold a digit; a position past the end fails instead of
    // being read.
    int value = 0;
    for (std::size_t i = APos; i < APos + ACount; ++i) {
        if (i >= AText.size() || !std::isdigit(static_cast<unsigned char>(AText[i])))
            return false;
        value = value * 10 + (AText[i] - '0');
    }
    return value >= AMin && value <= AMax;
}

// Whether AText is a period name of the kind APeriod ("2026-12-13", "2026-12-13-14").
bool IsPeriodName(std::string_view AText, TRollPeriod APeriod)
{
    const std::size_t length = APeriod == TRollPeriod::Hourly ? 13 : 10;
    // The length is checked first, so reading the separators stays in range; the hourly form is
    // the daily form plus "-hh".
    if (AText.size() != length || AText[4] != '-' || AText[7] != '-')
        return false;
    // Fields are checked by range only (month 1 to 12, day 1 to 31), not against the calendar.
    if (!NumberAt(AText, 0, 4, 0, 9999) || !NumberAt(AText, 5, 2, 1, 12) || !NumberAt(AText, 8, 2, 1, 31))
        return false;
    return APeriod != TRollPeriod::Hourly || (AText[10] == '-' && NumberAt(AText, 11, 2, 0, 23));
}

// An index as the appender writes it: a positive decimal number without leading zeros.
bool IndexOf(std::string_view AText, std::int64_t& AIndex)
{
    // An empty text and leading zeros are rejected, so each index has one spelling and "0" is
    // never one; at most nine digits keeps the value within the range of int.
    if (AText.empty() || AText.size() > 9 || AText[0] == '0')
        return false;
    AIndex = 0;
    for (char c : AText) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        AIndex = AIndex * 10 + (c - '0');
    }
    return true;
}

} // namespace

// FSizeLimitSet keeps its declared default here; only the sized constructor and SetMaxFileSize set
// it.
TRollingFileAppender::TRollingFileAppender()
    : TFileAppender(TNamedAs{"TRollingFileAppender"})
{
}

TRollingFileAppender::TRollingFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend,
    std::int32_t AMaxBackupIndex, std::int64_t AMaxFileSize)
    : TFileAppender(TNamedAs{"TRollingFileAppender"}, AFileName, std::move(ALayout), AAppend)
    , FMaxBackupIndex(AMaxBackupIndex)
    , FMaxFileSize(AMaxFileSize)
    , FSizeLimitSet(true)
{
}

TRollingFileAppender::~TRollingFileAppender()
{
    Close();
}

void TRollingFileAppender::Close()
{
    TFileAppender::Close();
    // The compressor is stopped after the file is closed; it exists only once a roll-over has had
    // backups to compress.
    if (FCompressor)
        FCompressor->Stop();
}

std::string TRollingFileAppender::BackupFileName(std::string_view AFileName, int AIndex)
{
    // E.g. ("app.log", 3) gives "app.log.3".
    return std::string(AFileName) + "." + std::to_string(AIndex);
}

void TRollingFileAppender::SetMaxBackupIndex(std::int32_t AIndex)
{
    FMaxBackupIndex = AIndex;
    TLogLog::Debug(Format("Set max backup index to %d", {AIndex}));
}

bool TRollingFileAppender::SizeOf(std::string_view AText, std::int64_t& ASize)
{
    // Only the upper-case suffixes K, M and G scale the number, by 1024, 1048576 and 1073741824;
    // "10M" gives 10485760 bytes.
    std::int64_t multiplier = 1;
    std::string_view number = AText;
    bool suffixed = false;
    if (!AText.empty()) {
        switch (AText.back()) {
        case 'K':
            multiplier = 1024;
            suffixed = true;
            break;
        case 'M':
            multiplier = 1048576;
            suffixed = true;
            break;
        case 'G':
            multiplier = 1073741824;
            suffixed = true;
            break;
        default: break;
        }
    }
    long long value = 0;
    if (suffixed) {
        number.remove_suffix(1);
        value = StrToInt(number); // a number part that is no integer raises EConvertError
    } else if (!TryStrToInt(number, value)) {
        // Unsuffixed text that is not an integer becomes -1, so the range check below rejects it;
        // this branch raises nothing.
        value = -1;
    }
    // Sizes are computed in 64 bits; a negative size or one whose product does not fit is
    // rejected instead of wrapping around.
    if (value < 0 || value > std::numeric_limits<std::int64_t>::max() / multiplier)
        return false;
    // E.g. "8G" gives 8 × 1073741824 = 8589934592, which fits in 64 bits.
    ASize = value * multiplier;
    return true;
}

void TRollingFileAppender::SetMaxFileSize(std::string_view ASize)
{
    std::int64_t size = 0;
    if (!SizeOf(ASize, size)) {
        // A size that cannot be used leaves the earlier one in force; the user must hear of it.
        TLogLog::Warn(Format("Error in setting max file size to %s", {ASize}));
        return;
    }
    // A usable size also turns size rolling on for the period modes.
    FMaxFileSize = size;
    FSizeLimitSet = true;
    TLogLog::Debug(Format("Set max file size to %d bytes", {FMaxFileSize}));
}

void TRollingFileAppender::SetMaxTotalBackupSize(std::string_view ASize)
{
    std::int64_t size = 0;
    if (!SizeOf(ASize, size)) {
        TLogLog::Warn(Format("Error in setting max total backup size to %s", {ASize}));
        return;
    }
    // Zero is accepted and turns the total-size rule off (see ApplyRetention).
    FMaxTotalBackupSize = size;
}

void TRollingFileAppender::SetMaxBackupAge(std::string_view AAge)
{
    std::int64_t count = 0;
    std::int64_t unit = 0;
    // The number part must be one to seven digits without a leading zero, so "0d" and "07h" are
    // refused; "14d" gives 14 × 86400 = 1209600 seconds.
    if (AAge.size() >= 2 && AAge.size() <= 8 && IndexOf(AAge.substr(0, AAge.size() - 1), count)) {
        if (AAge.back() == 'd')
            unit = 86400;
        else if (AAge.back() == 'h')
            unit = 3600;
    }
    // Any other suffix, including an upper-case "D", leaves unit at zero and raises.
    if (unit == 0)
        throw EConvertError("'" + std::string(AAge) + "' is not an age such as 14d or 12h");
    FMaxBackupAge = std::chrono::seconds(count * unit);
}

TRollPeriod TRollingFileAppender::RollPeriodOf(std::string_view AText)
{
    // Names are compared case-insensitively, so "daily" is accepted too.
    if (SameText(AText, "None"))
        return TRollPeriod::None;
    if (SameText(AText, "Hourly"))
        return TRollPeriod::Hourly;
    if (SameText(AText, "Daily"))
        return TRollPeriod::Daily;
    throw EConvertError("'" + std::string(AText) + "' is not a roll period (None, Hourly or Daily)");
}

void TRollingFileAppender::SetClock(TRollClock AClock)
{
    // An empty clock makes Now fall back to the system clock.
    FClock = std::move(AClock);
}

std::chrono::system_clock::time_point TRollingFileAppender::Now() const
{
    return FClock ? FClock() : std::chrono::system_clock::now();
}

bool TRollingFileAppender::WaitForCompression(std::chrono::milliseconds ATimeout)
{
    // True at once when no compressor was ever made.
    return !FCompressor || FCompressor->WaitIdle(ATimeout);
}

void TRollingFileAppender::Append(const TLoggingEvent& AEvent)
{
    // Open without a file: a roll-over could not reopen it, so this event tries again.
    if (!FClosed && !FStealthMode && !FFileStream)
        Reopen(FReopenTruncate);
    // The period check comes before writing, so an event of the new period goes into the new file.
    if (FRollPeriod != TRollPeriod::None && FFileStream && !FClosed) {
        const TClockTime now = Now();
        // After a failed period roll, FPeriodRetryAt holds further attempts off until
        // RetryInterval has passed; the event is still written to the current file.
        if (PeriodChanged(now) && now >= FPeriodRetryAt) {
            // The event belongs to the new period, so the old file goes first.
            TLogLog::Debug("TRollingFileAppender#RollOver: Start");
            std::string error;
            if (RollOverToPeriodBackup(error)) {
                SetPeriod(now);
            } else {
                FPeriodRetryAt = now + RetryInterval;
                ReportRollOverFailure(error, "next attempt with the first event after a minute");
            }
        }
    }
    // The size check comes after writing, so the event that reaches the limit stays in the file
    // being rolled.
    TFileAppender::Append(AEvent);
    const bool sizeLimit = FRollPeriod == TRollPeriod::None || FSizeLimitSet;
    // FRetrySize, raised after a failed or deferred roll, moves the threshold past the current
    // size, so the next attempt waits for more output instead of coming with every event.
    if (sizeLimit && FFileStream && !FClosed && FFileStream->GetPosition() >= std::max(FMaxFileSize, FRetrySize))
        RollOver();
    TLogLog::Debug("TRollingFileAppender#Append");
}

void TRollingFileAppender::RollOver()
{
    TLogLog::Debug("TRollingFileAppender#RollOver: Start");
    // There is nothing to roll while no file is open (after a failed reopen).
    if (!FFileStream)
        return;
    if (FRollPeriod != TRollPeriod::None) {
        const TClockTime now = Now();
        // The first call only records the current period; its result is not used here.
        PeriodChanged(now); // sets the period when none is set yet
        std::string error;
        // A size roll in period mode names the backup after the current period, with the next free
        // index.
        if (!RollOverToPeriodBackup(error))
            RollOverFailed(error);
        else if (PeriodChanged(now))
            SetPeriod(now); // a period change that had been put off is done too
    } else if (FCompressBackups && FMaxBackupIndex > 0 && CompressorBusy()) {
        // The worker reads a numbered backup, which must not move meanwhile: put off like a
        // refused rename, without an error.
        FRetrySize = FFileStream->GetPosition() + std::max<std::int64_t>(1, FMaxFileSize / RetryGrowthDivisor);
        TLogLog::Debug("TRollingFileAppender#RollOver: put off while a backup is compressed");
    } else if (FMaxBackupIndex > 0) {
        TLogLog::Debug("TRollingFileAppender#RollOver: max index > 0");
        // The file is renamed while still open (on Windows it shares deletion for this), so a
        // failure leaves it open and untouched.
        const std::string first = BackupFileName(FFileName, 1);
        std::string error;
        // FreeFirstBackup makes room at ".1" by shifting the existing backups up; the live file is
        // renamed only after that has succeeded.
        if (!FreeFirstBackup(error)) {
            RollOverFailed(error);
            return;
        }
        if (!RenameLogFile(FFileName, first, error)) {
            RollOverFailed("cannot rename it to '" + first + "': " + error);
            return;
        }
        // A successful rename clears the failure state, so a later failure is reported again.
        FRollOverFailing = false;
        FRetrySize = 0;
        // The open file is backup 1 now; it ends with the footer.
        WriteFooter();
        CloseFileStream();
        TLogLog::Debug("TRollingFileAppender#RollOver: freed the filestream");
        // The name is free after the rename, so Reopen creates a new file; there is nothing to
        // truncate.
        Reopen(false);
        // Retention and compression run only once the new file is open.
        AfterRollOver();
    } else {
        // Without backups the file starts afresh in place, whatever the append setting: the old
        // content would otherwise be reopened after every later event.
        CloseFileStream();
        // Reopen writes the header again at the start of the emptied file.
        Reopen(true);
    }
    TLogLog::Debug("TRollingFileAppender#RollOver: End");
}

bool TRollingFileAppender::FreeFirstBackup(std::string& AError)
{
    // With compression a backup number is held by its uncompressed or its compressed form,
    // or both (a compression not finished); the two move together.
    std::vector<std::string> forms = {""};
    if (FCompressBackups)
        forms.push_back(".gz");
    auto taken = [&](int AIndex) {
        for (const std::string& form : forms)
            if (LogFileNameTaken(BackupFileName(FFileName, AIndex) + form))
                return true;
        return false;
    };
    std::int64_t firstFree = 1;
    // Only the run of taken numbers starting at 1 is counted; the first gap ends it. Example: a
    // maximum of 3 with ".1" and ".2" present gives firstFree 3.
    while (firstFree <= FMaxBackupIndex && taken(static_cast<int>(firstFree)))
        ++firstFree;
    // Every number up to the maximum is taken, so the oldest backup, at FMaxBackupIndex, is
    // deleted to free its number.
    if (firstFree > FMaxBackupIndex) {
        for (const std::string& form : forms) {
            const std::string oldest = BackupFileName(FFileName, FMaxBackupIndex) + form;
            // Without compression, the single plain form is known to be taken and is deleted
            // directly; with compression, an absent form is skipped.
            if (FCompressBackups && !LogFileNameTaken(oldest))
                continue;
            if (!DeleteLogFile(oldest, AError)) {
                AError = "cannot delete '" + oldest + "': " + AError;
                return false;
            }
        }
        TLogLog::Debug("TRollingFileAppender#RollOver: deleted old file");
        firstFree = FMaxBackupIndex;
    }
    // Renames go from the highest number down, so each target is already free: with firstFree 3,
    // ".2" becomes ".3", then ".1" becomes ".2". On a failure, the renames already done stay done
    // and the failing one is reported.
    for (int n = static_cast<int>(firstFree) - 1; n >= 1; --n) {
        for (const std::string& form : forms) {
            const std::string backup = BackupFileName(FFileName, n) + form;
            const std::string next = BackupFileName(FFileName, n + 1) + form;
            if (FCompressBackups && !LogFileNameTaken(backup))
                continue;
            TLogLog::Debug("TRollingFileAppender#RollOver: renaming " + backup);
            if (!RenameLogFile(backup, next, AError)) {
                AError = "cannot rename '" + backup + "' to '" + next + "': " + AError;
                return false;
            }
            TLogLog::Debug("TRollingFileAppender#RollOver: renamed " + backup);
        }
    }
    return true;
}

void TRollingFileAppender::RollOverFailed(const std::string& AError)
{
    // The next attempt waits until the file has grown by FMaxFileSize / RetryGrowthDivisor bytes,
    // and by at least one byte.
    FRetrySize = FFileStream->GetPosition() + std::max<std::int64_t>(1, FMaxFileSize / RetryGrowthDivisor);
    ReportRollOverFailure(AError, "next attempt at " + std::to_string(FRetrySize) + " bytes");
}

void TRollingFileAppender::ReportRollOverFailure(const std::string& AError, const std::string& ANextAttempt)
{
    // Only the first failure of a run is reported; a successful roll clears FRollOverFailing.
    if (!FRollOverFailing)
        TLogLog::Error("TRollingFileAppender: Cannot roll over '" + FFileName + "', " + AError +
            "; writing goes on in the same file, " + ANextAttempt);
    FRollOverFailing = true;
}

bool TRollingFileAppender::PeriodChanged(TClockTime ANow)
{
    // A default time point marks an unset period; the first call records the current one and
    // reports no change.
    if (FPeriodEnd == TClockTime{}) {
        SetPeriod(ANow);
        return false;
    }
    // A time before the period's start, as after the clock is set back, also counts as a change.
    return ANow < FPeriodStart || ANow >= FPeriodEnd;
}

void TRollingFileAppender::SetPeriod(TClockTime ANow)
{
    std::tm start = LocalTimeOf(ANow);
    // The span starts at the whole hour, or at midnight for daily; the name below is built from
    // these local fields. Example: 14:37 in hourly mode gives the span 14:00 to 15:00 and the name
    // "yyyy-mm-dd-14".
    start.tm_min = 0;
    start.tm_sec = 0;
    if (FRollPeriod == TRollPeriod::Daily)
        start.tm_hour = 0;
    std::tm end = start;
    if (FRollPeriod == TRollPeriod::Daily)
        ++end.tm_mday;
    else
        ++end.tm_hour;
    FPeriodStart = TimeOfLocal(start);
    FPeriodEnd = TimeOfLocal(end);
    if (FPeriodEnd <= ANow || FPeriodStart > ANow) {
        // A clock change of the local time (summer time) moved the span: keep it around now.
        FPeriodStart = ANow;
        FPeriodEnd = ANow + (FRollPeriod == TRollPeriod::Daily ? std::chrono::hours(24) : std::chrono::hours(1));
    }
    char period[32];
    if (FRollPeriod == TRollPeriod::Hourly)
        std::snprintf(period, sizeof period, "%04d-%02d-%02d-%02d", start.tm_year + 1900, start.tm_mon + 1,
            start.tm_mday, start.tm_hour);
    else
        std::snprintf(period, sizeof period, "%04d-%02d-%02d", start.tm_year + 1900, start.tm_mon + 1, start.tm_mday);
    FPeriod = period;
    // A new period clears the retry delay, so its first roll is tried at once.
    FPeriodRetryAt = TClockTime{};
}

std::string TRollingFileAppender::NextPeriodBackupName(const std::string& APeriod) const
{
    std::int64_t index = -1;
    // The indices of the period's existing backups; the name without an index counts as 0.
    for (const TBackup& backup : OwnBackups())
        if (backup.Period == APeriod)
            index = std::max(index, backup.Index);
    // After the newest backup of the period. A name held by something that is no backup (a
    // directory) is not passed over: the rename fails and is reported, as for numbered
    // backups.
    const std::string base = FFileName + "." + APeriod;
    ++index;
    // With no backup of period P the name is "app.log.P"; with "app.log.P" and "app.log.P.1"
    // present it is "app.log.P.2".
    return index == 0 ? base : base + "." + std::to_string(index);
}

bool TRollingFileAppender::RollOverToPeriodBackup(std::string& AError)
{
    const std::string target = NextPeriodBackupName(FPeriod);
    // The open file is renamed first; if that fails, nothing else changes and the file keeps its
    // name and content.
    if (!RenameLogFile(FFileName, target, AError)) {
        AError = "cannot rename it to '" + target + "': " + AError;
        return false;
    }
    FRollOverFailing = false;
    FRetrySize = 0;
    // The footer goes into the renamed file, which is still open.
    WriteFooter();
    CloseFileStream();
    Reopen(false);
    AfterRollOver();
    return true;
}

std::vector<TRollingFileAppender::TBackup> TRollingFileAppender::OwnBackups() const
{
    std::vector<TBackup> backups;
    auto add = [&](const std::filesystem::path& APath, const std::string& AName, std::string APeriod,
                   std::int64_t AIndex, bool ACompressed) {
        std::error_code error;
        // symlink_status does not follow links, so only regular files count; a link or directory
        // with a backup's name is left out, as is a path whose status cannot be read.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(APath, error)))
            return;
        // The plain and ".gz" forms of one backup merge into one entry under the uncompressed
        // name, with their sizes added and the later write time kept.
        auto found =
            std::find_if(backups.begin(), backups.end(), [&](const TBackup& ABackup) { return ABackup.Name == AName; });
        if (found == backups.end()) {
            backups.push_back(TBackup{AName, std::move(APeriod), AIndex});
            found = backups.end() - 1;
        }
        (ACompressed ? found->Compressed : found->Plain) = true;
        const auto size = std::filesystem::file_size(APath, error);
        if (!error)
            found->Size += static_cast<std::int64_t>(size);
        const auto written = std::filesystem::last_write_time(APath, error);
        if (!error)
            found->LastWrite = std::max(found->LastWrite,
                std::chrono::time_point_cast<TClockTime::duration>(std::chrono::file_clock::to_sys(written)));
    };
    if (FRollPeriod == TRollPeriod::None) {
        // Numbered backups are looked up from 1 to the first number with neither form, the same
        // run that FreeFirstBackup shifts.
        for (std::int64_t n = 1; n <= FMaxBackupIndex; ++n) {
            const std::string name = BackupFileName(FFileName, static_cast<int>(n));
            const bool plain = LogFileNameTaken(name);
            const bool compressed = LogFileNameTaken(name + ".gz");
            if (!plain && !compressed)
                break;
            add(PathOf(name), name, "", n, false);
            add(PathOf(name + ".gz"), name, "", n, true);
        }
        // Numbered backups are oldest at the highest number.
        std::reverse(backups.begin(), backups.end());
        return backups;
    }
    const std::filesystem::path file = PathOf(FFileName);
    std::filesystem::path directory = file.parent_path();
    const std::string prefix = Utf8Of(file.filename()) + ".";
    std::error_code error;
    // A file name without a directory is looked up in the current directory; if the directory
    // cannot be listed, there are no backups.
    std::filesystem::directory_iterator entries(directory.empty() ? std::filesystem::path(".") : directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string rest = Utf8Of(entries->path().filename());
        // Only names that start with the file's own name and a dot, and have more after it, are
        // considered.
        if (rest.size() <= prefix.size() || rest.compare(0, prefix.size(), prefix) != 0)
            continue;
        rest.erase(0, prefix.size());
        const bool compressed = rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".gz") == 0;
        if (compressed)
            rest.resize(rest.size() - 3);
        const std::size_t periodLength = FRollPeriod == TRollPeriod::Hourly ? 13 : 10;
        std::int64_t index = 0;
        // After the period, only "." followed by an index that IndexOf accepts may come; a shorter
        // rest falls through to IsPeriodName, which refuses it by its length.
        if (rest.size() > periodLength && (rest[periodLength] != '.' || !IndexOf(rest.substr(periodLength + 1), index)))
            continue;
        const std::string period = rest.substr(0, periodLength);
        if (!IsPeriodName(period, FRollPeriod))
            continue;
        // The name is rebuilt from FFileName, so it carries the same directory part as the log
        // file.
        const std::string name = FFileName + "." + rest;
        add(PathOf(name + (compressed ? ".gz" : "")), name, period, index, compressed);
    }
    // Zero-padded period names sort as text in time order, so the list is oldest first, as in the
    // numbered mode.
    std::sort(backups.begin(), backups.end(), [](const TBackup& A, const TBackup& B) {
        return A.Period != B.Period ? A.Period < B.Period : A.Index < B.Index;
    });
    return backups;
}

bool TRollingFileAppender::CompressorBusy() const
{
    return FCompressor && FCompressor->Busy();
}

void TRollingFileAppender::AfterRollOver()
{
    // The worker may be reading a backup: retention waits for a roll-over when it is idle.
    if (!CompressorBusy())
        ApplyRetention(Now());
    if (!FCompressBackups)
        return;
    std::vector<std::string> uncompressed;
    // Every backup that still has a plain form is queued, including one whose ".gz" already
    // exists.
    for (const TBackup& backup : OwnBackups())
        if (backup.Plain)
            uncompressed.push_back(backup.Name);
    if (uncompressed.empty())
        return;
    if (!FCompressor)
        FCompressor = std::make_unique<TBackupCompressor>();
    FCompressor->Compress(uncompressed);
}

void TRollingFileAppender::ApplyRetention(TClockTime ANow)
{
    // The count rule applies to period backups only; numbered backups are limited by
    // FMaxBackupIndex.
    const bool byCount = FRollPeriod != TRollPeriod::None && FMaxBackups > 0;
    // With no rule set, the directory is not even listed.
    if (!byCount && FMaxBackupAge.count() == 0 && FMaxTotalBackupSize == 0)
        return;
    std::vector<TBackup> backups = OwnBackups();
    // Newest first: keep while every rule allows, then everything older goes.
    std::int64_t total = 0;
    std::int64_t kept = 0;
    std::size_t keep = backups.size();
    // The walk goes from the newest; keep ends as the index of the oldest backup kept. Example:
    // sizes 5, 5 and 5 (oldest to newest) with a total limit of 12: the newest two make 10, the
    // third makes 15 and stops the walk, so only the oldest goes.
    for (std::size_t i = backups.size(); i-- > 0;) {
        const TBackup& backup = backups[i];
        total += backup.Size;
        ++kept;
        const bool tooMany = byCount && kept > FMaxBackups;
        const bool tooOld = FMaxBackupAge.count() > 0 && backup.LastWrite < ANow - FMaxBackupAge;
        const bool tooLarge = FMaxTotalBackupSize > 0 && total > FMaxTotalBackupSize;
        if (tooMany || tooOld || tooLarge)
            break;
        keep = i;
    }
    bool failed = false;
    for (std::size_t i = 0; i < keep; ++i) {
        // The compressed form is deleted before the plain one.
        for (bool compressed : {true, false}) {
            if (!(compressed ? backups[i].Compressed : backups[i].Plain))
                continue;
            const std::string name = backups[i].Name + (compressed ? ".gz" : "");
            std::string error;
            if (DeleteLogFile(name, error)) {
                TLogLog::Debug("TRollingFileAppender: deleted the old backup '" + name + "'");
            } else {
                // Only the first failure of a pass is reported, and none when the previous pass
                // also failed.
                if (!FRetentionFailing && !failed)
                    TLogLog::Error("TRollingFileAppender: Cannot delete the old backup '" + name + "': " + error +
                        "; tried again at the next roll-over");
                failed = true;
            }
        }
    }
    // FRetentionFailing reflects only the latest pass.
    FRetentionFailing = failed;
}

void TRollingFileAppender::Reopen(bool ATruncate)
{
    std::string error;
    if (OpenStream(ATruncate, error)) {
        FReopenFailing = false;
        WriteHeader();
        return;
    }
    // The truncate choice is kept, so the retry in Append opens the file the same way.
    FReopenTruncate = ATruncate;
    if (!FReopenFailing)
        TLogLog::Error("TRollingFileAppender: Error reopening file '" + FFileName + "': " + error +
            "; tried again with every event, which is lost until then");
    FReopenFailing = true;
}

} // namespace kclog
