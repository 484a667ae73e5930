// The compression of the rolling file appender's backups.
#include "logging/output/BackupCompressor.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/UniqueHandle.h"
#include "base/Utf.h"
#include "logging/event/LogLog.h"
#include "logging/output/PrintWriter.h"

namespace kclog {

namespace {

// Null is the invalid value, so a TUniqueCFile holding a file closes it with fclose when it goes
// or is reset.
struct TCFileTraits {
    using handle_type = std::FILE*;
    static std::FILE* invalid() noexcept { return nullptr; }
    static void close(std::FILE* AFile) noexcept { std::fclose(AFile); }
};
using TUniqueCFile = UniqueHandle<TCFileTraits>;

// Opens a file by its UTF-8 name in the C library's mode AMode.
std::FILE* OpenCFile(const std::string& AName, const wchar_t* AWideMode, const char* AMode)
{
#ifdef _WIN32
    (void)AMode;
    // On Windows the UTF-8 name is widened so that non-ASCII names open; elsewhere its bytes are
    // passed as they are.
    return _wfopen(Utf8ToWide(AName).c_str(), AWideMode);
#else
    (void)AWideMode;
    return std::fopen(AName.c_str(), AMode);
#endif
}

std::string ErrnoMessage(int ACode)
{
    return std::generic_category().message(ACode);
}

// Hands the file's written bytes to the device.
bool SyncCFile(std::FILE* AFile)
{
#ifdef _WIN32
    // Called after fflush, which only empties the C library's buffer into the operating system.
    return _commit(_fileno(AFile)) == 0;
#else
    return ::fsync(fileno(AFile)) == 0;
#endif
}

// A deflate stream that writes the gzip format, ended when it goes away.
class TGzipDeflater {
public:
    TGzipDeflater()
    {
        // 15 window bits plus 16: a gzip header and trailer around the deflate data.
        FReady = deflateInit2(&FStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TGzipDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }
    TGzipDeflater(const TGzipDeflater&) = delete;
    TGzipDeflater& operator=(const TGzipDeflater&) = delete;

    bool Ready() const { return FReady; }
    z_stream& Stream() { return FStream; }

private:
    z_stream FStream{};
    bool FReady = false;
};

constexpr std::size_t kChunk = 65536;

bool GzipInto(std::FILE* ASource, std::FILE* ATarget, const std::atomic<bool>* AAbandon, std::string& AError)
{
    // When zlib cannot set up the stream, Ready is false and the destructor skips deflateEnd.
    TGzipDeflater deflater;
    if (!deflater.Ready()) {
        AError = "the compressor cannot be started";
        return false;
    }
    z_stream& stream = deflater.Stream();
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    int flush = Z_NO_FLUSH;
    do {
        // Checked once per chunk, so an abandon takes effect within one 64 KiB read and deflate.
        if (AAbandon && AAbandon->load()) {
            AError = "abandoned";
            return false;
        }
        const std::size_t read = std::fread(in.data(), 1, in.size(), ASource);
        if (std::ferror(ASource)) {
            AError = "cannot read the backup: " + ErrnoMessage(errno);
            return false;
        }
        // The EOF flag is read after the read, so the last chunk goes with Z_FINISH. For a
        // 65536-byte file, the first read fills the buffer without EOF, and the second returns 0
        // bytes with EOF set, so Z_FINISH is passed with nothing in.
        flush = std::feof(ASource) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(read);
        // A completely filled output buffer means deflate may hold more, so it is called again
        // until some room is left.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                AError = "the compressor failed";
                return false;
            }
            const std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0 && std::fwrite(out.data(), 1, produced, ATarget) != produced) {
                AError = ErrnoMessage(errno);
                return false;
            }
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    // The gzip bytes must be on the device before the caller deletes the backup, or a crash could
    // lose both.
    if (std::fflush(ATarget) != 0 || !SyncCFile(ATarget)) {
        AError = ErrnoMessage(errno);
        return false;
    }
    return true;
}

} // namespace

bool GzipFile(
    const std::string& ASource, const std::string& ATarget, const std::atomic<bool>* AAbandon, std::string& AError)
{
    TUniqueCFile source(OpenCFile(ASource, L"rb", "rb"));
    if (!source) {
        AError = "cannot open '" + ASource + "': " + ErrnoMessage(errno);
        return false;
    }
    TUniqueCFile target(OpenCFile(ATarget, L"wb", "wb"));
    if (!target) {
        AError = "cannot create '" + ATarget + "': " + ErrnoMessage(errno);
        return false;
    }
    std::string error;
    const bool written = GzipInto(source.get(), target.get(), AAbandon, error);
    // The target is closed before anything else, so a failed one can then be deleted and a good
    // one is complete on disk.
    target.reset();
    if (written)
        return true;
    AError = "cannot write '" + ATarget + "': " + error;
    std::string ignored;
    // The result is ignored; AError keeps the write failure.
    DeleteLogFile(ATarget, ignored);
    return false;
}

// ---------------------------------------------------------------------------------------
// TBackupCompressor

TBackupCompressor::~TBackupCompressor()
{
    Stop();
}

void TBackupCompressor::Compress(const std::vector<std::string>& ABackups)
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::string& backup : ABackups) {
        // Skips the backup in work and, by scanning the queue, any name already waiting, so each
        // backup is in at most one place.
        if (backup == FCurrent)
            continue;
        bool queued = false;
        for (const std::string& waiting : FQueue)
            queued = queued || waiting == backup;
        if (!queued)
            FQueue.push_back(backup);
    }
    if (FQueue.empty())
        return;
    // The flags are reset because a previous Stop left FStopping and possibly FAbandon set.
    if (!FWorker.joinable()) {
        FStopping = false;
        FAbandon = false;
        FWorker = std::thread([this] { Run(); });
    }
    FWake.notify_one();
}

bool TBackupCompressor::Busy() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return !FQueue.empty() || !FCurrent.empty();
}

bool TBackupCompressor::WaitIdle(std::chrono::milliseconds ATimeout)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FIdle.wait_for(lock, ATimeout, [this] { return FQueue.empty() && FCurrent.empty(); });
}

void TBackupCompressor::Stop(std::chrono::milliseconds AWait)
{
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (!FWorker.joinable())
            return;
        // With the queue emptied, the worker's wait ends with nothing to take and Run returns
        // after the backup in work.
        FQueue.clear();
        FStopping = true;
        FWake.notify_one();
        // On timeout FAbandon makes GzipInto fail at its next chunk. The lock is released before
        // join, because the worker must relock it to clear FCurrent.
        if (!FIdle.wait_for(lock, AWait, [this] { return FCurrent.empty(); })) {
            TLogLog::Warn("TRollingFileAppender: compressing '" + FCurrent + "' is abandoned at closing; the backup " +
                "stays uncompressed until a later roll-over");
            FAbandon = true;
        }
    }
    FWorker.join();
}

void TBackupCompressor::Run()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty())
            return; // stopping
        // FCurrent is set under the lock before unlocking, so Compress skips it and Busy reports
        // it while zlib runs.
        FCurrent = FQueue.front();
        FQueue.pop_front();
        const std::string backup = FCurrent;
        // The lock is released during compression so that Compress, Busy and Stop never wait for
        // zlib.
        lock.unlock();
        CompressOne(backup);
        lock.lock();
        FCurrent.clear();
        // Both WaitIdle and Stop may be waiting, so all waiters are woken.
        FIdle.notify_all();
    }
}

void TBackupCompressor::CompressOne(const std::string& ABackup)
{
    const std::string target = ABackup + ".gz";
    std::string error;
    bool done = GzipFile(ABackup, target, &FAbandon, error);
    // The backup is deleted only after the .gz file is complete. If that delete fails, both files
    // stay, and the case is reported as a failure.
    if (done && !DeleteLogFile(ABackup, error)) {
        error = "'" + target + "' is written, but the backup cannot be deleted: " + error;
        done = false;
    }
    if (done) {
        FFailing = false;
        TLogLog::Debug("TRollingFileAppender: compressed '" + ABackup + "'");
        return;
    }
    // An abandoned compression logs nothing and leaves the failing streak as it was.
    if (FAbandon)
        return;
    // Only the first failure of a streak is logged; a success clears FFailing.
    if (!FFailing)
        TLogLog::Error("TRollingFileAppender: Cannot compress '" + ABackup + "', " + error +
            "; the backup stays uncompressed and is compressed again at a later roll-over");
    FFailing = true;
}

} // namespace kclog
