#include "cleaner/RemovalFolder.h"

#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include "cleaner/FileBackup.h"
#include "cleaner/FileTrust.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RemovalRestore.h"
#include "cleaner/VersionInfo.h"
#include "platform/win32/Handles.h"

using kclog::win32::UniqueLocalMemory;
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
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Folder)) || !Folder[0])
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

namespace {

// SYSTEM and the Administrators group have full control, on the folder and everything
// made below it; nothing is inherited from above, and nobody else has any access.
constexpr wchar_t ProtectedFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Makes AFolder with the protected access list: 0, or the Windows error code
// (ERROR_ALREADY_EXISTS when the name is taken).
DWORD CreateProtectedFolder(const std::wstring& AFolder)
{
    UniqueLocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            ProtectedFolderAccess, SDDL_REVISION_1, Descriptor.put(), nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES Attributes{sizeof Attributes, Descriptor.get(), FALSE};
    return CreateDirectoryW(AFolder.c_str(), &Attributes) ? 0 : GetLastError();
}

// Makes AFolder with the protected access list, or checks the one already there: a link
// (reparse point), a file, or a folder whose owner or access list lets anyone but the
// trusted accounts write is refused, and nothing in it is changed. Empty, or why not.
std::wstring ProtectedFolder(const std::wstring& AFolder)
{
    const DWORD Error = CreateProtectedFolder(AFolder);
    if (Error == 0)
        return {};
    if (Error != ERROR_ALREADY_EXISTS)
        return AFolder + L": " + SystemErrorText(Error);
    const DWORD Found = GetFileAttributesW(AFolder.c_str());
    if (Found == INVALID_FILE_ATTRIBUTES)
        return AFolder + L": " + SystemErrorText(GetLastError());
    if (!(Found & FILE_ATTRIBUTE_DIRECTORY))
        return AFolder + L": " + SystemErrorText(ERROR_DIRECTORY);
    if (Found & FILE_ATTRIBUTE_REPARSE_POINT)
        return AFolder + L" is a link (reparse point)";
    return FolderWriteProblem(AFolder);
}

} // namespace

TRemovalFolder CreateRemovalFolder(const std::wstring& ARoot, const TLocalTime& ATime)
{
    TRemovalFolder Result;
    if (ARoot.empty()) {
        Result.Error = SystemErrorText(ERROR_PATH_NOT_FOUND);
        return Result;
    }
    // The root and the folder above it ("KeltoCleaner\Removals") are the program's own.
    const std::size_t Slash = ARoot.find_last_of(L'\\');
    const std::wstring Own = Slash == std::wstring::npos ? std::wstring() : ARoot.substr(0, Slash);
    const std::size_t OwnSlash = Own.find_last_of(L'\\');
    if (Own.empty() || OwnSlash == std::wstring::npos) {
        Result.Error = ARoot + L": " + SystemErrorText(ERROR_BAD_PATHNAME);
        return Result;
    }
    if (const std::uint32_t Error = CreateFolderPath(Own.substr(0, OwnSlash)); Error != 0) {
        Result.Error = Own.substr(0, OwnSlash) + L": " + SystemErrorText(Error);
        return Result;
    }
    for (const std::wstring& Folder : {Own, ARoot})
        if (std::wstring Error = ProtectedFolder(Folder); !Error.empty()) {
            Result.Error = std::move(Error);
            return Result;
        }
    // Creating the folder is what claims its name: a removal started in the same second,
    // in this process or another, finds it taken and moves on to the next number.
    for (unsigned Attempt = 1; Attempt < 1000; ++Attempt) {
        const std::wstring Folder = ARoot + L"\\" + RemovalFolderName(ATime, Attempt);
        const DWORD Error = CreateProtectedFolder(Folder);
        if (Error == 0) {
            Result.Path = Folder;
            return Result;
        }
        if (Error != ERROR_ALREADY_EXISTS) {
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
        (Files != INVALID_FILE_ATTRIBUTES && (Files & FILE_ATTRIBUTE_DIRECTORY)) || HasManifest(AFolder);
}

TRemovalPlan SuiteKeys()
{
    // Every key a removal by this program may delete: both component boxes ticked, both
    // registry views.
    TRemovalChoice Choice;
    Choice.ReaderOldVersions = true;
    Choice.WebComponents = true;
    Choice.Is64BitSystem = true;
    std::uint16_t Build = 0;
    GetBuildInfo(Choice.Major, Choice.Minor, Choice.Release, Build, false);
    return BuildRemovalPlan({}, {}, Choice, [](const std::wstring&, const std::wstring&) { return false; });
}

void RestoreRemoval(const std::wstring& AGivenFolder, TRestoreReport& AReport)
{
    const std::wstring AFolder = WithoutTrailingSeparator(AGivenFolder);
    RestoreFromManifest(AFolder, SuiteKeys(), [&AReport](const TRestoreEntry& AEntry) { AReport.Add(AEntry); });
}

#endif

} // namespace kc::cleaner
