// Streams and the print writer.
#include "logging/output/PrintWriter.h"

#include "base/Text.h"
#include "base/Utf.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Handles.h"
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kclog {

namespace {

#ifdef _WIN32
// The system's text for a Windows error code, without the trailing line break.
std::string SystemErrorMessage(DWORD ACode)
{
    win32::UniqueLocalMemory<wchar_t*> buffer;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, ACode, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::string text;
    if (length != 0 && buffer)
        text = Trim(WideToUtf8(std::wstring_view(buffer.get(), length)));
    if (text.empty())
        text = "System error " + std::to_string(ACode);
    return text;
}
#else
std::string SystemErrorMessage(int ACode)
{
    return std::strerror(ACode);
}
#endif

} // namespace

// ---------------------------------------------------------------------------------------
// TFileStream

#ifdef _WIN32

TFileStream::TFileStream(const std::string& AFileName, bool ATruncate)
    : FFileName(AFileName)
{
    // Readers are welcome, a second writer (appender or process) gets a sharing violation, and
    // a file held by another writer is neither opened nor truncated. Sharing delete access
    // lets a roll-over rename the file while it is open.
    win32::UniqueFileHandle handle(
        CreateFileW(Utf8ToWide(AFileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
            ATruncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        throw EInOutError(SystemErrorMessage(GetLastError()));
    LARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle.get(), zero, &end, FILE_END)) {
        DWORD code = GetLastError();
        handle.reset();
        throw EInOutError(SystemErrorMessage(code));
    }
    FHandle.reset(handle.release());
    FPosition = end.QuadPart;
}

TFileStream::~TFileStream() = default;

void TFileStream::THandleTraits::close(void* AHandle) noexcept
{
    win32::FileHandleTraits::close(static_cast<HANDLE>(AHandle));
}

bool TFileStream::Write(std::string_view ABytes)
{
    const char* data = ABytes.data();
    std::size_t left = ABytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(static_cast<HANDLE>(FHandle.get()), data, chunk, &written, nullptr)) {
            FLastErrorMessage = SystemErrorMessage(GetLastError());
            return false;
        }
        FPosition += written;
        if (written == 0) {
            FLastErrorMessage = "The device accepted no more data";
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

#else

TFileStream::TFileStream(const std::string& AFileName, bool ATruncate)
    : FFileName(AFileName)
{
    UniqueHandle<THandleTraits> file(::open(AFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file)
        throw EInOutError(SystemErrorMessage(errno));
    const int fd = file.get();
    // The exclusive advisory lock belongs to this open file description, so a second open of
    // the same file fails here whether it comes from this process or another. The file is
    // truncated only once the lock is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        file.reset();
        if (code == EWOULDBLOCK)
            throw EInOutError("The file is held open for writing by another appender or process");
        throw EInOutError(SystemErrorMessage(code));
    }
    struct stat info { };
    if (ATruncate && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
        int code = errno;
        file.reset();
        throw EInOutError(SystemErrorMessage(code));
    }
    off_t end = ::lseek(fd, 0, SEEK_END);
    FHandle = std::move(file);
    FPosition = end < 0 ? 0 : static_cast<std::int64_t>(end);
}

TFileStream::~TFileStream() = default;

void TFileStream::THandleTraits::close(int AHandle) noexcept
{
    ::close(AHandle); // releases the lock as well
}

bool TFileStream::Write(std::string_view ABytes)
{
    const char* data = ABytes.data();
    std::size_t left = ABytes.size();
    while (left > 0) {
        ssize_t written = ::write(FHandle.get(), data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            FLastErrorMessage = SystemErrorMessage(errno);
            return false;
        }
        if (written == 0) {
            FLastErrorMessage = "The device accepted no more data";
            return false;
        }
        FPosition += written;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif

// ---------------------------------------------------------------------------------------
// File steps of a roll-over

#ifdef _WIN32

bool RenameLogFile(const std::string& AFrom, const std::string& ATo, std::string& AError)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when ATo exists.
    if (MoveFileExW(Utf8ToWide(AFrom).c_str(), Utf8ToWide(ATo).c_str(), 0))
        return true;
    AError = SystemErrorMessage(GetLastError());
    return false;
}

bool DeleteLogFile(const std::string& AFileName, std::string& AError)
{
    if (DeleteFileW(Utf8ToWide(AFileName).c_str()))
        return true;
    AError = SystemErrorMessage(GetLastError());
    return false;
}

bool LogFileNameTaken(const std::string& AFileName)
{
    if (GetFileAttributesW(Utf8ToWide(AFileName).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    DWORD code = GetLastError();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

#else

bool RenameLogFile(const std::string& AFrom, const std::string& ATo, std::string& AError)
{
    // rename() would replace ATo. The kernel refuses an existing ATo itself with
    // RENAME_NOREPLACE, so another process creating that name in the meantime loses nothing.
    if (::renameat2(AT_FDCWD, AFrom.c_str(), AT_FDCWD, ATo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        AError = SystemErrorMessage(errno);
        return false;
    }
    // A file system (or an old kernel) without RENAME_NOREPLACE: look first, then rename.
    // Only this appender writes these names, so the window between the two is its own.
    if (LogFileNameTaken(ATo)) {
        AError = SystemErrorMessage(EEXIST);
        return false;
    }
    if (::rename(AFrom.c_str(), ATo.c_str()) == 0)
        return true;
    AError = SystemErrorMessage(errno);
    return false;
}

bool DeleteLogFile(const std::string& AFileName, std::string& AError)
{
    if (::unlink(AFileName.c_str()) == 0)
        return true; // never a directory
    AError = SystemErrorMessage(errno);
    return false;
}

bool LogFileNameTaken(const std::string& AFileName)
{
    struct stat info { };
    return ::lstat(AFileName.c_str(), &info) == 0 || errno != ENOENT;
}

#endif

// ---------------------------------------------------------------------------------------
// TStringStream

bool TStringStream::Write(std::string_view ABytes)
{
    FData.append(ABytes);
    return true;
}

// ---------------------------------------------------------------------------------------
// TPrintWriter

TPrintWriter::TPrintWriter(TStream* AStream)
    : FStream(AStream)
{
}

bool TPrintWriter::Print(std::string_view AMsg)
{
    if (AMsg.empty())
        return true;
    return FStream->Write(AMsg);
}

bool TPrintWriter::Println(std::string_view AMsg)
{
    if (AMsg.empty())
        return true;
    // The line and its break go out in one write request, so a line is never split by a
    // concurrent reader's view or by a failure between the two.
    std::string line;
    line.reserve(AMsg.size() + 2);
    line.append(AMsg);
    line.append("\r\n");
    return FStream->Write(line);
}

bool TPrintWriter::PrintlnBuffer(std::string& ALine)
{
    if (ALine.empty())
        return true;
    ALine.append("\r\n");
    return FStream->Write(ALine);
}

std::int64_t TPrintWriter::GetPosition() const
{
    return FStream->GetPosition();
}

} // namespace kclog
