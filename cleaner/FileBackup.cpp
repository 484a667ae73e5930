#include "cleaner/FileBackup.h"

#include <vector>

#include "base/Text.h"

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
    if (Parts[0].size() == 1 && IsDriveLetter(Parts[0][0]))
        return Joined(std::wstring(1, Upper(Parts[0][0])) + L":", Parts, 1);
    if (kclog::SameText(Parts[0], L"UNC") && Parts.size() >= 4)
        return L"\\" + Joined(L"", Parts, 1);
    return {};
}

#ifdef _WIN32

namespace {

// A full path as the file functions take it beyond MAX_PATH characters.
std::wstring LongPath(const std::wstring& APath)
{
    if (APath.size() < MAX_PATH - 12 || APath.rfind(L"\\\\?\\", 0) == 0)
        return APath;
    if (APath.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + APath.substr(2);
    return L"\\\\?\\" + APath;
}

std::wstring ParentOf(const std::wstring& APath)
{
    const std::size_t Slash = APath.find_last_of(L'\\');
    return Slash == std::wstring::npos ? std::wstring() : APath.substr(0, Slash);
}

// What is there or not without being created: nothing ("relative"), a drive ("C:"), a
// server or a share ("\\server\share").
bool IsVolumeTop(const std::wstring& APath)
{
    if (APath.size() <= 2)
        return true;
    if (APath.rfind(L"\\\\", 0) != 0)
        return false;
    const std::size_t Server = APath.find(L'\\', 2);
    return Server == std::wstring::npos || APath.find(L'\\', Server + 1) == std::wstring::npos;
}

// The last write time and attributes of a file or folder; false when there is none.
bool ReadFileData(const std::wstring& APath, WIN32_FILE_ATTRIBUTE_DATA& AData)
{
    return GetFileAttributesExW(LongPath(APath).c_str(), GetFileExInfoStandard, &AData) != FALSE;
}

// Copies ASource over ATarget, whose read-only attribute (if any) is cleared first, with
// the source's contents, times and attributes: 0 or the Windows error code.
std::uint32_t CopyOver(const std::wstring& ASource, const std::wstring& ATarget)
{
    const std::wstring Target = LongPath(ATarget);
    const DWORD Attributes = GetFileAttributesW(Target.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(Target.c_str(), Attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!CopyFileW(LongPath(ASource).c_str(), Target.c_str(), FALSE)) {
        const DWORD Error = GetLastError();
        return Error != 0 ? Error : ERROR_GEN_FAILURE;
    }
    // The copy takes the source's attributes also when it replaced a file (not every
    // system's copy does that for an existing target).
    constexpr DWORD Settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD Source = GetFileAttributesW(LongPath(ASource).c_str());
    if (Source != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(Target.c_str(), (Source & Settable) ? (Source & Settable) : FILE_ATTRIBUTE_NORMAL);
    return 0;
}

void RestoreTree(
    const std::wstring& AFolder, const std::wstring& ARelative, const std::function<void(const TRestoreEntry&)>& AEach)
{
    WIN32_FIND_DATAW Entry;
    kclog::win32::UniqueFindHandle Find(FindFirstFileW(LongPath(AFolder + L"\\*").c_str(), &Entry));
    if (!Find)
        return;
    std::vector<std::pair<std::wstring, bool>> Entries;
    do {
        const std::wstring Name = Entry.cFileName;
        if (Name != L"." && Name != L"..")
            Entries.emplace_back(Name, (Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(Find.get(), &Entry));
    Find.reset(); // the listing is read: the folder is not held while its entries go back

    for (const auto& [Name, IsFolder] : Entries) {
        const std::wstring Copy = AFolder + L"\\" + Name;
        const std::wstring Relative = ARelative.empty() ? Name : ARelative + L"\\" + Name;
        if (IsFolder) {
            RestoreTree(Copy, Relative, AEach);
            continue;
        }
        const std::wstring Original = OriginalPathOf(Relative);
        if (Original.empty()) {
            AEach({TRestoreAction::FileFailed, Copy, L"no place to go back to"});
            continue;
        }
        WIN32_FILE_ATTRIBUTE_DATA Source{}, Target{};
        if (!ReadFileData(Copy, Source)) {
            AEach({TRestoreAction::FileFailed, Original, SystemErrorText(GetLastError())});
            continue;
        }
        if (ReadFileData(Original, Target)) {
            if (Target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                AEach({TRestoreAction::FileFailed, Original, SystemErrorText(ERROR_DIRECTORY)});
                continue;
            }
            if (CompareFileTime(&Target.ftLastWriteTime, &Source.ftLastWriteTime) > 0) {
                AEach({TRestoreAction::FileKeptNewer, Original, {}});
                continue;
            }
        } else if (const std::uint32_t Error = CreateFolderPath(ParentOf(Original)); Error != 0) {
            AEach({TRestoreAction::FileFailed, Original, SystemErrorText(Error)});
            continue;
        }
        if (const std::uint32_t Error = CopyOver(Copy, Original); Error != 0)
            AEach({TRestoreAction::FileFailed, Original, SystemErrorText(Error)});
        else
            AEach({TRestoreAction::FileRestored, Original, {}});
    }
}

} // namespace

std::wstring SystemErrorText(std::uint32_t ACode)
{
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
    const DWORD Attributes = GetFileAttributesW(Folder.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES)
        return (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
    const std::wstring Parent = ParentOf(AFolder);
    if (!IsVolumeTop(Parent)) {
        if (const std::uint32_t Error = CreateFolderPath(Parent); Error != 0)
            return Error;
    }
    if (CreateDirectoryW(Folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return GetLastError();
}

TFileBackupOutcome BackUpFile(const std::wstring& ARemovalFolder, const std::wstring& AFile)
{
    TFileBackupOutcome Outcome;
    const std::wstring Relative = BackupRelativePath(AFile);
    if (Relative.empty()) {
        Outcome.Error = SystemErrorText(ERROR_BAD_PATHNAME);
        return Outcome;
    }
    Outcome.Copy = ARemovalFolder + L"\\" + Relative;
    if (GetFileAttributesW(LongPath(AFile).c_str()) == INVALID_FILE_ATTRIBUTES) {
        Outcome.Error = SystemErrorText(GetLastError());
        return Outcome;
    }
    if (const std::uint32_t Error = CreateFolderPath(ParentOf(Outcome.Copy)); Error != 0) {
        Outcome.Error = SystemErrorText(Error);
        return Outcome;
    }
    if (const std::uint32_t Error = CopyOver(AFile, Outcome.Copy); Error != 0) {
        Outcome.Error = SystemErrorText(Error);
        return Outcome;
    }
    Outcome.Saved = true;
    return Outcome;
}

void RestoreFiles(const std::wstring& ARemovalFolder, const std::function<void(const TRestoreEntry&)>& AEach)
{
    RestoreTree(ARemovalFolder + L"\\" + std::wstring(BackupFilesFolder), L"", AEach);
}

#endif

} // namespace kc::cleaner
