// The writer appender: formats each event with its layout and writes it as one line (the
// text followed by CR LF) through a print writer. The header is written when an output is
// opened and the footer when it is closed. Every line reaches the stream with one write
// request, so it is in the output when Append returns.
//
// A failed write (a full disk) never raises: the first failure of a streak is reported once
// to the diagnostics, the appender keeps going, and the first success ends the streak.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/output/Appender.h"
#include "logging/output/PrintWriter.h"

namespace kclog {

class TWriterAppender : public TAppender {
public:
    // Closes when not yet closed (which writes the footer) and destroys the print writer.
    ~TWriterAppender() override;

    // Replaces the print writer with a new one on AStream. The stream is never owned here.
    void SetStream(TStream* AStream);
    // Kept for callers; every line reaches the stream at once whatever its value.
    void SetImmediateFlush(bool AFlush) { FImmediateFlush = AFlush; }
    bool GetImmediateFlush() const { return FImmediateFlush; }

    // Refuses the event when closed or in stealth mode (reported to the error handler);
    // otherwise writes the layout's text of the event as one line. Without a layout nothing
    // is written.
    void Append(const TLoggingEvent& AEvent) override;
    // Formats the run into one buffer and writes it with one write request per 64 KiB, so
    // an asynchronous worker pays a system call per batch, not per line. When the stream
    // refuses a chunk, every event in it is named to AOnFailure (EInOutError).
    void AppendBatch(const TLoggingEventBatch& AEvents, const TEventFailure& AOnFailure) override;
    bool RequiresLayout() const override;
    // When not yet closed: writes the footer (when a layout is set) and marks the appender
    // closed.
    virtual void Close();

protected:
    // An appender without a writer, named AClassName.
    explicit TWriterAppender(std::string_view AClassName);
    // An appender with layout ALayout and threshold DEBUG writing to AStream (not owned); the
    // header is written at once.
    TWriterAppender(std::string_view AClassName, std::unique_ptr<TLayout> ALayout, TStream* AStream);

    // Write the layout's header or footer as one line, unless closed or in stealth mode.
    void WriteHeader();
    void WriteFooter();
    // Writes one line through the print writer and keeps the failure streak.
    void WriteLine(std::string_view AText);
    // Keeps the failure streak after a write: one report per streak.
    void WriteDone(bool AOk)
    {
        if (AOk)
            FWriteFailing = false;
        else
            WriteFailed();
    }
    void WriteFailed();

    std::unique_ptr<TPrintWriter> FWriter;
    bool FImmediateFlush = true;

private:
    bool FWriteFailing = false;
    // The line being written, kept between events so that its memory is reused.
    std::string FLineBuffer;
    // AppendBatch: the indexes of the events in the chunk being built.
    std::vector<std::size_t> FChunkEvents;
};

} // namespace kclog
