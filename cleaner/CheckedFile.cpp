/*
 * Opens a path once, as itself, and checks the handle before any action may use it: not a reparse
 * point, not a folder, of the identity the search recorded, with a final path that has no link on
 * any folder and, when asked, a trusted final path. OpenCheckedFile runs these checks in that
 * order, records why the first failing one refused, and moves the handle into the result only when
 * none did. OpenFoundFile supplies the identity the search recorded. FinalPathOf and
 * DeleteThroughHandle let callers keep working through that same handle.
 */
#include "cleaner/CheckedFile.h"

#include <vector>

#include "cleaner/FileBackup.h"

namespace kc::cleaner {

using namespace kclog::win32;

std::wstring FinalPathOf(HANDLE AFile)
{
    std::vector<wchar_t> Buffer(MAX_PATH + 1);
    // When the buffer is too small, the call returns the size it needs, terminator included; the
    // buffer grows to that and the call is made again, three calls at most, after which the path
    // counts as unreadable.
    for (int Try = 0; Try < 3; ++Try) {
        const DWORD Length = GetFinalPathNameByHandleW(
            AFile, Buffer.data(), static_cast<DWORD>(Buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (Length == 0)
            return {};
        if (Length < Buffer.size()) {
            std::wstring Path(Buffer.data(), Length);
            // "\\?\UNC\server\share" becomes "\\server\share" by swapping the 8-character prefix
            // for two backslashes; other paths only lose the 4-character "\\?\".
            if (Path.starts_with(L"\\\\?\\UNC\\"))
                return L"\\\\" + Path.substr(8);
            if (Path.starts_with(L"\\\\?\\"))
                return Path.substr(4);
            return Path;
        }
        Buffer.resize(Length + 1);
    }
    return {};
}

DWORD DeleteThroughHandle(HANDLE AFile)
{
    FILE_DISPOSITION_INFO Disposition{};
    Disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(AFile, FileDispositionInfo, &Disposition, sizeof Disposition) ? 0
                                                                                                    : GetLastError();
}

namespace {

// Why a folder on the final path is a reparse point (or cannot be looked at as itself);
// empty when none is. The handle's path has every link resolved, so a reparse point left
// on it is one the resolution did not see through.
std::wstring LinkOnTheWay(const std::wstring& AFinalPath)
{
    // Folders are checked from the first backslash after the root, as RootLength measures it; with
    // a root of "C:\", the path "C:\A\B\f.txt" checks "C:\A" and then "C:\A\B", and the file
    // itself is left to OpenCheckedFile.
    const std::size_t Start = RootLength(AFinalPath);
    if (Start == 0)
        return L"the path " + AFinalPath + L" has no drive or share to start from";
    for (std::size_t Slash = AFinalPath.find(L'\\', Start); Slash != std::wstring::npos;
         Slash = AFinalPath.find(L'\\', Slash + 1)) {
        const std::wstring Folder = AFinalPath.substr(0, Slash);
        const UniqueFileHandle Handle = OpenItself(LongPath(Folder), FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION Information{};
        // A folder that cannot be opened or read refuses the file, rather than letting it pass
        // unchecked.
        if (!Handle || !GetFileInformationByHandle(Handle.get(), &Information))
            return L"the folder " + Folder + L" cannot be checked (error " + std::to_wstring(GetLastError()) + L")";
        if (Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return AFinalPath + L" leads through the link " + Folder;
    }
    return {};
}

} // namespace

TCheckedFile OpenCheckedFile(
    const std::wstring& APath, const TCheckedAccess& AUse, const std::optional<TFileIdentity>& AExpected)
{
    TCheckedFile File;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, so the attribute check
    // below sees it; FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so it is refused by its
    // attribute instead of failing with an open error.
    UniqueFileHandle Handle(CreateFileW(LongPath(APath).c_str(), AUse.Access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        AUse.Share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!Handle) {
        File.OpenError = GetLastError();
        return File;
    }
    BY_HANDLE_FILE_INFORMATION Information{};
    if (!GetFileInformationByHandle(Handle.get(), &Information)) {
        File.Refusal = APath + L" cannot be identified (error " + std::to_wstring(GetLastError()) + L")";
        return File;
    }
    if (Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        File.Refusal = APath + L" is a link (reparse point), not the file the search found";
        return File;
    }
    if (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        File.Refusal = APath + L" is a folder, not the file the search found";
        return File;
    }
    // The two 32-bit halves of the file index are joined into one 64-bit number, paired with the
    // volume serial.
    File.Identity = {Information.dwVolumeSerialNumber,
        (std::uint64_t(Information.nFileIndexHigh) << 32) | Information.nFileIndexLow};
    // Identity is compared before the final path is read, so a file swapped since the search is
    // refused as such.
    if (AExpected && !(*AExpected == File.Identity)) {
        File.Refusal = APath + L" is no longer the file the search found";
        return File;
    }
    File.FinalPath = FinalPathOf(Handle.get());
    if (File.FinalPath.empty()) {
        File.Refusal =
            L"the path " + APath + L" leads to cannot be read (error " + std::to_wstring(GetLastError()) + L")";
        return File;
    }
    // A link on the way leaves the trust check unrun; on every refusal, here or in an early
    // return, the local handle closes as the function returns.
    File.Refusal = LinkOnTheWay(File.FinalPath);
    if (File.Refusal.empty() && AUse.Trust)
        File.Refusal = UntrustedReason(File.FinalPath);
    if (File.Refusal.empty())
        File.Handle = std::move(Handle);
    return File;
}

TCheckedFile OpenFoundFile(const std::wstring& APath, const TCheckedAccess& AUse)
{
    const std::optional<TFileIdentity> Found = TFoundFileIdentities::Recorded(APath);
    TCheckedFile File = OpenCheckedFile(APath, AUse, Found);
    // With no recorded identity the checks ran without a comparison, so a file that opened,
    // whether it passed or was refused, is refused for that; a path that failed to open keeps its
    // OpenError.
    if (!Found && (File || !File.Refusal.empty())) {
        // There, but nothing to compare it with.
        File.Handle.reset();
        File.Refusal = L"the search could not identify " + APath;
    }
    return File;
}

} // namespace kc::cleaner
