// The writer appender.
#include "logging/output/TWriterAppenderUnit.h"

#include "logging/core/TLogLogUnit.h"

TWriterAppender::TWriterAppender(std::string_view AClassName) : TAppender(AClassName) {}

TWriterAppender::TWriterAppender(std::string_view AClassName, std::unique_ptr<TLayout> ALayout,
                                 TStream* AStream)
    : TAppender(AClassName) {
  // The threshold is DEBUG and the header is written at once. WriteHeader does nothing without a
  // layout.
  TLogLog::Debug("TWriterAppender.Create");
  FLayout = std::move(ALayout);
  FThreshold = DEBUG;
  FWriter = std::make_unique<TPrintWriter>(AStream);
  WriteHeader();
}

TWriterAppender::~TWriterAppender() {
  // Close runs before FWriter is reset, because WriteLine returns early on a null writer and the
  // footer would otherwise be lost.
  if (!FClosed) Close();
  FWriter.reset();
  TLogLog::Debug("TWriterAppender#Destroy");
}

void TWriterAppender::SetStream(TStream* AStream) {
  // A new writer starts a new failure streak, so the first failure on the new stream is reported
  // again.
  FWriter = std::make_unique<TPrintWriter>(AStream);
  FWriteFailing = false;
}

void TWriterAppender::Append(const TLoggingEvent& AEvent) {
  if (FClosed) {
    ReportError(ClosedAppenderMessage);
    return;
  }
  if (FStealthMode) {
    ReportError(StealthAppenderMessage);
    return;
  }
  // Without a layout the event is dropped and nothing is reported.
  if (!FLayout) return;
  WriteLine(FLayout->Format(AEvent));
}

bool TWriterAppender::RequiresLayout() const { return true; }

void TWriterAppender::Close() {
  if (FClosed) return;
  // The footer is written before FClosed is set, because WriteFooter returns early once the
  // appender is closed.
  if (FLayout) WriteFooter();
  FClosed = true;
}

void TWriterAppender::WriteHeader() {
  if (FClosed || FStealthMode || !FLayout) return;
  WriteLine(FLayout->GetHeader());
}

void TWriterAppender::WriteFooter() {
  if (FClosed || FStealthMode || !FLayout) return;
  WriteLine(FLayout->GetFooter());
}

void TWriterAppender::WriteLine(std::string_view AText) {
  // An empty header, footer or text writes nothing, not even a line break.
  if (!FWriter || AText.empty()) return;
  if (FWriter->Println(AText)) {
    FWriteFailing = false;
    return;
  }
  // One report per streak of failed writes, so a full disk does not flood the diagnostics.
  if (!FWriteFailing)
    TLogLog::Error("TWriterAppender#Append: Error writing to appender '" + FName +
                   "': " + FWriter->GetStream()->LastErrorMessage());
  // The flag stays set until a successful Println clears it.
  FWriteFailing = true;
}
