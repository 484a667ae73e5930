#include "cleaner/RemovalFolder.h"

#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>

#include "cleaner/FileBackup.h"
#include "cleaner/RegistryBackup.h"
#endif

namespace kc::cleaner {

std::wstring RemovalFolderName(const TLocalTime& ATime, unsigned AAttempt)
{
    wchar_t Name[64];
    std::swprintf(Name, sizeof Name / sizeof Name[0], L"%04d-%02d-%02d_%02d-%02d-%02d", ATime.Year, ATime.Month,
        ATime.Day, ATime.Hour, ATime.Minute, ATime.Second);
    std::wstring Result = Name;
    if (AAttempt > 1)
        Result += L"-" + std::to_wstring(AAttempt);
    return Result;
}

#ifdef _WIN32

std::wstring RemovalsRoot()
{
    wchar_t Folder[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, Folder)) ||
        !Folder[0])
        return {};
    std::wstring Root = Folder;
    while (!Root.empty() && Root.back() == L'\\')
        Root.pop_back();
    return Root + L"\\KeltoCleaner\\Removals";
}

TLocalTime CurrentLocalTime()
{
    SYSTEMTIME Now{};
    GetLocalTime(&Now);
    return {Now.wYear, Now.wMonth, Now.wDay, Now.wHour, Now.wMinute, Now.wSecond};
}

TRemovalFolder CreateRemovalFolder(const std::wstring& ARoot, const TLocalTime& ATime)
{
    TRemovalFolder Result;
    if (ARoot.empty()) {
        Result.Error = SystemErrorText(ERROR_PATH_NOT_FOUND);
        return Result;
    }
    if (const std::uint32_t Error = CreateFolderPath(ARoot); Error != 0) {
        Result.Error = ARoot + L": " + SystemErrorText(Error);
        return Result;
    }
    // Creating the folder is what claims its name: a removal started in the same second,
    // in this process or another, finds it taken and moves on to the next number.
    for (unsigned Attempt = 1; Attempt < 1000; ++Attempt) {
        const std::wstring Folder = ARoot + L"\\" + RemovalFolderName(ATime, Attempt);
        if (CreateDirectoryW(Folder.c_str(), nullptr)) {
            Result.Path = Folder;
            return Result;
        }
        if (const DWORD Error = GetLastError(); Error != ERROR_ALREADY_EXISTS) {
            Result.Error = Folder + L": " + SystemErrorText(Error);
            return Result;
        }
    }
    Result.Error = ARoot + L": " + SystemErrorText(ERROR_ALREADY_EXISTS);
    return Result;
}

namespace {

// A folder named on the command line may end in a separator.
std::wstring WithoutTrailingSeparator(std::wstring AFolder)
{
    while (AFolder.size() > 3 && (AFolder.back() == L'\\' || AFolder.back() == L'/'))
        AFolder.pop_back();
    return AFolder;
}

} // namespace

bool IsRemovalFolder(const std::wstring& AGivenFolder)
{
    const std::wstring AFolder = WithoutTrailingSeparator(AGivenFolder);
    const DWORD Keys = GetFileAttributesW((AFolder + L"\\" + std::wstring(RegistryBackupFileName)).c_str());
    const DWORD Files = GetFileAttributesW((AFolder + L"\\" + std::wstring(BackupFilesFolder)).c_str());
    return (Keys != INVALID_FILE_ATTRIBUTES && !(Keys & FILE_ATTRIBUTE_DIRECTORY)) ||
        (Files != INVALID_FILE_ATTRIBUTES && (Files & FILE_ATTRIBUTE_DIRECTORY));
}

void RestoreRemoval(const std::wstring& AGivenFolder, TRestoreReport& AReport)
{
    const std::wstring AFolder = WithoutTrailingSeparator(AGivenFolder);
    const auto Report = [&AReport](const TRestoreEntry& AEntry) { AReport.Add(AEntry); };
    RestoreFiles(AFolder, Report);
    const std::wstring Keys = AFolder + L"\\" + std::wstring(RegistryBackupFileName);
    if (GetFileAttributesW(Keys.c_str()) != INVALID_FILE_ATTRIBUTES)
        ImportRegistryFile(Keys, Report);
}

#endif

} // namespace kc::cleaner
