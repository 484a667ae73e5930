// The undo of a removal as its manifest (RemovalManifest.h) records it, trusting nothing
// else in the removal folder (Windows program).
//
// Refused, each with its own line in restore.txt, and nothing of it put back:
//  - a removal folder that is a link, or whose manifest, the folder itself or a folder above
//    it lets anyone but the trusted accounts change, replace or move aside (the checks of
//    UntrustedReason, FileTrust.h): nothing at all is restored;
//  - a file whose copy is missing, or whose size or SHA-256 differs from the manifest's;
//  - a file under files\ that the manifest does not name (ignored);
//  - keys.reg when its first bytes do not have the manifest's size and SHA-256 (bytes
//    beyond those the manifest covers are ignored, and said so), or when no keys line
//    covers it;
//  - a key of keys.reg that lies outside the keys the removal deletes (IsSuiteKeyPath);
//  - a destination reached through a link: a folder on a file's way that is a reparse
//    point, a file in place that is one, a registry link on a key's way.
// A key of a profile's classes hive (HKEY_USERS\<SID>_Classes\...) goes back into that hive,
// loaded for the time of the undo when nobody is logged on to the profile (UserClassHives.h).
// A file goes back with the bytes that were checked (read once, hashed, then written),
// never over a newer file in place (FileKeptNewer), with its saved times and attributes.
#pragma once

#ifdef _WIN32

#include <functional>
#include <string>

#include "cleaner/RemovalPlan.h"
#include "cleaner/RemovalReport.h"

namespace kc::cleaner {

// Whether AFolder holds a manifest (a removal folder made by this version or a later one).
bool HasManifest(const std::wstring& AFolder);

// Puts back what AFolder's manifest records; every item's outcome goes to AEach. ASuite is
// a plan whose keys are every key a removal may delete.
void RestoreFromManifest(
    const std::wstring& AFolder, const TRemovalPlan& ASuite, const std::function<void(const TRestoreEntry&)>& AEach);

// The newest removal folder below ARoot: the greatest name of the form RemovalFolderName
// gives (the stamp sorts by time; "-2" after one comes after it). Empty when there is none.
std::wstring LatestRemovalFolder(const std::wstring& ARoot);

} // namespace kc::cleaner

#endif
