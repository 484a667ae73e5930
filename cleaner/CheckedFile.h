// A found file opened once, checked through that handle, and acted on through it.
//
// A guard that checks a path and an action that opens the path again leave a window in
// which a local user can swap a folder on the way for a junction, or the file for
// another. So every file the removal executes, loads, copies or deletes is opened once,
// as itself (FILE_FLAG_OPEN_REPARSE_POINT), and what the guards check is what that handle
// holds: not a reparse point, the identity (volume serial number and file index) the
// search recorded, and, for a file to execute, the trust of the path the handle really
// leads to (GetFinalPathNameByHandleW), none of whose parts may be a reparse point. The
// action then uses the handle, or keeps it open with no write or delete sharing while it
// works on the checked path. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "cleaner/FileTrust.h"
#include "platform/win32/Handles.h"

namespace kc::cleaner {

// What OpenCheckedFile opens the file for.
struct TCheckedAccess {
    DWORD Access = GENERIC_READ; // FILE_READ_ATTRIBUTES and SYNCHRONIZE are always added
    DWORD Share = FILE_SHARE_READ;
    // Whether the final path must pass UntrustedReason (a file to execute), or only the
    // identity and the reparse points are checked (a file to copy or delete).
    bool Trust = false;
};

struct TCheckedFile {
    // Open when the file passed every check; empty otherwise.
    kclog::win32::UniqueFileHandle Handle;
    // The path the handle leads to, without the "\\?\" prefix ("C:\...", "\\server\share\...").
    std::wstring FinalPath;
    TFileIdentity Identity;
    // The handle could not be had: the Windows error of CreateFileW (Refusal is empty).
    DWORD OpenError = 0;
    // The file was opened but must not be acted on: why.
    std::wstring Refusal;
    explicit operator bool() const { return static_cast<bool>(Handle); }
};

// Opens APath once with AUse and checks the handle: a reparse point or a folder is refused;
// when AExpected is given, a file of another identity is refused ("... is no longer the
// file the search found"); the final path must have no reparse point on any of its parts,
// and with AUse.Trust it must pass UntrustedReason. A path that cannot be opened gives
// OpenError and no refusal.
TCheckedFile OpenCheckedFile(
    const std::wstring& APath, const TCheckedAccess& AUse, const std::optional<TFileIdentity>& AExpected);

// The same against the identity the search recorded for APath (TFoundFileIdentities): a
// file at a path the search did not identify is refused.
TCheckedFile OpenFoundFile(const std::wstring& APath, const TCheckedAccess& AUse);

// The path a handle leads to (GetFinalPathNameByHandleW, links resolved), without the
// "\\?\" prefix; empty when it cannot be read.
std::wstring FinalPathOf(HANDLE AFile);

// Deletes the file through its handle (opened with DELETE access): it goes when the last
// handle to it is closed. 0, or the Windows error code.
DWORD DeleteThroughHandle(HANDLE AFile);

} // namespace kc::cleaner
