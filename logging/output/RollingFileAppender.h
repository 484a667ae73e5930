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
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/output/FileAppender.h"

namespace kclog {

class TRollingFileAppender : public TFileAppender {
public:
    static constexpr std::int32_t DefaultMaxBackupIndex = 1;
    static constexpr std::int64_t DefaultMaxFileSize = 10485760; // 10 MiB

    // No file yet, default backup count and size. Used by the instantiation.
    TRollingFileAppender();
    // As the file appender's three-argument constructor, with the backup count and size.
    TRollingFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend,
        std::int32_t AMaxBackupIndex, std::int64_t AMaxFileSize);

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

private:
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
};

} // namespace kclog
