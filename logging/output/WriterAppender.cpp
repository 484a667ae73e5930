// The writer appender.
#include "logging/output/WriterAppender.h"

#include "logging/event/LogLog.h"

namespace kclog {

TWriterAppender::TWriterAppender(std::string_view AClassName)
    : TAppender(AClassName)
{
}

TWriterAppender::TWriterAppender(std::string_view AClassName, std::unique_ptr<TLayout> ALayout, TStream* AStream)
    : TAppender(AClassName)
{
    TLogLog::Debug("TWriterAppender.Create");
    FLayout = std::move(ALayout);
    FThreshold = DEBUG;
    FWriter = std::make_unique<TPrintWriter>(AStream);
    WriteHeader();
}

TWriterAppender::~TWriterAppender()
{
    if (!FClosed)
        Close();
    FWriter.reset();
    TLogLog::Debug("TWriterAppender#Destroy");
}

void TWriterAppender::SetStream(TStream* AStream)
{
    FWriter = std::make_unique<TPrintWriter>(AStream);
    FWriteFailing = false;
}

void TWriterAppender::Append(const TLoggingEvent& AEvent)
{
    if (FClosed) {
        CountFailed();
        ReportError(ClosedAppenderMessage);
        return;
    }
    if (FStealthMode) {
        CountFailed();
        ReportError(StealthAppenderMessage);
        return;
    }
    if (!FLayout)
        return;
    if (!FWriter) {
        CountFailed(); // no output (a file that could not be opened again): the event is lost
        return;
    }
    FLineBuffer.clear();
    try {
        FLayout->FormatTo(FLineBuffer, AEvent);
    } catch (...) {
        CountFailed();
        throw;
    }
    if (FLineBuffer.empty())
        return; // an empty text writes nothing, not even a line break
    const bool written = FWriter->PrintlnBuffer(FLineBuffer);
    if (!written)
        CountFailed();
    WriteDone(written);
    // A rare huge event (a long stack) does not keep its memory for the life of the appender.
    if (FLineBuffer.capacity() > 64 * 1024)
        std::string().swap(FLineBuffer);
}

void TWriterAppender::AppendBatch(const TLoggingEventBatch& AEvents, const TEventFailure& AOnFailure)
{
    // Closed, stealthy or without a layout: each event takes the ordinary path and its report.
    if (FClosed || FStealthMode || !FLayout || !FWriter) {
        TAppender::AppendBatch(AEvents, AOnFailure);
        return;
    }
    constexpr std::size_t ChunkBytes = 64 * 1024;
    FLineBuffer.clear();
    FChunkEvents.clear();
    // A chunk that the stream refuses loses every event in it: each is named as failed.
    const auto writeChunk = [&] {
        const bool ok = FWriter->Print(FLineBuffer);
        WriteDone(ok);
        if (!ok) {
            CountFailed(FChunkEvents.size());
            const std::exception_ptr error =
                std::make_exception_ptr(EInOutError(FWriter->GetStream()->LastErrorMessage()));
            for (std::size_t index : FChunkEvents)
                AOnFailure(index, error);
        }
        FLineBuffer.clear();
        FChunkEvents.clear();
    };
    for (std::size_t i = 0; i < AEvents.size(); ++i) {
        const std::size_t mark = FLineBuffer.size();
        try {
            FLayout->FormatTo(FLineBuffer, *AEvents[i]);
        } catch (...) {
            FLineBuffer.resize(mark); // nothing of a failed event reaches the file
            CountFailed();
            AOnFailure(i, std::current_exception());
            continue;
        }
        if (FLineBuffer.size() == mark)
            continue; // an empty text writes nothing
        FLineBuffer.append("\r\n");
        FChunkEvents.push_back(i);
        if (FLineBuffer.size() >= ChunkBytes)
            writeChunk();
    }
    if (!FLineBuffer.empty())
        writeChunk();
    if (FLineBuffer.capacity() > 4 * ChunkBytes)
        std::string().swap(FLineBuffer);
}

bool TWriterAppender::RequiresLayout() const
{
    return true;
}

void TWriterAppender::Close()
{
    if (FClosed)
        return;
    if (FLayout)
        WriteFooter();
    FClosed = true;
}

void TWriterAppender::WriteHeader()
{
    if (FClosed || FStealthMode || !FLayout)
        return;
    WriteLine(FLayout->GetHeader());
}

void TWriterAppender::WriteFooter()
{
    if (FClosed || FStealthMode || !FLayout)
        return;
    WriteLine(FLayout->GetFooter());
}

void TWriterAppender::WriteLine(std::string_view AText)
{
    if (!FWriter || AText.empty())
        return;
    WriteDone(FWriter->Println(AText));
}

void TWriterAppender::WriteFailed()
{
    // One report per streak of failed writes, so a full disk does not flood the diagnostics.
    if (!FWriteFailing)
        TLogLog::Error("TWriterAppender#Append: Error writing to appender '" + FName +
            "': " + FWriter->GetStream()->LastErrorMessage());
    FWriteFailing = true;
}

} // namespace kclog
