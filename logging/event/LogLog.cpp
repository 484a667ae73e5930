// The diagnostics file.
#include "logging/event/LogLog.h"

#include <cstdio>
#include <mutex>

#include "base/Exceptions.h"
#include "base/Utf.h"

namespace kclog {

namespace {

// The diagnostics state. The mutex is a leaf lock: it guards one open, close or line write
// and nothing else is locked while it is held, so callers that hold their own lock (the
// logger registry) may write diagnostics.
std::mutex gLock;
std::FILE* gFile = nullptr;
bool gQuietMode = false;

void CloseLocked()
{
    if (!gFile)
        return;
    std::fclose(gFile); // a failure to write out the buffer is swallowed
    gFile = nullptr;
}

std::FILE* OpenForWriting(std::string_view AFileName)
{
#ifdef _WIN32
    return _wfopen(Utf8ToWide(AFileName).c_str(), L"wb");
#else
    return std::fopen(std::string(AFileName).c_str(), "wb");
#endif
}

// Writes one line when the file is open and, for chatty lines, quiet mode is off.
void WriteLine(std::string_view APrefix, std::string_view AMsg, bool AChatty)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (!gFile || (AChatty && gQuietMode))
        return;
    std::string line = Utf8ToAnsi(std::string(APrefix) + std::string(AMsg));
    line += "\r\n";
    // One write per line under the lock: lines of several threads never mix. A short write
    // (a full disk) is not an error the caller should see.
    (void)std::fwrite(line.data(), 1, line.size(), gFile);
    // Warnings and errors reach the file at once, so a crash right after does not lose
    // them; the chatty lines stay buffered.
    if (!AChatty)
        (void)std::fflush(gFile);
}

} // namespace

void TLogLog::initialize(std::string_view AFileName)
{
    std::lock_guard<std::mutex> lock(gLock);
    CloseLocked();
    gFile = AFileName.empty() ? nullptr : OpenForWriting(AFileName);
    if (gFile)
        gQuietMode = true;
}

void TLogLog::finalize()
{
    std::lock_guard<std::mutex> lock(gLock);
    CloseLocked();
}

void TLogLog::Debug(std::string_view AMsg)
{
    WriteLine("DEBUG: ", AMsg, true);
}
void TLogLog::Info(std::string_view AMsg)
{
    WriteLine("INFO: ", AMsg, true);
}
void TLogLog::Warn(std::string_view AMsg)
{
    WriteLine("# WARN: ", AMsg, false);
}
void TLogLog::Error(std::string_view AMsg)
{
    WriteLine("### ERROR: ", AMsg, false);
}
void TLogLog::Fatal(std::string_view AMsg)
{
    WriteLine("########### FATAL: ", AMsg, false);
}

void TLogLog::SetQuietMode(bool AMode)
{
    std::lock_guard<std::mutex> lock(gLock);
    gQuietMode = AMode;
}

bool TLogLog::IsQuietMode()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gQuietMode;
}

bool TLogLog::IsOpen()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gFile != nullptr;
}

} // namespace kclog
