// The runs of the program that open no wizard: the unattended removal (/S), the search
// alone (/DETECT) and the undo of an earlier removal (/RESTORE). What they show, if
// anything, is the caller's: these return the exit code and the message. Nothing they
// meet escapes them: an error ends the run with exit code 1 and goes into its report.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>
#include <vector>

#include "cleaner/CommandLine.h"
#include "cleaner/JsonReport.h"
#include "cleaner/RemovalPlan.h"
#include "platform/win32/Handles.h"

namespace kc::cleaner {

// The machine's one run at a time: the wizard, /S and /RESTORE hold this mutex (in the
// global namespace, so that runs in other sessions, SYSTEM's among them, see it) from
// before their search or undo to their end. /DETECT changes nothing and does not take it.
inline constexpr std::wstring_view RunLockName = L"Global\\KeltoCleaner.Run";

class TRunLock {
public:
    // Takes the lock without waiting. A mutex this process may not open (another user's
    // run made it) counts as held by that run.
    TRunLock();
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    bool Held() const { return FHeld; }

private:
    kclog::win32::UniqueKernelHandle FMutex;
    bool FHeld = false;
};

// Whether the process runs with the rights of the Administrators group (an elevated token).
bool RunsAsAdministrator();

// What the command line asks of this machine, checked before an unattended run does
// anything: a /FOLDER that is no existing folder makes the command line bad (Error says
// which path), as a mistake in its text does, so that it ends the same way. So does a
// /REPORT whose folder, or whose file, is a link (a reparse point): the report would go
// wherever the link leads, so that path is dropped and nothing is written to it.
void CheckCommandLineOnThisMachine(TCommandLine& ACommandLine);

// /S: without administrator rights nothing is done (ExitNotAdministrator). Otherwise the
// search of the command line runs without a window (the fast search, the advanced search
// of /COMPONENTS, the search in /FOLDER), then the removal of what it found with the
// backup and the report, as Finish does (the two component boxes as /COMPONENTS ticks
// them, unticked otherwise); /REPORT gets a copy of the report (report.json's when its
// name ends with .json). While another run holds the lock nothing is done
// (ExitAnotherRun). The same search runs again after the removal: what it finds ends the
// report and makes the exit code ExitSomethingLeft. Returns the exit code.
int RunUnattendedRemoval(const TCommandLine& ACommandLine);

// What a removal's plan for the search after it (AAgain) finds still there on this machine
// (LeftAfterRemoval.h): its files, its uninstallers and the keys that exist, the files of
// AScheduled (left to the next restart) aside. The wizard and /S end their removal with it.
std::vector<TJsonAction> LeftOnThisMachine(const TRemovalPlan& AAgain, const std::vector<std::wstring>& AScheduled);

// /DETECT: the search of /S, and of the keys the removal would delete, without changing
// anything; one line on standard output (when the caller gave the process one) says what
// is left, by kind and count, and /REPORT gets it too (or the JSON record). ExitNothingLeft
// when nothing of the suite is there, ExitSomethingLeft otherwise or on an error.
int RunDetect(const TCommandLine& ACommandLine);

// The line /DETECT writes: nothing left, or the counts. Translated.
std::wstring DetectLine(int AFiles, int AKeys, int AUninstallers);

// The usage, or why the command line is bad (AText), for /REPORT: as the text, or as a
// JSON record with AExitCode and AText as its error when the name ends with .json.
void ReportCommandLineMessage(const TCommandLine& ACommandLine, const std::wstring& AText, int AExitCode);

struct TRestoreRun {
    int ExitCode = ExitSomethingLeft;
    std::wstring Message; // what to show when the run is not silent (translated)
};

// /RESTORE: puts back what the removal in the command line's folder backed up, with
// restore.txt beside its report; /REPORT gets a copy of restore.txt (or of the message,
// when the folder holds no removal).
TRestoreRun RunRestore(const TCommandLine& ACommandLine);

} // namespace kc::cleaner

#endif
