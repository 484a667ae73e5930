// The runs of the program that open no wizard: the unattended removal (/S) and the undo of
// an earlier removal (/RESTORE). What they show, if anything, is the caller's: these
// return the exit code and the message.
#pragma once

#ifdef _WIN32

#include <string>

#include "cleaner/CommandLine.h"

namespace kc::cleaner {

// Whether the process runs with the rights of the Administrators group (an elevated token).
bool RunsAsAdministrator();

// What the command line asks of this machine, checked before an unattended run does
// anything: a /FOLDER that is no existing folder makes the command line bad (Error says
// which path), as a mistake in its text does, so that it ends the same way.
void CheckCommandLineOnThisMachine(TCommandLine& ACommandLine);

// /S: without administrator rights nothing is done (ExitNotAdministrator). Otherwise the
// search of the command line runs without a window (the fast search, the advanced search
// of /COMPONENTS, the search in /FOLDER), then the removal of what it found with the
// backup and the report, as Finish does (the two component boxes as /COMPONENTS ticks
// them, unticked otherwise); /REPORT gets a copy of the report. Returns the exit code.
int RunUnattendedRemoval(const TCommandLine& ACommandLine);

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
