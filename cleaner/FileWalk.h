// The recursive search for one file name below one folder, on the Windows file system.
//
// Matches of a folder come before those of its sub-folders; the walk is depth-first in
// the file system's enumeration order. Hidden and system files are found, hidden and
// system folders are never entered. A folder that is already on the walk's current path
// (the same directory reached again through a link or junction) is not entered again,
// so a link loop cannot trap the walk. Nothing is cached: every call walks afresh.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kc::cleaner {

struct TFileWalkHooks {
    // Lets the user interface breathe: called at the start of every folder, after every
    // match and after every folder entry.
    std::function<void()> Pump;
    // Asked before every enumeration and for every entry; true ends the walk at once
    // (matches already listed stay).
    std::function<bool()> Stopped;
    // The folder being scanned, shown for every entry of its folder pass.
    std::function<void(const std::wstring&)> ShowFolder;
};

// Appends to AList the full path of every file called AName in AFolder or below it.
void SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
                    const TFileWalkHooks& AHooks);

} // namespace kc::cleaner
