// The rolling file appender's compression of its backups: gzip files written by a worker
// thread of the appender's own, so that the logging thread never waits for zlib.
//
// A backup "<name>" becomes "<name>.gz". The backup is deleted only once "<name>.gz" is
// complete, flushed and closed; when anything fails (a full disk, a directory or a held file
// in the way) the partly written "<name>.gz" is deleted (never a directory), the backup stays
// as it was, and one error line in the diagnostics tells of the failing streak. The appender
// hands the backups that are still uncompressed over again at its next roll-over, so a failed
// or abandoned compression is tried again later.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kclog {

// Writes the gzip form of ASource into ATarget (created or emptied). True once ATarget is
// complete, flushed and closed. On failure ATarget is deleted when it is a file, AError says
// why, and ASource is untouched. When AAbandon becomes true during the work, the work stops
// as a failure ("abandoned"). File names are UTF-8.
bool GzipFile(
    const std::string& ASource, const std::string& ATarget, const std::atomic<bool>* AAbandon, std::string& AError);

class TBackupCompressor {
public:
    // How long closing the appender waits for a compression in work before abandoning it.
    static constexpr std::chrono::milliseconds DefaultStopWait{5000};

    TBackupCompressor() = default;
    // Stop(DefaultStopWait).
    ~TBackupCompressor();
    TBackupCompressor(const TBackupCompressor&) = delete;
    TBackupCompressor& operator=(const TBackupCompressor&) = delete;

    // Queues the backups (oldest first) that are neither queued nor in work, and starts the
    // worker when it is not running.
    void Compress(const std::vector<std::string>& ABackups);
    // Whether a compression is queued or in work.
    bool Busy() const;
    // Waits up to ATimeout until nothing is queued or in work; true when idle.
    bool WaitIdle(std::chrono::milliseconds ATimeout);
    // Drops what is queued, waits up to AWait for the compression in work (abandoning it
    // when it takes longer: its backup stays uncompressed) and ends the worker. A later
    // Compress starts a new one.
    void Stop(std::chrono::milliseconds AWait = DefaultStopWait);

private:
    void Run();
    void CompressOne(const std::string& ABackup);

    mutable std::mutex FLock;
    std::condition_variable FWake; // the worker: work or stop
    std::condition_variable FIdle; // WaitIdle and Stop: the work is done
    std::deque<std::string> FQueue;
    std::string FCurrent; // the backup in work, "" when none
    bool FStopping = false;
    std::atomic<bool> FAbandon{false};
    std::thread FWorker;
    // Only the worker touches it: a failing streak is reported once.
    bool FFailing = false;
};

} // namespace kclog
