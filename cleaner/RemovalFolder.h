// The folder of one removal: made before the removal changes anything, it holds the backup
// of what the removal deletes (keys.reg, files\), the record of that backup (manifest.txt,
// RemovalManifest.h) and its report (report.txt), and later the report of its undo
// (restore.txt).
//
//   %ProgramData%\KeltoCleaner\Removals\<yyyy-mm-dd_hh-mm-ss>
//
// named after the local time the removal started; a second removal in the same second
// gets "-2" after the time, a third "-3", and so on. One place for the machine, whoever
// runs the removal (an administrator, SYSTEM): every administrator finds every removal.
// The folders are made with an access list of their own, not inherited: SYSTEM and the
// Administrators group have full control, nobody else any access. The undo takes such a
// folder and puts back what its manifest records (RemovalRestore.h).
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
// %ProgramData%\KeltoCleaner\Removals (no trailing separator); empty when the system does
// not say where the machine's application data is.
std::wstring RemovalsRoot();

TLocalTime CurrentLocalTime();

struct TRemovalFolder {
    std::wstring Path;  // the new folder, full path without a trailing separator
    std::wstring Error; // empty when the folder was made
};

// Makes a new, empty folder for one removal below ARoot, named after ATime; a name already
// taken gets the next number. ARoot and the folder above it (KeltoCleaner\Removals) are
// the program's own: made with the protected access list when missing (the folders above
// them with CreateFolderPath). One of them that is already there is used only when it is a
// folder, no link, and its owner and access list let nobody but the trusted accounts of
// FileTrust.h write to it; otherwise the removal is refused with the reason (nothing is
// changed on such a folder: someone who could write to it could also have planted what
// is in it, so an administrator looks at it and removes or repairs it).
TRemovalFolder CreateRemovalFolder(const std::wstring& ARoot, const TLocalTime& ATime);

// Whether AFolder holds what a removal backed up: keys.reg, a files folder or manifest.txt.
bool IsRemovalFolder(const std::wstring& AFolder);

// The undo of the removal whose folder is AFolder, as its manifest records it
// (RestoreFromManifest, with every key this program's removal may delete as the suite's
// keys); every item, and every refusal, goes to AReport, whose counts then give the exit
// code and the message.
void RestoreRemoval(const std::wstring& AFolder, TRestoreReport& AReport);
#endif

} // namespace kc::cleaner
