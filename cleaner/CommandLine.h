// The program's command line: what an administrator, a start-up script or a deployment tool
// asks of KeltoCleaner.exe, and the exit codes it gets back.
//
//   KeltoCleaner.exe                                   the wizard
//   KeltoCleaner.exe /S [/COMPONENTS=<list>] [/FOLDER=<path>] [/REPORT=<file>]
//                                                      the removal without any window
//   KeltoCleaner.exe /DETECT [/COMPONENTS=<list>] [/FOLDER=<path>] [/REPORT=<file>]
//                                                      the search of /S alone: one line on
//                                                      standard output, nothing changed
//   KeltoCleaner.exe /RESTORE=<removal folder> [/S] [/REPORT=<file>]
//                                                      the undo of an earlier removal
//   KeltoCleaner.exe /RESTORE=latest [/S] [/REPORT=<file>]
//                                                      the undo of the machine's newest
//   KeltoCleaner.exe /?                                the usage
//
// Switches are written the Windows way: a slash, the name in any case, "=" and the value
// for those that take one. A value may be quoted, in whole or in part ("/FOLDER=C:\Program
// Files\Kelto" needs quotes around the path or around the whole switch), and a backslash
// is always a backslash: the text is split here, not by the C runtime, whose rules would
// turn the end of /FOLDER="C:\" into a quote. Anything not understood makes the command
// line bad, never ignored. The unregistration helper's own switch is handled before this
// (ControlUnregistration.h) and never reaches it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/SearchPlan.h"

namespace kc::cleaner {

// Exit codes of the program.
inline constexpr int ExitNothingLeft = 0;      // nothing of the suite is left: removed, or nothing found
inline constexpr int ExitSomethingLeft = 1;    // something failed or was refused (the report says what)
inline constexpr int ExitBadCommandLine = 2;   // the command line was not understood; nothing was done
inline constexpr int ExitNotAdministrator = 3; // started without administrator rights; nothing was done
// Another run of the program (wizard, /S or /RESTORE) is at work on this machine; nothing
// was done. The value is Windows Installer's ERROR_INSTALL_ALREADY_RUNNING, which
// deployment tools already know to retry later.
inline constexpr int ExitAnotherRun = 1618;
// The removal is complete but for files held open by other processes, which the machine
// deletes at its next restart. The value is Windows Installer's ERROR_SUCCESS_REBOOT_REQUIRED,
// which deployment tools already take as success with a restart to come.
inline constexpr int ExitRestartRequired = 3010;

enum class TRunMode {
    Wizard,         // no switch
    Unattended,     // /S: search and removal without any window
    Restore,        // /RESTORE
    Detect,         // /DETECT: the search of /S, reported, nothing changed
    Usage,          // /?
    BadCommandLine, // Error says why
};

// The component boxes of the choice page, set from /COMPONENTS.
struct TComponentChoice {
    bool Reader = false;        // "KeltoReader ActiveX"
    bool WebComponents = false; // "KeltoWebComponents"
    bool Olap21 = false, Olap23 = false, Olap24 = false, Olap25 = false, Olap27 = false, Olap28 = false;

    friend bool operator==(const TComponentChoice&, const TComponentChoice&) = default;
};

// The names /COMPONENTS takes: the captions of the choice page's boxes, compared without
// regard to case.
inline constexpr std::wstring_view ReaderComponentName = L"KeltoReader ActiveX";
inline constexpr std::wstring_view WebComponentsComponentName = L"KeltoWebComponents";

struct TCommandLine {
    TRunMode Mode = TRunMode::Wizard;
    // /S (or /DETECT): no window at all, whatever the mode (also for the usage and a bad
    // command line).
    bool Silent = false;
    std::optional<TComponentChoice> Components; // /COMPONENTS
    std::optional<std::wstring> Folder;         // /FOLDER
    std::optional<std::wstring> ReportCopy;     // /REPORT: where a copy of the report goes
    std::wstring RestoreFolder;                 // /RESTORE
    // BadCommandLine: what is wrong, translated. Silent and ReportCopy are still set when
    // their switches could be read, so that the usage can go where the caller asked (a
    // relative /REPORT is refused and not kept).
    std::wstring Error;
};

// Whether APath names its place without the current folder or drive: a drive letter, a
// colon and a backslash (C:\...), or a share (\\server\share...). "report.txt", "..\x",
// "C:report.txt" and "\report.txt" depend on where the program was started, and
// /FOLDER, /REPORT and /RESTORE refuse them.
bool IsAbsolutePath(std::wstring_view APath);

// The value of /RESTORE that names the machine's newest removal instead of a folder
// (in any case).
inline constexpr std::wstring_view RestoreLatest = L"latest";
bool IsRestoreLatest(std::wstring_view AValue);

// Reads the program's arguments: the command line without the program's own name (what
// wWinMain receives as its command-line argument).
TCommandLine ParseCommandLine(std::wstring_view AArguments);

// The arguments of a whole command line: the program's name (quoted or up to the first
// blank) and the blanks after it removed.
std::wstring_view ArgumentsOf(std::wstring_view ACommandLine);

// The search an unattended run (and /DETECT) makes: the fast search, the advanced search of the chosen
// components, the search in the chosen folder (with no version box ticked), or the search
// in the chosen folder for the chosen components (/COMPONENTS with /FOLDER).
TSearchChoice SearchChoiceOf(const TCommandLine& ACommandLine, bool AIs64BitSystem);

// The usage, translated.
std::wstring UsageText();

// What to show (or write to the report path) for the usage or a bad command line: the
// usage, after the error and a blank line when there is one. Translated.
std::wstring CommandLineMessage(const TCommandLine& ACommandLine);

} // namespace kc::cleaner
