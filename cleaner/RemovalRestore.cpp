/*
 * Puts a removal folder's contents back as its manifest records them. RestoreFromManifest checks
 * that the folder is not a link and passes UntrustedReason, then reads and parses the manifest.
 * Each recorded file goes through RestoreFile, which reads the copy once, checks its size and
 * SHA-256, and hands those same bytes to PutBack. Copies under the backup folder that the manifest
 * does not name are then reported, and RestoreKeys runs last. Every outcome, refusals included,
 * goes to the AEach callback. LatestRemovalFolder picks the folder to restore from by its name
 * alone.
 */
#include "cleaner/RemovalRestore.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <optional>
#include <cwctype>
#include <set>
#include <vector>

#include "base/Exceptions.h"
#include "base/Utf.h"
#include "cleaner/FileBackup.h"
#include "cleaner/FileTrust.h"
#include "cleaner/RegFile.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RemovalManifest.h"
#include "cleaner/Sha256.h"
#include "cleaner/UserClassHives.h"
#include "platform/win32/Handles.h"

using namespace kclog;
using namespace kclog::win32;

namespace kc::cleaner {

namespace {

using TEach = std::function<void(const TRestoreEntry&)>;

// Each character is upper-cased on its own, so copy names and profile identifiers can be compared
// without regard to case in the Recorded set and the Profiles list.
std::wstring Upper(std::wstring AText)
{
    for (wchar_t& C : AText)
        C = static_cast<wchar_t>(std::towupper(C));
    return AText;
}

// Reads a whole file (links on the way followed: the removal folder's own files); false
// with the Windows error when it cannot be read.
bool ReadWholeFile(const std::wstring& APath, std::string& ABytes, FILE_BASIC_INFO* ABasic, DWORD& AError)
{
    // Read sharing only keeps writers out while the bytes are read. The open has no
    // FILE_FLAG_OPEN_REPARSE_POINT, so a link is followed to its target.
    const UniqueFileHandle File(CreateFileW(LongPath(APath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!File) {
        AError = GetLastError();
        return false;
    }
    // The times and attributes come from the same handle as the bytes, so they describe the
    // content that was read.
    if (ABasic && !GetFileInformationByHandleEx(File.get(), FileBasicInfo, ABasic, sizeof *ABasic)) {
        AError = GetLastError();
        return false;
    }
    ABytes.clear();
    // The file is read in 32 KiB pieces until ReadFile reports 0 bytes at its end. On a read
    // error, ABytes may already hold part of the file.
    char Buffer[1 << 15];
    for (;;) {
        DWORD Read = 0;
        if (!ReadFile(File.get(), Buffer, sizeof Buffer, &Read, nullptr)) {
            AError = GetLastError();
            return false;
        }
        if (Read == 0)
            return true;
        ABytes.append(Buffer, Read);
    }
}

bool IsReparsePoint(DWORD AAttributes)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, reparse bit included, so the first test keeps a
    // missing path from counting as a link.
    return AAttributes != INVALID_FILE_ATTRIBUTES && (AAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes sure the folders leading to AFile exist and none is a link: each existing one is
// looked at as itself, each missing one is created. Empty, or why the file may not go there.
std::wstring PrepareFolders(const std::wstring& AFile)
{
    // The parts after the volume: "C:\" or "\\server\share\".
    std::size_t Start = 0;
    // Start is the index after the volume, which is never tested or created. "C:\x\f" gives 3. For
    // "\\srv\sh\a\f", Server is 5, Share is 8 and Start is 9. Any other shape is refused.
    if (AFile.size() >= 3 && AFile[1] == L':')
        Start = 3;
    else if (AFile.rfind(L"\\\\", 0) == 0) {
        const std::size_t Server = AFile.find(L'\\', 2);
        const std::size_t Share = Server == std::wstring::npos ? Server : AFile.find(L'\\', Server + 1);
        if (Share == std::wstring::npos)
            return SystemErrorText(ERROR_BAD_PATHNAME);
        Start = Share + 1;
    } else {
        return SystemErrorText(ERROR_BAD_PATHNAME);
    }
    // Each backslash at or after Start ends one folder prefix, checked from the shallowest to the
    // deepest. The text after the last backslash, the file name, is never treated as a folder.
    for (std::size_t Slash = AFile.find(L'\\', Start); Slash != std::wstring::npos;
         Slash = AFile.find(L'\\', Slash + 1)) {
        const std::wstring Folder = AFile.substr(0, Slash);
        DWORD Attributes = GetFileAttributesW(LongPath(Folder).c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES) {
            // ERROR_ALREADY_EXISTS is accepted for a folder that appeared meanwhile. The
            // attributes are read again, so the new or racing entry is still checked for being a
            // link and for being a folder.
            if (!CreateDirectoryW(LongPath(Folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return Folder + L": " + SystemErrorText(GetLastError());
            Attributes = GetFileAttributesW(LongPath(Folder).c_str());
        }
        if (IsReparsePoint(Attributes))
            return Folder + L" is a link (reparse point)";
        if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Folder + L": " + SystemErrorText(ERROR_DIRECTORY);
    }
    return {};
}

// Writes the checked bytes to AFile, never through a link: a new file is created as new; a
// file in place is opened as itself and must be a plain file no newer than the copy.
void PutBack(const TManifestFile& AEntry, const std::string& ABytes, FILE_BASIC_INFO ABasic, const TEach& AEach)
{
    const std::wstring& Original = AEntry.Original;
    if (std::wstring Problem = PrepareFolders(Original); !Problem.empty()) {
        AEach({TRestoreAction::Refused, Original, Problem});
        return;
    }
    const std::wstring Path = LongPath(Original);
    // CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT fails with ERROR_FILE_EXISTS when anything is
    // at the path, a dangling link included, so a new file is never created through a link.
    // Sharing 0 keeps others out while the bytes are written.
    UniqueFileHandle File(CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!File && GetLastError() == ERROR_FILE_EXISTS) {
        // A file is in place: looked at as itself.
        UniqueFileHandle Existing = OpenItself(Path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION Info{};
        if (!Existing || !GetFileInformationByHandle(Existing.get(), &Info)) {
            AEach({TRestoreAction::FileFailed, Original, SystemErrorText(GetLastError())});
            return;
        }
        if (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            AEach({TRestoreAction::Refused, Original, L"the file in place is a link (reparse point)"});
            return;
        }
        if (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            AEach({TRestoreAction::FileFailed, Original, SystemErrorText(ERROR_DIRECTORY)});
            return;
        }
        // The saved last-write time is rebuilt as a FILETIME from its two halves. A file in place
        // that is strictly newer is kept, and one that is equal or older is overwritten.
        FILETIME Saved{ABasic.LastWriteTime.LowPart, static_cast<DWORD>(ABasic.LastWriteTime.HighPart)};
        if (CompareFileTime(&Info.ftLastWriteTime, &Saved) > 0) {
            AEach({TRestoreAction::FileKeptNewer, Original, {}});
            return;
        }
        // The read-only attribute would make the GENERIC_WRITE reopen fail, so it is cleared first
        // through the handle. If clearing fails, the reopen reports the error.
        if (Info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            FILE_BASIC_INFO Clear{};
            Clear.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(Existing.get(), FileBasicInfo, &Clear, sizeof Clear);
        }
        // The attribute handle is closed first because the reopen asks for no sharing and would
        // otherwise collide with it.
        Existing.reset();
        // This reopens with FILE_FLAG_OPEN_REPARSE_POINT, so a link put in place between the two
        // opens is opened as itself and is caught by the check below.
        File.reset(CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (File && GetFileInformationByHandle(File.get(), &Info) &&
            (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            AEach({TRestoreAction::Refused, Original, L"the file in place is a link (reparse point)"});
            return;
        }
    }
    // This covers a CREATE_NEW failure other than an existing file, as well as a failed reopen.
    if (!File) {
        AEach({TRestoreAction::FileFailed, Original, SystemErrorText(GetLastError())});
        return;
    }
    DWORD Written = 0;
    // Only these attributes are put back. When none of them was saved, FILE_ATTRIBUTE_NORMAL is
    // used, because 0 in FileAttributes tells SetFileInformationByHandle to leave the attributes
    // unchanged. A ChangeTime of 0 likewise leaves that time alone.
    constexpr DWORD Settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    ABasic.FileAttributes =
        (ABasic.FileAttributes & Settable) ? (ABasic.FileAttributes & Settable) : FILE_ATTRIBUTE_NORMAL;
    ABasic.ChangeTime.QuadPart = 0;
    // SetEndOfFile cuts off the tail of a longer file that was overwritten. The times are set
    // last, after the flush, so the write does not move the last-write time afterwards.
    if (!WriteFile(File.get(), ABytes.data(), static_cast<DWORD>(ABytes.size()), &Written, nullptr) ||
        Written != ABytes.size() || !SetEndOfFile(File.get()) || !FlushFileBuffers(File.get()) ||
        !SetFileInformationByHandle(File.get(), FileBasicInfo, &ABasic, sizeof ABasic)) {
        const DWORD Error = GetLastError();
        // A short write can leave GetLastError at 0, so ERROR_WRITE_FAULT stands in for the
        // missing text.
        AEach({TRestoreAction::FileFailed, Original, SystemErrorText(Error ? Error : ERROR_WRITE_FAULT)});
        return;
    }
    AEach({TRestoreAction::FileRestored, Original, {}});
}

void RestoreFile(const std::wstring& AFolder, const TManifestFile& AEntry, const TEach& AEach)
{
    // The copy's and the destination's paths must be what a backup makes and a full path.
    if (BackupRelativePath(AEntry.Original).empty()) {
        AEach({TRestoreAction::Refused, AEntry.Original, L"not a full path of a file"});
        return;
    }
    std::string Bytes;
    FILE_BASIC_INFO Basic{};
    DWORD Error = 0;
    // The copy's path is the manifest's Copy below AFolder, and its basic information travels with
    // the bytes into PutBack.
    if (!ReadWholeFile(AFolder + L"\\" + AEntry.Copy, Bytes, &Basic, Error)) {
        AEach({TRestoreAction::Refused, AEntry.Original,
            L"the copy " + AEntry.Copy + L" cannot be read: " + SystemErrorText(Error)});
        return;
    }
    // The bytes compared here are the ones PutBack writes, so a copy changed after the check
    // cannot be written back.
    if (Bytes.size() != AEntry.Size || Sha256Hex(Bytes) != AEntry.Sha256) {
        AEach({TRestoreAction::Refused, AEntry.Original,
            L"the copy " + AEntry.Copy + L" is not the one the manifest records"});
        return;
    }
    PutBack(AEntry, Bytes, Basic, AEach);
}

// Every file below AFolder\ARelative, by its path relative to AFolder.
void ListCopies(const std::wstring& AFolder, const std::wstring& ARelative, std::vector<std::wstring>& ACopies)
{
    WIN32_FIND_DATAW Entry;
    // When the folder is missing or cannot be listed, nothing is added.
    UniqueFindHandle Find(FindFirstFileW(LongPath(AFolder + L"\\" + ARelative + L"\\*").c_str(), &Entry));
    if (!Find)
        return;
    std::vector<std::pair<std::wstring, bool>> Entries;
    do {
        const std::wstring Name = Entry.cFileName;
        // A folder that is a reparse point is listed as an item, not descended into.
        if (Name != L"." && Name != L"..")
            Entries.emplace_back(Name,
                (Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(Entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    } while (FindNextFileW(Find.get(), &Entry));
    // The find handle is closed before recursing, so open handles do not pile up with the depth.
    Find.reset();
    for (const auto& [Name, IsFolder] : Entries) {
        if (IsFolder)
            ListCopies(AFolder, ARelative + L"\\" + Name, ACopies);
        else
            ACopies.push_back(ARelative + L"\\" + Name);
    }
}

void RestoreKeys(
    const std::wstring& AFolder, const TManifest& AManifest, const TRemovalPlan& ASuite, const TEach& AEach)
{
    const std::wstring File = AFolder + L"\\" + std::wstring(RegistryBackupFileName);
    // Presence matters only when the manifest has no keys line: a keys.reg that nothing vouches
    // for gets a refusal line.
    const bool Present = GetFileAttributesW(File.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!AManifest.Keys) {
        if (Present)
            AEach({TRestoreAction::Refused, File, L"the manifest records no keys: ignored"});
        return;
    }
    std::string Bytes;
    DWORD Error = 0;
    if (!ReadWholeFile(File, Bytes, nullptr, Error)) {
        AEach({TRestoreAction::Refused, File, L"cannot be read: " + SystemErrorText(Error)});
        return;
    }
    // Only the first Keys->Size bytes are hashed. For example, with a recorded size of 1000 and a
    // file of 1040 bytes, the first 1000 are checked and a line reports 40 ignored bytes. A file
    // shorter than the recorded size is refused.
    if (Bytes.size() < AManifest.Keys->Size ||
        Sha256Hex(std::string_view(Bytes).substr(0, AManifest.Keys->Size)) != AManifest.Keys->Sha256) {
        AEach({TRestoreAction::Refused, File, L"not the file the manifest records: no key is restored"});
        return;
    }
    if (Bytes.size() > AManifest.Keys->Size)
        AEach({TRestoreAction::Refused, File,
            std::to_wstring(Bytes.size() - AManifest.Keys->Size) +
                L" bytes after those the manifest records are ignored"});
    std::vector<TRegKey> Keys;
    try {
        // Only the vouched bytes are parsed. When the parse fails, the outcome is BackupUnreadable
        // and no key is restored.
        Keys = ParseRegFile(std::string_view(Bytes).substr(0, AManifest.Keys->Size));
    } catch (const ERegFileError& E) {
        AEach({TRestoreAction::BackupUnreadable, File, Utf8ToWide(E.Message())});
        return;
    }
    // A profile's classes keys go back into its classes hive: the hive of a profile nobody
    // is logged on to is loaded again (by its identifier, through ProfileList) while they
    // are written, and unloaded after.
    std::vector<std::wstring> Profiles;
    // Identifiers are collected upper-cased and without duplicates, and only for keys inside the
    // suite, so no hive is loaded for a key that would be refused.
    for (const TRegKey& Key : Keys) {
        const std::wstring Sid = ClassesHiveSidOf(Key.Path);
        if (!Sid.empty() && IsSuiteKeyPath(Key.Path, ASuite) &&
            std::find(Profiles.begin(), Profiles.end(), Upper(Sid)) == Profiles.end())
            Profiles.push_back(Upper(Sid));
    }
    // Hives lives until the function returns, so the hives stay loaded for every import below.
    std::optional<TUserClassHives> Hives;
    if (!Profiles.empty())
        Hives.emplace(TUserClassHives::TMode::LoadProfiles, Profiles);
    // Each key is imported on its own in keys.reg order, so one refused or failed key does not
    // stop the rest.
    for (const TRegKey& Key : Keys) {
        if (!IsSuiteKeyPath(Key.Path, ASuite))
            AEach({TRestoreAction::Refused, Key.Path, L"not a key the removal deletes"});
        else
            ImportRegistryKeys({Key}, AEach);
    }
}

} // namespace

bool HasManifest(const std::wstring& AFolder)
{
    const DWORD Attributes = GetFileAttributesW((AFolder + L"\\" + std::wstring(ManifestFileName)).c_str());
    // A folder that carries the manifest's name does not count.
    return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RestoreFromManifest(const std::wstring& AFolder, const TRemovalPlan& ASuite, const TEach& AEach)
{
    if (IsReparsePoint(GetFileAttributesW(AFolder.c_str()))) {
        AEach({TRestoreAction::Refused, AFolder, L"the removal folder is a link (reparse point): nothing is restored"});
        return;
    }
    // The manifest, its folder and every folder above: someone who could write to one of
    // them, or move one aside, could have put there what the undo would write back.
    const std::wstring ManifestPath = AFolder + L"\\" + std::wstring(ManifestFileName);
    // The trust checks run on the manifest when it is there, and otherwise on the folder itself. A
    // missing manifest therefore still gets the folder's checks and then fails the read below as
    // BackupUnreadable.
    if (std::wstring Problem = UntrustedReason(HasManifest(AFolder) ? ManifestPath : AFolder); !Problem.empty()) {
        AEach({TRestoreAction::Refused, AFolder, Problem + L": nothing is restored"});
        return;
    }
    std::string Bytes;
    DWORD Error = 0;
    if (!ReadWholeFile(ManifestPath, Bytes, nullptr, Error)) {
        AEach({TRestoreAction::BackupUnreadable, ManifestPath, SystemErrorText(Error)});
        return;
    }
    const TManifest Manifest = ParseManifest(Bytes);
    if (!Manifest.Valid) {
        AEach({TRestoreAction::Refused, ManifestPath, L"not a removal manifest: nothing is restored"});
        return;
    }
    // Each bad line gets its own refusal, and the remaining lines are still used.
    for (const std::wstring& Line : Manifest.BadLines)
        AEach({TRestoreAction::Refused, ManifestPath, L"line ignored: " + Line});

    // Copy names are stored upper-cased, so a case difference between the manifest and the
    // directory listing does not refuse a recorded copy.
    std::set<std::wstring> Recorded;
    for (const TManifestFile& File : Manifest.Files) {
        Recorded.insert(Upper(File.Copy));
        RestoreFile(AFolder, File, AEach);
    }
    std::vector<std::wstring> Copies;
    // The listing runs after every file has been restored and only reports. Nothing it finds is
    // put back.
    ListCopies(AFolder, std::wstring(BackupFilesFolder), Copies);
    for (const std::wstring& Copy : Copies)
        if (!Recorded.count(Upper(Copy)))
            AEach({TRestoreAction::Refused, AFolder + L"\\" + Copy, L"not in the manifest: ignored"});

    // Keys are restored only after the files.
    RestoreKeys(AFolder, Manifest, ASuite, AEach);
}

std::wstring LatestRemovalFolder(const std::wstring& ARoot)
{
    WIN32_FIND_DATAW Entry;
    UniqueFindHandle Find(FindFirstFileW((ARoot + L"\\*").c_str(), &Entry));
    if (!Find)
        return {};
    // "2025-03-07_09-05-02", then "-2", "-3" ... after it: by the stamp, then the number.
    std::wstring Best;
    std::pair<std::wstring, unsigned long> BestKey;
    do {
        const std::wstring Name = Entry.cFileName;
        // Entries that are not folders, and names shorter than the 19-character stamp, are
        // skipped.
        if (!(Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || Name.size() < 19)
            continue;
        const std::wstring Stamp = Name.substr(0, 19);
        bool Shape = true;
        for (std::size_t I = 0; I < Stamp.size(); ++I) {
            const bool Digit = Stamp[I] >= L'0' && Stamp[I] <= L'9';
            // The stamp's shape is fixed: '-' at positions 4, 7, 13 and 16, '_' at 10, and a digit
            // everywhere else.
            const wchar_t Separator = I == 4 || I == 7 ? L'-' : I == 10 ? L'_' : I == 13 || I == 16 ? L'-' : 0;
            Shape = Shape && (Separator ? Stamp[I] == Separator : Digit);
        }
        // A bare stamp counts as number 1, so a "-2" folder with the same stamp sorts after it.
        unsigned long Number = 1;
        if (Shape && Name.size() > 19) {
            // The suffix must be 1 to 6 digits, so stoul cannot overflow. A stamp followed by
            // "-12" gives the key (stamp, 12).
            Shape = Name[19] == L'-' && Name.size() > 20 && Name.size() < 27 &&
                std::all_of(Name.begin() + 20, Name.end(), [](wchar_t C) { return C >= L'0' && C <= L'9'; });
            if (Shape)
                Number = std::stoul(Name.substr(20));
        }
        if (!Shape)
            continue;
        const std::pair<std::wstring, unsigned long> Key{Stamp, Number};
        // The pair compares the stamp as text first, which orders by time because every field has
        // a fixed width, and then the number. On an equal key, the entry found first is kept.
        if (Best.empty() || Key > BestKey) {
            Best = ARoot + L"\\" + Name;
            BestKey = Key;
        }
    } while (FindNextFileW(Find.get(), &Entry));
    return Best;
}

} // namespace kc::cleaner

#endif
