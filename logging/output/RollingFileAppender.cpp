// The rolling file appender.
#include "logging/output/RollingFileAppender.h"

#include <algorithm>
#include <limits>

#include "logging/event/LogLog.h"
#include "base/Format.h"

namespace kclog {

TRollingFileAppender::TRollingFileAppender()
    : TFileAppender(TNamedAs{"TRollingFileAppender"})
{
}

TRollingFileAppender::TRollingFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend,
    std::int32_t AMaxBackupIndex, std::int64_t AMaxFileSize)
    : TFileAppender(TNamedAs{"TRollingFileAppender"}, AFileName, std::move(ALayout), AAppend)
    , FMaxBackupIndex(AMaxBackupIndex)
    , FMaxFileSize(AMaxFileSize)
{
}

std::string TRollingFileAppender::BackupFileName(std::string_view AFileName, int AIndex)
{
    return std::string(AFileName) + "." + std::to_string(AIndex);
}

void TRollingFileAppender::SetMaxBackupIndex(std::int32_t AIndex)
{
    FMaxBackupIndex = AIndex;
    TLogLog::Debug(Format("Set max backup index to %d", {AIndex}));
}

void TRollingFileAppender::SetMaxFileSize(std::string_view ASize)
{
    std::int64_t multiplier = 1;
    std::string_view number = ASize;
    bool suffixed = false;
    if (!ASize.empty()) {
        switch (ASize.back()) {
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
        value = -1;
    }
    // Sizes are computed in 64 bits; a negative size or one whose product does not fit is
    // rejected instead of wrapping around.
    if (value < 0 || value > std::numeric_limits<std::int64_t>::max() / multiplier) {
        // A size that cannot be used leaves the earlier one in force; the user must hear of it.
        TLogLog::Warn(Format("Error in setting max file size to %s", {ASize}));
        return;
    }
    FMaxFileSize = value * multiplier;
    TLogLog::Debug(Format("Set max file size to %d bytes", {FMaxFileSize}));
}

void TRollingFileAppender::Append(const TLoggingEvent& AEvent)
{
    // Open without a file: a roll-over could not reopen it, so this event tries again.
    if (!FClosed && !FStealthMode && !FFileStream)
        Reopen(FReopenTruncate);
    TFileAppender::Append(AEvent);
    if (FFileStream && !FClosed && FFileStream->GetPosition() >= std::max(FMaxFileSize, FRetrySize))
        RollOver();
    TLogLog::Debug("TRollingFileAppender#Append");
}

void TRollingFileAppender::RollOver()
{
    TLogLog::Debug("TRollingFileAppender#RollOver: Start");
    if (!FFileStream)
        return;
    if (FMaxBackupIndex > 0) {
        TLogLog::Debug("TRollingFileAppender#RollOver: max index > 0");
        // The file is renamed while still open (on Windows it shares deletion for this), so a
        // failure leaves it open and untouched.
        const std::string first = BackupFileName(FFileName, 1);
        std::string error;
        if (!FreeFirstBackup(error)) {
            RollOverFailed(error);
            return;
        }
        if (!RenameLogFile(FFileName, first, error)) {
            RollOverFailed("cannot rename it to '" + first + "': " + error);
            return;
        }
        FRollOverFailing = false;
        FRetrySize = 0;
        // The open file is backup 1 now; it ends with the footer.
        WriteFooter();
        CloseFileStream();
        TLogLog::Debug("TRollingFileAppender#RollOver: freed the filestream");
        Reopen(false);
    } else {
        // Without backups the file starts afresh in place, whatever the append setting: the old
        // content would otherwise be reopened after every later event.
        CloseFileStream();
        Reopen(true);
    }
    TLogLog::Debug("TRollingFileAppender#RollOver: End");
}

bool TRollingFileAppender::FreeFirstBackup(std::string& AError)
{
    std::int64_t firstFree = 1;
    while (firstFree <= FMaxBackupIndex && LogFileNameTaken(BackupFileName(FFileName, static_cast<int>(firstFree))))
        ++firstFree;
    if (firstFree > FMaxBackupIndex) {
        const std::string oldest = BackupFileName(FFileName, FMaxBackupIndex);
        if (!DeleteLogFile(oldest, AError)) {
            AError = "cannot delete '" + oldest + "': " + AError;
            return false;
        }
        TLogLog::Debug("TRollingFileAppender#RollOver: deleted old file");
        firstFree = FMaxBackupIndex;
    }
    for (int n = static_cast<int>(firstFree) - 1; n >= 1; --n) {
        const std::string backup = BackupFileName(FFileName, n);
        const std::string next = BackupFileName(FFileName, n + 1);
        TLogLog::Debug("TRollingFileAppender#RollOver: renaming " + backup);
        if (!RenameLogFile(backup, next, AError)) {
            AError = "cannot rename '" + backup + "' to '" + next + "': " + AError;
            return false;
        }
        TLogLog::Debug("TRollingFileAppender#RollOver: renamed " + backup);
    }
    return true;
}

void TRollingFileAppender::RollOverFailed(const std::string& AError)
{
    FRetrySize = FFileStream->GetPosition() + std::max<std::int64_t>(1, FMaxFileSize / RetryGrowthDivisor);
    if (!FRollOverFailing)
        TLogLog::Error("TRollingFileAppender: Cannot roll over '" + FFileName + "', " + AError +
            "; writing goes on in the same file, next attempt at " + std::to_string(FRetrySize) + " bytes");
    FRollOverFailing = true;
}

void TRollingFileAppender::Reopen(bool ATruncate)
{
    std::string error;
    if (OpenStream(ATruncate, error)) {
        FReopenFailing = false;
        WriteHeader();
        return;
    }
    FReopenTruncate = ATruncate;
    if (!FReopenFailing)
        TLogLog::Error("TRollingFileAppender: Error reopening file '" + FFileName + "': " + error +
            "; tried again with every event, which is lost until then");
    FReopenFailing = true;
}

} // namespace kclog
