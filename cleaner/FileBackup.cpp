/*
 * Maps a file's full path to its place below the backup folder and back, and on Windows copies a
 * file through an open handle into that place. BackupRelativePath drops a "\\?\" or "\\?\UNC\"
 * prefix, splits the rest with SplitParts and rebuilds it with Joined; OriginalPathOf runs the
 * same parts the other way. BackUpFile opens the source and hands the handle to BackUpOpenedFile,
 * which creates the missing folders with CreateFolderPath, then calls CopyToNewFile on numbered
 * names until one is created. Each path given to a file function first passes through LongPath.
 */
#include "cleaner/FileBackup.h"

#include <vector>

#include "base/Text.h"
#include "cleaner/Sha256.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Handles.h"
#endif

namespace kc::cleaner {

namespace {

bool IsSeparator(wchar_t AChar)
{
    return AChar == L'\\' || AChar == L'/';
}

bool IsDriveLetter(wchar_t AChar)
{
    return (AChar >= L'A' && AChar <= L'Z') || (AChar >= L'a' && AChar <= L'z');
}

wchar_t Upper(wchar_t AChar)
{
    return AChar >= L'a' && AChar <= L'z' ? static_cast<wchar_t>(AChar - L'a' + L'A') : AChar;
}

// The path's parts between separators, empty parts dropped; false when one is "." or "..".
bool SplitParts(std::wstring_view APath, std::vector<std::wstring_view>& AParts)
{
    // Start runs up to and including size(), so the part after a final separator is visited as an
    // empty part and dropped: "a\\b\" gives "a" and "b". An empty path gives no parts and true.
    // The parts are views into APath, which must outlive them.
    std::size_t Start = 0;
    while (Start <= APath.size()) {
        std::size_t End = Start;
        while (End < APath.size() && !IsSeparator(APath[End]))
            ++End;
        const std::wstring_view Part = APath.substr(Start, End - Start);
        if (Part == L"." || Part == L"..")
            return false;
        if (!Part.empty())
            AParts.push_back(Part);
        Start = End + 1;
    }
    return true;
}

std::wstring Joined(std::wstring AFirst, const std::vector<std::wstring_view>& AParts, std::size_t AFrom)
{
    // Each part gets a backslash in front: Joined(L"C:", {"C", "windows", "x.ocx"}, 1) gives
    // "C:\windows\x.ocx".
    for (std::size_t Index = AFrom; Index < AParts.size(); ++Index) {
        AFirst += L'\\';
        AFirst += AParts[Index];
    }
    return AFirst;
}

} // namespace

std::wstring BackupRelativePath(std::wstring_view AFile)
{
    std::wstring_view Path = AFile;
    bool Unc = false;
    // "\\?\C:\x" continues as the drive path "C:\x", and "\\?\UNC\srv\sh\f" as the share path
    // "srv\sh\f".
    if (Path.size() >= 4 && IsSeparator(Path[0]) && IsSeparator(Path[1]) && Path[2] == L'?' && IsSeparator(Path[3])) {
        Path.remove_prefix(4);
        if (Path.size() >= 4 && kclog::SameText(Path.substr(0, 3), L"UNC") && IsSeparator(Path[3])) {
            Path.remove_prefix(4);
            Unc = true;
        }
    } else if (Path.size() >= 2 && IsSeparator(Path[0]) && IsSeparator(Path[1])) {
        Path.remove_prefix(2);
        Unc = true;
    }

    std::vector<std::wstring_view> Parts;
    if (Unc) {
        // Server, share and at least a file name.
        if (!SplitParts(Path, Parts) || Parts.size() < 3 || (!Path.empty() && IsSeparator(Path[0])))
            return {};
        return Joined(std::wstring(BackupFilesFolder) + L"\\UNC", Parts, 0);
    }
    // "C:x" (relative to a drive) and a bare "C:\" are refused; "c:/Windows//x.ocx" gives
    // "files\C\Windows\x.ocx".
    if (Path.size() < 3 || !IsDriveLetter(Path[0]) || Path[1] != L':' || !IsSeparator(Path[2]))
        return {};
    if (!SplitParts(Path.substr(3), Parts) || Parts.empty())
        return {};
    return Joined(std::wstring(BackupFilesFolder) + L"\\" + Upper(Path[0]), Parts, 0);
}

std::wstring OriginalPathOf(std::wstring_view ARelative)
{
    std::vector<std::wstring_view> Parts;
    if (!SplitParts(ARelative, Parts) || Parts.size() < 2)
        return {};
    // SplitParts has already ensured at least two parts, so a drive letter is always followed by a
    // name. A share path needs "UNC", server, share and file, hence four parts; Joined then yields
    // "\server\share\x", and the added backslash makes "\\server\share\x".
    if (Parts[0].size() == 1 && IsDriveLetter(Parts[0][0]))
        return Joined(std::wstring(1, Upper(Parts[0][0])) + L":", Parts, 1);
    if (kclog::SameText(Parts[0], L"UNC") && Parts.size() >= 4)
        return L"\\" + Joined(L"", Parts, 1);
    return {};
}

#ifdef _WIN32

std::wstring LongPath(const std::wstring& APath)
{
    // Paths shorter than MAX_PATH - 12 (248 characters), the limit for a folder's path, pass
    // unchanged, as do paths that already carry the prefix.
    if (APath.size() < MAX_PATH - 12 || APath.rfind(L"\\\\?\\", 0) == 0)
        return APath;
    if (APath.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + APath.substr(2);
    return L"\\\\?\\" + APath;
}

namespace {

std::wstring ParentOf(const std::wstring& APath)
{
    // Empty when there is no backslash; "C:\a" gives "C:".
    const std::size_t Slash = APath.find_last_of(L'\\');
    return Slash == std::wstring::npos ? std::wstring() : APath.substr(0, Slash);
}

// What is there or not without being created: nothing ("relative"), a drive ("C:"), a
// server or a share ("\\server\share").
bool IsVolumeTop(const std::wstring& APath)
{
    // "" and "C:" are at most two characters. "\\server\share" has no separator after the share,
    // so the recursion in CreateFolderPath stops there rather than trying to create it.
    if (APath.size() <= 2)
        return true;
    if (APath.rfind(L"\\\\", 0) != 0)
        return false;
    const std::size_t Server = APath.find(L'\\', 2);
    return Server == std::wstring::npos || APath.find(L'\\', Server + 1) == std::wstring::npos;
}

} // namespace

std::wstring SystemErrorText(std::uint32_t ACode)
{
    // FormatMessageW allocates the text, and Buffer frees it. On failure Length is 0, which leaves
    // only "(code)".
    kclog::win32::UniqueLocalMemory<wchar_t*> Buffer;
    const DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, ACode, 0, reinterpret_cast<wchar_t*>(Buffer.put()), 0, nullptr);
    std::wstring Text(Buffer ? Buffer.get() : L"", Length);
    while (!Text.empty() && (Text.back() == L'\r' || Text.back() == L'\n' || Text.back() == L' '))
        Text.pop_back();
    if (Text.empty())
        return L"(" + std::to_wstring(ACode) + L")";
    return Text + L" (" + std::to_wstring(ACode) + L")";
}

std::uint32_t CreateFolderPath(const std::wstring& AFolder)
{
    if (AFolder.empty())
        return ERROR_PATH_NOT_FOUND;
    const std::wstring Folder = LongPath(AFolder);
    // An existing entry ends the walk: 0 when it is a folder, ERROR_DIRECTORY when it is a file.
    const DWORD Attributes = GetFileAttributesW(Folder.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES)
        return (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
    const std::wstring Parent = ParentOf(AFolder);
    // Parents are created top-down through recursion before this folder. ERROR_ALREADY_EXISTS
    // counts as success when the folder appeared meanwhile.
    if (!IsVolumeTop(Parent)) {
        if (const std::uint32_t Error = CreateFolderPath(Parent); Error != 0)
            return Error;
    }
    if (CreateDirectoryW(Folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return GetLastError();
}

namespace {

// Copies ASource into a new file ATarget (CREATE_NEW: an existing file is never replaced),
// hashing the bytes written, then gives it the source's times and attributes and flushes
// it: 0, or the Windows error code (ERROR_FILE_EXISTS when the name is taken).
std::uint32_t CopyToNewFile(HANDLE ASource, const std::wstring& ATarget, TFileBackupOutcome& AOutcome)
{
    FILE_BASIC_INFO Basic{};
    if (!GetFileInformationByHandleEx(ASource, FileBasicInfo, &Basic, sizeof Basic))
        return GetLastError();
    // From the start, whatever read the handle before.
    if (!SetFilePointerEx(ASource, LARGE_INTEGER{}, nullptr, FILE_BEGIN))
        return GetLastError();
    // Share mode 0 keeps others out of the copy while it is written.
    kclog::win32::UniqueFileHandle Target(
        CreateFileW(LongPath(ATarget).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Target)
        return GetLastError();
    TSha256 Hash;
    std::uint64_t Size = 0;
    std::vector<char> Buffer(1 << 16);
    std::uint32_t Error = 0;
    // Reads 64 KiB at a time until ReadFile reports 0 bytes. Only bytes that were written are
    // hashed and counted.
    for (;;) {
        DWORD Read = 0;
        if (!ReadFile(ASource, Buffer.data(), static_cast<DWORD>(Buffer.size()), &Read, nullptr)) {
            Error = GetLastError();
            break;
        }
        if (Read == 0)
            break;
        DWORD Written = 0;
        if (!WriteFile(Target.get(), Buffer.data(), Read, &Written, nullptr) || Written != Read) {
            // A short write that leaves no error code is reported as ERROR_WRITE_FAULT.
            Error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
        Hash.Add(Buffer.data(), Read);
        Size += Read;
    }
    constexpr DWORD Settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // A zero attribute value would leave the copy's attributes unchanged, so a source with none of
    // the settable bits sets FILE_ATTRIBUTE_NORMAL explicitly.
    Basic.FileAttributes =
        (Basic.FileAttributes & Settable) ? (Basic.FileAttributes & Settable) : FILE_ATTRIBUTE_NORMAL;
    Basic.ChangeTime.QuadPart = 0; // left as the system keeps it
    if (!Error && !FlushFileBuffers(Target.get()))
        Error = GetLastError();
    // Times are set after the last write and the flush, because a later write would change the
    // last-write time again.
    if (!Error && !SetFileInformationByHandle(Target.get(), FileBasicInfo, &Basic, sizeof Basic))
        Error = GetLastError();
    // The handle is closed before the delete because it was opened without delete sharing. No
    // partial copy stays under the name.
    if (Error) {
        Target.reset();
        DeleteFileW(LongPath(ATarget).c_str());
        return Error;
    }
    // Size and Sha256 are set only for a complete copy.
    AOutcome.Size = Size;
    AOutcome.Sha256 = Hash.FinishHex();
    return 0;
}

} // namespace

TFileBackupOutcome BackUpFile(const std::wstring& ARemovalFolder, const std::wstring& AFile)
{
    // A path with no backup place is refused before the file is opened at all.
    if (BackupRelativePath(AFile).empty()) {
        TFileBackupOutcome Outcome;
        Outcome.Error = SystemErrorText(ERROR_BAD_PATHNAME);
        return Outcome;
    }
    // Full sharing lets the copy proceed while others hold the file open.
    const kclog::win32::UniqueFileHandle Source(
        CreateFileW(LongPath(AFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!Source) {
        TFileBackupOutcome Outcome;
        Outcome.Error = SystemErrorText(GetLastError());
        return Outcome;
    }
    return BackUpOpenedFile(ARemovalFolder, AFile, Source.get());
}

TFileBackupOutcome BackUpOpenedFile(const std::wstring& ARemovalFolder, const std::wstring& AFile, void* AOpenedFile)
{
    TFileBackupOutcome Outcome;
    const std::wstring Relative = BackupRelativePath(AFile);
    if (Relative.empty()) {
        Outcome.Error = SystemErrorText(ERROR_BAD_PATHNAME);
        return Outcome;
    }
    // Every numbered name shares the first name's folder, because the number goes after the file
    // name: "files\C\x.ocx (2)".
    if (const std::uint32_t Error = CreateFolderPath(ParentOf(ARemovalFolder + L"\\" + Relative)); Error != 0) {
        Outcome.Error = SystemErrorText(Error);
        return Outcome;
    }
    // Creating the copy claims its name: a taken name moves on to the next number.
    for (unsigned Attempt = 1; Attempt < 10000; ++Attempt) {
        // When the loop gives up, Relative and Copy keep the last name tried, even though the
        // outcome is not Saved.
        Outcome.Relative = Attempt == 1 ? Relative : Relative + L" (" + std::to_wstring(Attempt) + L")";
        Outcome.Copy = ARemovalFolder + L"\\" + Outcome.Relative;
        const std::uint32_t Error = CopyToNewFile(static_cast<HANDLE>(AOpenedFile), Outcome.Copy, Outcome);
        if (Error == 0) {
            Outcome.Saved = true;
            return Outcome;
        }
        // Either code means the name is taken, so the next number is tried; any other error ends
        // the backup.
        if (Error != ERROR_FILE_EXISTS && Error != ERROR_ALREADY_EXISTS) {
            Outcome.Error = SystemErrorText(Error);
            return Outcome;
        }
    }
    // 9999 names were tried, and all were taken.
    Outcome.Error = SystemErrorText(ERROR_FILE_EXISTS);
    return Outcome;
}

#endif

} // namespace kc::cleaner
