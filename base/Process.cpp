/*
 * Answers questions about the running process with the platform's own calls, choosing the Windows
 * or POSIX branch at compile time. Only the thread id is cached, per thread, and GetProgramName is
 * derived from GetProgramPath.
 */
#include "base/Process.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "base/Text.h"
#include "base/Utf.h"

namespace kclog {

// ---------------------------------------------------------------------------------------
// The running process

#ifndef _WIN32
namespace {
// The kernel's id of the calling thread, asked once per thread (every event carries it).
// A forked child's thread has a new id: the fork handler forgets the cached one.
thread_local std::int32_t tCachedThreadId = 0;
void ForgetThreadIdAfterFork()
{
    tCachedThreadId = 0;
}
} // namespace
#endif

std::int32_t GetThreadIdentifier()
{
#ifdef _WIN32
    return static_cast<std::int32_t>(GetCurrentThreadId());
#else
    if (tCachedThreadId == 0) {
        // The first thread to miss its cache registers the fork handler; the static initialisation
        // runs the registration once per process, even when threads race.
        static const int registered = pthread_atfork(nullptr, nullptr, ForgetThreadIdAfterFork);
        (void)registered;
        tCachedThreadId = static_cast<std::int32_t>(syscall(SYS_gettid));
    }
    return tCachedThreadId;
#endif
}

std::optional<std::string> GetOSComputerName()
{
#ifdef _WIN32
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 2] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size))
        return std::nullopt;
    return WideToUtf8(std::wstring_view(buffer, size));
#else
    char buffer[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when
    // gethostname fills the rest.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return std::string(buffer);
#endif
}

std::string GetProgramPath()
{
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles and the
        // call repeats.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return WideToUtf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::vector<char> buffer(512);
    for (;;) {
        // readlink writes no terminator and fills the buffer exactly when the path may be longer,
        // so only a shorter result is taken as whole.
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
#endif
}

std::string GetProgramName()
{
    // For example, "/usr/bin/tool.bin" gives "tool"; only the last extension is removed.
    return ChangeFileExt(ExtractFileName(GetProgramPath()), "");
}

} // namespace kclog
