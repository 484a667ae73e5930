// The rolling file appender: a file appender that, once its file has reached a size limit,
// moves it aside into numbered backups ("app.log.1" the newest up to "app.log.N" the
// oldest) and starts a new file with a header. Each backup ends with the footer.
// With a backup count of 0 the file is started afresh (emptied, header written) instead.
//
// A roll-over never loses a line. The file is renamed to backup 1 while it is still open, so
// when the rename fails (a reader on Windows that does not share deletion, a directory in the
// way) nothing has changed: writing goes on at the end of the same file, one error
// diagnostic tells of the failing streak, and the roll-over is tried again once the file has
// grown by another tenth of the size limit. Backups move up only as far as the first free
// number, so failed attempts never push old backups out. When the new file cannot be
// opened after a roll-over, the appender stays open and tries again with every event (the
// events that find no file are lost, with one error diagnostic per streak).
//
// With a roll period (hourly or daily, in local time) the file is rolled over before the
// first event of a new period and the backup is named after the period it holds:
// "app.log.2026-12-13" (daily) or "app.log.2026-12-13-14" (hourly, the hour 14:00-14:59).
// The period of a freshly opened file is the one of its first event. A size limit set with
// SetMaxFileSize (or the constructor) still applies then; the further backups of one period
// take an index after the period ("app.log.2026-12-13.1", ".2", ... from older to newer),
// and nothing is ever renamed once it is a backup. A refused rename at a period change keeps
// writing in the same file, is reported once per streak and is tried again with the first
// event a minute later (RetryInterval).
//
// Retention runs after each roll-over: by count (MaxBackupIndex for numbered backups,
// MaxBackups for backups of periods), by age (the time of a backup's last write, against
// MaxBackupAge) and by the total size of the backups (MaxTotalBackupSize), deleting the
// oldest first. Only names the appender makes for its own file are considered: with
// periods "<file>.<period>[.<index>][.gz]" of the period kind in force, otherwise
// "<file>.<n>[.gz]" for n up to MaxBackupIndex. A deletion that fails is reported once per
// streak and tried again at the next roll-over.
//
// With CompressBackups each backup is gzip-compressed into "<backup>.gz" by a worker thread
// of the appender (TBackupCompressor), never on the logging thread. While the worker has
// work, the appender leaves the backups alone: retention waits for a later roll-over, and a
// size roll-over that would move the numbered backups is put off like a refused rename.
// Every roll-over hands the backups that are still uncompressed to the worker again, so a
// failed or abandoned compression is done later. Closing waits a bounded time for the
// compression in work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/output/FileAppender.h"

namespace kclog {

class TBackupCompressor;

// When a rolling file appender rolls over by time.
enum class TRollPeriod {
    None,
    Hourly,
    Daily
};

// The appender's clock: the current time (the roll periods follow its local time). Tests set
// a simulated one.
using TRollClock = std::function<std::chrono::system_clock::time_point()>;

class TRollingFileAppender : public TFileAppender {
public:
    static constexpr std::int32_t DefaultMaxBackupIndex = 1;
    static constexpr std::int64_t DefaultMaxFileSize = 10485760; // 10 MiB

    // No file yet, default backup count and size. Used by the instantiation.
    TRollingFileAppender();
    // As the file appender's three-argument constructor, with the backup count and size.
    TRollingFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend,
        std::int32_t AMaxBackupIndex, std::int64_t AMaxFileSize);
    // Closes (footer), then waits for the compression in work as Close does.
    ~TRollingFileAppender() override;

    virtual void SetMaxBackupIndex(std::int32_t AIndex);
    // Sets the size from text: a decimal number of bytes, or a number followed by "K", "M" or
    // "G" (capital letters) for KiB, MiB and GiB. A number part that is no integer before a
    // suffix raises EConvertError. An empty, non-numeric, negative or too large value writes
    // the diagnostic "Error in setting max file size to <text>" and keeps the size.
    virtual void SetMaxFileSize(std::string_view ASize);
    // Moves the file into the backups (or empties it with a backup count of 0) and starts a
    // new one with a header. Does nothing while no file is open.
    virtual void RollOver();
    virtual std::int32_t GetMaxBackupIndex() const { return FMaxBackupIndex; }
    virtual std::int64_t GetMaxFileSize() const { return FMaxFileSize; }

    // Rolling by time. TRollPeriod::None (the default) rolls by size alone.
    void SetRollPeriod(TRollPeriod APeriod) { FRollPeriod = APeriod; }
    TRollPeriod GetRollPeriod() const { return FRollPeriod; }
    // "None", "Hourly" or "Daily", ignoring case; anything else raises EConvertError.
    static TRollPeriod RollPeriodOf(std::string_view AText);
    // Replaces the clock (the system clock by default).
    void SetClock(TRollClock AClock);

    // How many backups of periods are kept; 0 (the default) keeps any number.
    void SetMaxBackups(std::int32_t ACount) { FMaxBackups = ACount; }
    std::int32_t GetMaxBackups() const { return FMaxBackups; }
    // Backups last written longer ago than this are deleted; 0 (the default) keeps them.
    void SetMaxBackupAge(std::chrono::seconds AAge) { FMaxBackupAge = AAge; }
    // From text: a positive whole number followed by "d" (days) or "h" (hours), e.g. "14d",
    // "12h"; anything else raises EConvertError.
    void SetMaxBackupAge(std::string_view AAge);
    std::chrono::seconds GetMaxBackupAge() const { return FMaxBackupAge; }
    // The oldest backups are deleted while all of them together take more bytes than this;
    // 0 (the default) sets no limit.
    void SetMaxTotalBackupSize(std::int64_t ASize) { FMaxTotalBackupSize = ASize; }
    // From text, read as SetMaxFileSize reads it; a value that cannot be used writes the
    // warning "Error in setting max total backup size to <text>" and keeps the limit.
    void SetMaxTotalBackupSize(std::string_view ASize);
    std::int64_t GetMaxTotalBackupSize() const { return FMaxTotalBackupSize; }

    // Whether backups are gzip-compressed by the appender's worker thread.
    void SetCompressBackups(bool ACompress) { FCompressBackups = ACompress; }
    bool GetCompressBackups() const { return FCompressBackups; }
    // Waits up to ATimeout until the worker has compressed everything handed to it; true
    // when it has (or there is nothing to compress).
    bool WaitForCompression(std::chrono::milliseconds ATimeout);

    // Writes the footer, closes, and waits up to TBackupCompressor::DefaultStopWait for the
    // compression in work (a longer one is abandoned and done at a later roll-over).
    void Close() override;

    // Writes the event, then rolls over when the file has reached the size limit (or, after
    // a failed roll-over, the size at which it is tried again). A file that could not be
    // reopened by a roll-over is opened again first.
    void Append(const TLoggingEvent& AEvent) override;
    // One event at a time: the size is checked, and the file rolled over, after every line.
    void AppendBatch(const TLoggingEventBatch& AEvents, const TEventFailure& AOnFailure) override
    {
        TAppender::AppendBatch(AEvents, AOnFailure);
    }

    // The name of backup number AIndex of AFileName ("<name>.<index>").
    static std::string BackupFileName(std::string_view AFileName, int AIndex);

    // After a roll-over whose rename failed, the file grows by this share of the size limit
    // (at least one byte) before the next attempt.
    static constexpr std::int64_t RetryGrowthDivisor = 10;
    // After a refused rename at a period change, the next attempt waits this long.
    static constexpr std::chrono::seconds RetryInterval{60};

    // Reads a size as SetMaxFileSize does: false when it cannot be used; a number part that
    // is no integer before a suffix raises EConvertError.
    static bool SizeOf(std::string_view AText, std::int64_t& ASize);

private:
    // One backup, by the name of its uncompressed form, with what is there of it.
    struct TBackup {
        std::string Name;        // the uncompressed name ("app.log.3", "app.log.2026-12-13.1")
        std::string Period;      // the period part ("" for numbered backups)
        std::int64_t Index = 0;  // the number, or the index within the period (0: none)
        bool Plain = false;      // the uncompressed file is there
        bool Compressed = false; // "<Name>.gz" is there
        std::int64_t Size = 0;   // both together
        std::chrono::system_clock::time_point LastWrite;
    };

    // The appender's own backups, oldest first.
    std::vector<TBackup> OwnBackups() const;
    // The name of the next backup of the period APeriod.
    std::string NextPeriodBackupName(const std::string& APeriod) const;
    // Whether the current time left the file's period; the first call sets the period.
    bool PeriodChanged(std::chrono::system_clock::time_point ANow);
    void SetPeriod(std::chrono::system_clock::time_point ANow);
    // Renames the file to the next backup of its period and starts a new one; false with
    // the reason when the rename is refused (nothing has changed then).
    bool RollOverToPeriodBackup(std::string& AError);
    // After a roll-over: retention, then the compression of what is uncompressed.
    void AfterRollOver();
    void ApplyRetention(const std::chrono::system_clock::time_point ANow);
    bool CompressorBusy() const;
    std::chrono::system_clock::time_point Now() const;
    // Reports the first failure of a streak of roll-overs.
    void ReportRollOverFailure(const std::string& AError, const std::string& ANextAttempt);

    // Frees backup number 1: moves backups 1.. up by one as far as the first free number,
    // deleting the oldest when every number is taken. False with the reason in AError when a
    // step fails; the backups are then as intact as before.
    bool FreeFirstBackup(std::string& AError);
    // The rename of a roll-over failed: writing continues in the same file.
    void RollOverFailed(const std::string& AError);
    // Opens the file again after a roll-over (emptied with ATruncate) and writes the header;
    // on failure the appender stays open without a file and Append tries again.
    void Reopen(bool ATruncate);

    std::int32_t FMaxBackupIndex = DefaultMaxBackupIndex;
    std::int64_t FMaxFileSize = DefaultMaxFileSize;
    // The size at which a failed roll-over is tried again; 0 when none failed.
    std::int64_t FRetrySize = 0;
    // Whether a pending reopen empties the file (backup count 0).
    bool FReopenTruncate = false;
    // Failing streaks, each reported once.
    bool FRollOverFailing = false;
    bool FReopenFailing = false;

    TRollPeriod FRollPeriod = TRollPeriod::None;
    TRollClock FClock;
    // Whether a size limit was set; with a roll period only a set one applies.
    bool FSizeLimitSet = false;
    // The file's period: its name part, and its time span (none while FPeriodEnd is zero).
    std::string FPeriod;
    std::chrono::system_clock::time_point FPeriodStart;
    std::chrono::system_clock::time_point FPeriodEnd;
    // After a refused rename at a period change: no attempt before this time.
    std::chrono::system_clock::time_point FPeriodRetryAt;
    std::int32_t FMaxBackups = 0;
    std::chrono::seconds FMaxBackupAge{0};
    std::int64_t FMaxTotalBackupSize = 0;
    bool FRetentionFailing = false;
    bool FCompressBackups = false;
    std::unique_ptr<TBackupCompressor> FCompressor;
};

} // namespace kclog
