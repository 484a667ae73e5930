// The rolling file appender.
#include "logging/output/TRollingFileAppenderUnit.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "logging/core/TLogLogUnit.h"

namespace {

std::filesystem::path PathOf(std::string_view AFileName) {
  return std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
}

bool FileExists(const std::string& AFileName) {
  std::error_code error;
  return std::filesystem::exists(PathOf(AFileName), error);
}

}  // namespace

TRollingFileAppender::TRollingFileAppender() : TFileAppender(TNamedAs{"TRollingFileAppender"}) {}

TRollingFileAppender::TRollingFileAppender(std::string_view AFileName,
                                           std::unique_ptr<TLayout> ALayout, bool AAppend,
                                           std::int32_t AMaxBackupIndex, std::int64_t AMaxFileSize)
    : TFileAppender(TNamedAs{"TRollingFileAppender"}, AFileName, std::move(ALayout), AAppend),
      FMaxBackupIndex(AMaxBackupIndex),
      FMaxFileSize(AMaxFileSize) {}

std::string TRollingFileAppender::BackupFileName(std::string_view AFileName, int AIndex) {
  return std::string(AFileName) + "." + std::to_string(AIndex);
}

void TRollingFileAppender::SetMaxBackupIndex(std::int32_t AIndex) {
  FMaxBackupIndex = AIndex;
  TLogLog::Debug(Format("Set max backup index to %d", {AIndex}));
}

void TRollingFileAppender::SetMaxFileSize(std::string_view ASize) {
  std::int64_t multiplier = 1;
  std::string_view number = ASize;
  bool suffixed = false;
  if (!ASize.empty()) {
    switch (ASize.back()) {
      case 'K': multiplier = 1024; suffixed = true; break;
      case 'M': multiplier = 1048576; suffixed = true; break;
      case 'G': multiplier = 1073741824; suffixed = true; break;
      default: break;
    }
  }
  long long value = 0;
  if (suffixed) {
    number.remove_suffix(1);
    value = StrToInt(number);  // a number part that is no integer raises EConvertError
  } else if (!TryStrToInt(number, value)) {
    value = -1;
  }
  // Sizes are computed in 64 bits; a negative size or one whose product does not fit is
  // rejected instead of wrapping around.
  if (value < 0 || value > std::numeric_limits<std::int64_t>::max() / multiplier) {
    TLogLog::Debug(Format("Error in setting max file size to %s", {ASize}));
    return;
  }
  FMaxFileSize = value * multiplier;
  TLogLog::Debug(Format("Set max file size to %d bytes", {FMaxFileSize}));
}

void TRollingFileAppender::Append(const TLoggingEvent& AEvent) {
  TFileAppender::Append(AEvent);
  if (FFileStream && !FClosed && FFileStream->GetPosition() >= FMaxFileSize) RollOver();
  TLogLog::Debug("TRollingFileAppender#Append");
}

void TRollingFileAppender::RollOver() {
  TLogLog::Debug("TRollingFileAppender#RollOver: Start");
  if (FMaxBackupIndex > 0) {
    TLogLog::Debug("TRollingFileAppender#RollOver: max index > 0");
    std::error_code error;
    std::string oldest = BackupFileName(FFileName, FMaxBackupIndex);
    if (FileExists(oldest) && std::filesystem::remove(PathOf(oldest), error))
      TLogLog::Debug("TRollingFileAppender#RollOver: deleted old file");
    for (int n = FMaxBackupIndex - 1; n >= 1; --n) {
      std::string backup = BackupFileName(FFileName, n);
      TLogLog::Debug("TRollingFileAppender#RollOver: renaming " + backup);
      if (FileExists(backup)) {
        std::filesystem::rename(PathOf(backup), PathOf(BackupFileName(FFileName, n + 1)), error);
        TLogLog::Debug("TRollingFileAppender#RollOver: renamed " + backup);
      }
    }
    // The backup ends with the footer; the file must be released before it can be renamed
    // on Windows.
    WriteFooter();
    CloseFileStream();
    TLogLog::Debug("TRollingFileAppender#RollOver: freed the filestream");
    std::filesystem::rename(PathOf(FFileName), PathOf(BackupFileName(FFileName, 1)), error);
    SetFile(FFileName);
  } else {
    // Without backups the file starts afresh in place, whatever the append setting: the old
    // content would otherwise be reopened after every later event.
    CloseFileStream();
    OpenFile(FFileName, true);
  }
  WriteHeader();
  TLogLog::Debug("TRollingFileAppender#RollOver: End");
}
