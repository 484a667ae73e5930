// Byte streams that appenders write to, and the print writer that puts lines of text on them.
//
//   - TStream: an output stream with a position. Every Write is one request to the
//     underlying device; nothing is buffered, so bytes are in the file when Write returns.
//   - TFileStream: a file opened for writing that other processes may read but not write.
//     On Windows the file is opened sharing read and delete access (so that it can be
//     renamed while open, as a roll-over does); on Linux it holds an exclusive advisory lock
//     (flock), so a second writer in this or another process fails to open it.
//   - TStringStream: a stream into memory (property files, tests).
//   - TPrintWriter: writes UTF-8 text, and lines ended by CR LF, to a stream it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Exceptions.h"
#include "base/UniqueHandle.h"

namespace kclog {

class TStream : public TObject {
public:
    // Writes all of ABytes at the current position and moves past them. Returns false when the
    // device refused some of them (a full disk); LastErrorMessage() then says why. Never raises.
    virtual bool Write(std::string_view ABytes) = 0;
    // The current position in bytes from the start.
    virtual std::int64_t GetPosition() const = 0;
    // Why the latest failed Write failed ("" before any failure).
    const std::string& LastErrorMessage() const { return FLastErrorMessage; }

protected:
    std::string FLastErrorMessage;
};

// A file open for writing, positioned at its end.
class TFileStream : public TStream {
public:
    // Opens AFileName (UTF-8) for writing, creating it when it does not exist; with ATruncate
    // an existing file is emptied. Other processes may read the file while it is open, but no
    // other writer may open it; it may be renamed while open. The stream starts at the end of the file. Raises EInOutError
    // with the system's reason when the file cannot be opened or is held by another writer;
    // the file's content is untouched in that case.
    TFileStream(const std::string& AFileName, bool ATruncate);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // One write request (repeated only for the rest of a partial write).
    bool Write(std::string_view ABytes) override;
    std::int64_t GetPosition() const override { return FPosition; }
    const std::string& GetFileName() const { return FFileName; }

private:
    // The open file: a Windows file handle, a Linux descriptor; closed by the stream's unit.
    struct THandleTraits {
#ifdef _WIN32
        using handle_type = void*;
        static void* invalid() noexcept
        {
            return nullptr;
        }
#else
        using handle_type = int;
        static int invalid() noexcept
        {
            return -1;
        }
#endif
        static void close(handle_type AHandle) noexcept;
    };

    std::string FFileName;
    std::int64_t FPosition = 0;
    UniqueHandle<THandleTraits> FHandle;
};

// A stream that collects the bytes in memory.
class TStringStream : public TStream {
public:
    bool Write(std::string_view ABytes) override;
    std::int64_t GetPosition() const override { return static_cast<std::int64_t>(FData.size()); }
    const std::string& DataString() const { return FData; }

private:
    std::string FData;
};

// The file steps of a roll-over, each false with the system's reason in AError on failure.
// A directory is never removed or replaced by them.
//   RenameLogFile: renames AFrom to ATo, which must not exist (an existing ATo is never
//     replaced). An open TFileStream of AFrom follows the file to its new name.
//   DeleteLogFile: deletes the file AFileName.
//   LogFileNameTaken: whether anything (file, directory, link) has the name AFileName.
bool RenameLogFile(const std::string& AFrom, const std::string& ATo, std::string& AError);
bool DeleteLogFile(const std::string& AFileName, std::string& AError);
bool LogFileNameTaken(const std::string& AFileName);

class TPrintWriter : public TObject {
public:
    // Keeps AStream, which it does not own; it must outlive the writer.
    explicit TPrintWriter(TStream* AStream);

    // Writes the UTF-8 bytes of AMsg with one write request; an empty AMsg writes nothing.
    // Returns false when the stream refused the bytes (see the stream's LastErrorMessage).
    bool Print(std::string_view AMsg);
    // Writes AMsg followed by CR LF, with one write request; an empty AMsg writes nothing.
    bool Println(std::string_view AMsg);
    // The same for a line the caller lets go of: CR LF is appended to ALine itself, which
    // saves the copy (ALine then ends with it).
    bool PrintlnBuffer(std::string& ALine);
    // The stream's current position.
    std::int64_t GetPosition() const;
    TStream* GetStream() const { return FStream; }

private:
    TStream* FStream;
};

} // namespace kclog
