// The backup of the registry keys a removal deletes (keys.reg in the removal's folder), and
// their way back (Windows program).
//
// A key is read as the removal would delete it: under its root, in its registry view, opened
// as itself (a registry link is never followed, RegistryKeyRemoval.h). It is written with
// its values and its whole sub-tree under the path where the key really lives, as the
// system names it: on a 64-bit system a key of the 32-bit view is written under its
// WOW6432Node path ("HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\...",
// "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\WOW6432Node\CLSID\{...}"), a key both views share
// under its one path, a key of the classes root under the machine's classes or the user's
// where it was found, and a key of the user's own hives (HKEY_CURRENT_USER and its classes)
// under HKEY_USERS and the user's identifier ("HKEY_USERS\S-1-5-18\Software\..."), so that
// an undo run by another administrator still writes it back to the hive it came from.
// Imported into the 64-bit view (what the registry editor of a 64-bit system does, and what
// ImportRegistryKeys does), each key goes back to the view it came from.
//
// A link met in the sub-tree is left out of the file: the removal deletes only the link,
// never what it points to, and the file's format cannot make a link again.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cleaner/RegFile.h"
#include "cleaner/RegistryKeyRemoval.h"
#include "cleaner/RemovalReport.h"
#include "cleaner/Sha256.h"

namespace kc::cleaner {

// The removal's registry backup file.
inline constexpr std::wstring_view RegistryBackupFileName = L"keys.reg";

enum class TKeyExport {
    Exported, // the key and its sub-tree were read
    Absent,   // there is no such key: nothing to back up, nothing to delete
    Failed,   // the key is there but could not be read (Error says why)
};

struct TKeyExportResult {
    TKeyExport Result = TKeyExport::Absent;
    std::vector<TRegKey> Keys; // the key first, then its sub-keys depth-first, in the registry's order
    std::wstring Error;
};

// Reads AKey under ARoot in view AView (the views of RegistryKeyRemoval.h) with everything
// below it.
TKeyExportResult ExportRegistryKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView);

// keys.reg of one removal: every key is added before the removal deletes it, and is on disk
// when Add returns. The file is created with the first key that exists.
class TRegistryBackup {
public:
    explicit TRegistryBackup(std::wstring AFile);

    // Backs up AKey (see ExportRegistryKey). A key already in the file (the same key named
    // again, through another view or root that leads to it) is not written twice and gives
    // Exported. When the result is Failed the caller must not delete the key.
    TKeyExportResult Add(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView);

    const std::wstring& File() const { return FFile; }
    // How many bytes the file holds so far, and their SHA-256 (lower-case hexadecimal).
    std::uint64_t Size() const { return FSize; }
    std::wstring Digest() const;

private:
    std::wstring FFile;
    bool FStarted = false;
    std::uint64_t FSize = 0;
    TSha256 FHash;
    std::set<std::wstring> FSaved; // real paths written, upper-cased
};

// Writes the keys of a registry file back: each key is created under its root (in the
// 64-bit view on a 64-bit system, so WOW6432Node paths reach the 32-bit view) and gets its
// values with their types and data exactly. The path is walked key by key, each existing
// key opened as itself: a registry link on the way is never followed, and the key is
// refused (TRestoreAction::Refused). Each key's outcome goes to AEach, with the key's path
// as the item.
void ImportRegistryKeys(const std::vector<TRegKey>& AKeys, const std::function<void(const TRestoreEntry&)>& AEach);

// Reads and imports a registry file; an unreadable file gives one BackupUnreadable entry.
void ImportRegistryFile(const std::wstring& AFile, const std::function<void(const TRestoreEntry&)>& AEach);

} // namespace kc::cleaner

#endif
