// The folder of one removal: made before the removal changes anything, it holds the backup
// of what the removal deletes (keys.reg, files\) and its report (report.txt), and later the
// report of its undo (restore.txt).
//
//   %LOCALAPPDATA%\KeltoCleaner\Removals\<yyyy-mm-dd_hh-mm-ss>
//
// named after the local time the removal started; a second removal in the same second
// gets "-2" after the time, a third "-3", and so on. The undo takes such a folder and puts
// back what it holds.
#pragma once

#include <string>

#include "cleaner/RemovalReport.h"

namespace kc::cleaner {

struct TLocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// "2025-03-07_09-05-02" for the first folder of that second (AAttempt 1),
// "2025-03-07_09-05-02-2" for the second, and so on.
std::wstring RemovalFolderName(const TLocalTime& ATime, unsigned AAttempt = 1);

#ifdef _WIN32
// %LOCALAPPDATA%\KeltoCleaner\Removals of the running user (no trailing separator); empty
// when the system does not say where the user's local application data is.
std::wstring RemovalsRoot();

TLocalTime CurrentLocalTime();

struct TRemovalFolder {
    std::wstring Path;  // the new folder, full path without a trailing separator
    std::wstring Error; // empty when the folder was made
};

// Makes a new, empty folder for one removal below ARoot (made with its parents when
// missing), named after ATime; a name already taken gets the next number.
TRemovalFolder CreateRemovalFolder(const std::wstring& ARoot, const TLocalTime& ATime);

// Whether AFolder holds what a removal backed up: keys.reg or a files folder.
bool IsRemovalFolder(const std::wstring& AFolder);

// The undo of the removal whose folder is AFolder: copies its files back (never over newer
// ones, RestoreFiles), then writes the keys of its keys.reg back (ImportRegistryFile), and
// reports every item to AReport, whose counts then give the exit code and the message.
void RestoreRemoval(const std::wstring& AFolder, TRestoreReport& AReport);
#endif

} // namespace kc::cleaner
