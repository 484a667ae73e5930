// Which found files the cleaner may execute. The cleaner runs elevated, and the search
// walks folders (below the system and program-files folders) that ordinary users may be
// able to write: a file planted there under a suite name must never be loaded or started
// with the administrator's rights. A file qualifies only when nobody but the trusted
// accounts can change it or what leads to it, and when it is still the very file the
// search found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cleaner/Refusal.h"

namespace kc::cleaner {

// A file exists at the path, links followed: a link whose target is gone is no file, a
// folder is no file.
bool FileExistsFollowingLinks(const std::wstring& APath);

// The length of the path's root ("C:\", "\\server\share\"); 0 when it has none.
std::size_t RootLength(const std::wstring& APath);

// Which file a path leads to (links followed): the volume's serial number and the file's
// index on that volume. Empty when the path cannot be opened.
struct TFileIdentity {
    std::uint32_t VolumeSerial = 0;
    std::uint64_t FileIndex = 0;
    bool operator==(const TFileIdentity&) const = default;
};
std::optional<TFileIdentity> ReadFileIdentity(const std::wstring& APath);

// Why the file at APath must not be executed by this process; empty when it may.
//
// Trusted are SYSTEM, the Administrators group, TrustedInstaller and the user running the
// program. The file qualifies when it and its folder are owned by a trusted account and
// grant nobody else the right to write (for the folder: add files), append (add folders),
// delete, delete entries, change permissions or take ownership, and when every folder
// further up is owned by a trusted account and grants nobody else the right to delete,
// delete entries, add files or folders, change permissions or take ownership (the rights
// with which someone could move a folder on the path aside and put another in its place).
// The drive's root may let others add new entries: Windows itself lets every user create
// folders there. A file on a network share or drive never qualifies.
//
// FileTrustRefusal says what it found with its kind (NetworkVolume, Owner,
// OthersMayChange, Unverifiable); UntrustedReason is its detail alone.
TRefusal FileTrustRefusal(const std::wstring& APath);
std::wstring UntrustedReason(const std::wstring& APath);

// Why the folder's owner or access list lets someone other than the trusted accounts above
// write to it (add or delete entries, write, change permissions or take ownership); empty
// when nobody else may. The undo reads a removal folder's permissions with it.
std::wstring FolderWriteProblem(const std::wstring& AFolder);

// What the search saw of each file it listed, so that the removal can tell whether a
// path still leads to the same file. One record per path; a later search replaces it.
class TFoundFileIdentities {
public:
    // Records what APath leads to now (nothing when it cannot be opened).
    static void Remember(const std::wstring& APath);
    // Why the file at APath is not the one the search found; empty when it is.
    static std::wstring ChangedReason(const std::wstring& APath);
    // What the search recorded for APath; nothing when it could not identify it.
    static std::optional<TFileIdentity> Recorded(const std::wstring& APath);
    static void Clear();
};

// Why the removal must not execute the found file at APath: it is no longer the file the
// search found (Changed, TFoundFileIdentities), or it fails FileTrustRefusal; kind None
// when it may be executed. The one decision of both the removal, just before it executes
// the file (TWin32RemovalSystem::RefusalReason), and the results page, which shows it
// beside the file once the search has found it. Safe to call from any thread.
TRefusal FoundFileRefusal(const std::wstring& APath);

} // namespace kc::cleaner
