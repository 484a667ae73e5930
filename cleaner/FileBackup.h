// The backup of the files a removal deletes, and their way back.
//
// Before a found file is deleted it is copied into the removal's folder under "files\", by
// its drive and its path on that drive: "C:\windows\system32\x.ocx" goes to
// "files\C\windows\system32\x.ocx", a file on a share "\\server\share\x" to
// "files\UNC\server\share\x". The copy keeps the file's contents, times and attributes.
// The removal's manifest (RemovalManifest.h) records each copy with its original path; the
// undo (RemovalRestore.h) puts back what it records.
//
// The mapping between a path and its place is portable; copying is Windows only. The
// 32-bit program's view of the system folders (file-system redirection under WoW64)
// applies alike to the removal, the backup and the undo, so a file goes back where the
// removal found it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cleaner/RemovalReport.h"

namespace kc::cleaner {

// The folder of the removal's folder that holds the copies.
inline constexpr std::wstring_view BackupFilesFolder = L"files";

// Where the copy of AFile goes, relative to the removal's folder: "files\C\..." or
// "files\UNC\server\share\...". Forward slashes count as backslashes, doubled separators as
// one, and a "\\?\" prefix is dropped. Empty for a path that is not a full path of a file
// on a drive or a share, or that has a "." or ".." part.
std::wstring BackupRelativePath(std::wstring_view AFile);

// The path a copy goes back to, from its path below "files\" ("C\windows\x.ocx" gives
// "C:\windows\x.ocx", "UNC\server\share\x" gives "\\server\share\x"). Empty when the first
// part is neither a drive letter nor UNC, or a part is "." or "..".
std::wstring OriginalPathOf(std::wstring_view ARelative);

#ifdef _WIN32
// The system's text for a Windows error code, with the code: "Access is denied. (5)".
std::wstring SystemErrorText(std::uint32_t ACode);

// Creates AFolder and every missing folder above it: 0, or the Windows error code.
std::uint32_t CreateFolderPath(const std::wstring& AFolder);

// A full path as the file functions take it beyond MAX_PATH characters ("\\?\" or
// "\\?\UNC\" put in front of a long path; a short or prefixed path as it is).
std::wstring LongPath(const std::wstring& APath);

struct TFileBackupOutcome {
    bool Saved = false;
    std::wstring Copy;     // the copy's full path
    std::wstring Relative; // the copy's path relative to the removal folder ("files\...")
    std::uint64_t Size = 0;
    std::wstring Sha256; // of the copy's bytes, as written
    std::wstring Error;  // not saved: why
};

// Copies AFile into ARemovalFolder (an existing folder, full path) before it is deleted:
// its bytes, times and attributes, flushed to the disk before this returns. The copy never
// replaces another: when its place (BackupRelativePath) is taken, by an earlier copy of the
// same file or of another file whose path maps to the same place, it gets " (2)", " (3)"
// and so on after its name. When the outcome is not Saved, the caller must not delete the
// file.
TFileBackupOutcome BackUpFile(const std::wstring& ARemovalFolder, const std::wstring& AFile);

// The same from AOpenedFile (a file handle with read access to AFile, read from its start):
// the copy holds what was read through that handle, whatever the path leads to by then.
TFileBackupOutcome BackUpOpenedFile(const std::wstring& ARemovalFolder, const std::wstring& AFile, void* AOpenedFile);

#endif

} // namespace kc::cleaner
