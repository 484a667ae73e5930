// The rolling file appender: a file appender that, once its file has reached a size limit,
// moves it aside into numbered backups ("app.log.1" the newest up to "app.log.N" the
// oldest) and starts a new file with a header. Each backup ends with the footer.
// With a backup count of 0 the file is started afresh (emptied, header written) instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/output/TFileAppenderUnit.h"

class TRollingFileAppender : public TFileAppender {
 public:
  static constexpr std::int32_t DefaultMaxBackupIndex = 1;
  static constexpr std::int64_t DefaultMaxFileSize = 10485760;  // 10 MiB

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
  // new one with a header.
  virtual void RollOver();
  virtual std::int32_t GetMaxBackupIndex() const { return FMaxBackupIndex; }
  virtual std::int64_t GetMaxFileSize() const { return FMaxFileSize; }

  // Writes the event, then rolls over when the file has reached the size limit.
  void Append(const TLoggingEvent& AEvent) override;
  // One event at a time: the size is checked, and the file rolled over, after every line.
  void AppendBatch(const TLoggingEventBatch& AEvents,
                   const TEventFailure& AOnFailure) override {
    TAppender::AppendBatch(AEvents, AOnFailure);
  }

  // The name of backup number AIndex of AFileName ("<name>.<index>").
  static std::string BackupFileName(std::string_view AFileName, int AIndex);

 private:
  std::int32_t FMaxBackupIndex = DefaultMaxBackupIndex;
  std::int64_t FMaxFileSize = DefaultMaxFileSize;
};
