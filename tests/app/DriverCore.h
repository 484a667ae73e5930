// The GUI driver's toolbox: start a program, find its windows, capture them from the
// screen, close it. Everything goes through window messages and the real screen, the
// way a user or an accessibility tool reaches the program.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/Handles.h"
#include "tests/support/PngWriter.h"

namespace kc::driver {

struct Process {
    kclog::win32::UniqueKernelHandle handle;
    DWORD id = 0;
};

// Starts `commandLine` (program path quoted by the caller when needed); false on failure.
bool Start(const std::wstring& commandLine, Process& process);

// The first visible top-level window of the process (optionally of a window class),
// waiting up to `timeoutMs`; nullptr when none appears.
HWND WaitForTopWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs);

// Pumps this thread's messages for `ms`, sleeping in small steps: the pause between two
// looks at the program in the waits below.
void Settle(DWORD ms);

// The window's pixels as they are on the screen now.
png::Image Capture(HWND window);

// The window's pixels once the program has painted it: the first capture that is not
// blank and equals the one taken just before, within `timeoutMs` (the last capture when
// the picture never settles).
png::Image CaptureSettled(HWND window, DWORD timeoutMs = 5000);

// Captures the settled window, saves it as PNG and checks it is not blank (a handful of
// colours at least). Prints what it did; false on a blank picture or an unwritable file.
bool Screenshot(HWND window, const std::wstring& pngPath);

// Asks the window to close (as the close box does) and waits for the process to end.
bool CloseAndWait(HWND window, const Process& process, DWORD timeoutMs, DWORD* exitCode = nullptr);

std::string Narrow(const std::wstring& text);

// The end-to-end drivers' verdicts: prints "ok" or "FAIL" with what was checked, and counts
// the failures for the driver's exit status.
void Check(bool ok, const std::string& what);
int Failures();

// Checks of a state the program reaches in its own time: each waits, bounded, and a failure
// says what was awaited and for how long.
// CheckSoon: the state is reached within `timeoutMs`.
void CheckSoon(const std::function<bool()>& condition, const std::string& what, DWORD timeoutMs = 5000);
// CheckSteady: the state is reached and then holds without a break for `quietMs`, within
// `timeoutMs` - for a state that a late reaction of the program could still undo.
void CheckSteady(
    const std::function<bool()>& condition, const std::string& what, DWORD quietMs = 500, DWORD timeoutMs = 5000);
// CheckStays: the state holds now and throughout the next `quietMs` - for what must not
// happen (a page that must stay, a window that must not come).
void CheckStays(const std::function<bool()>& condition, const std::string& what, DWORD quietMs = 1000);

bool StartsWith(const std::wstring& text, const std::wstring& prefix);

// --- Controls of the program under test -----------------------------------------------
// Every control of KeltoCleaner carries a "KcName" window property: a global atom holding
// its component name ("JvWizard1.Next", "chkOV_OCX", "radioGrpFastAdvancedSelection.1").

// The control with that component name among the window's descendants; nullptr if none.
HWND FindControl(HWND top, const std::wstring& name);
// The component name of a control (empty when it has none).
std::wstring ControlName(HWND control);

// The window's text as its own window procedure reports it (works across processes).
std::wstring ReadText(HWND window);
// Replaces the window's text (an edit's content); false when the program did not answer.
bool SetText(HWND window, const std::wstring& text);
// Clicks a button, check box or radio button the way a mouse click does.
void Click(HWND button);
// Whether a check box or radio button is checked.
bool IsChecked(HWND button);
// Whether the window is visible (and its parents are).
bool IsShown(HWND window);

// Polls `condition` while pumping this thread's messages; true once it holds.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
// True once `condition` has held without a break for `quietMs`, within `timeoutMs` (polled
// the same way).
bool WaitUntilSteady(const std::function<bool()>& condition, DWORD quietMs, DWORD timeoutMs);

// --- Message boxes ---------------------------------------------------------------------

// A visible message box of the process (a system dialog window), waiting up to
// `timeoutMs`; nullptr when none appears.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs);
// The message of a message box (its longest static text).
std::wstring MessageBoxText(HWND box);
// Presses the box's button with this command id (IDOK, IDYES, IDNO); false if it has none.
bool AnswerMessageBox(HWND box, int commandId);

// Whether the process has ended within `timeoutMs`; its exit code in `exitCode`.
bool WaitForExit(const Process& process, DWORD timeoutMs, DWORD* exitCode = nullptr);

} // namespace kc::driver
