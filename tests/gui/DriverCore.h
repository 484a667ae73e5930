// The GUI driver's toolbox: start a program, find its windows, capture them from the
// screen, close it. Everything goes through window messages and the real screen, the
// way a user or an accessibility tool reaches the program.
#pragma once
#include <windows.h>

#include <string>

#include "PngWriter.h"

namespace kc::driver {

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
    ~Process();
};

// Starts `commandLine` (program path quoted by the caller when needed); false on failure.
bool Start(const std::wstring& commandLine, Process& process);

// The first visible top-level window of the process (optionally of a window class),
// waiting up to `timeoutMs`; nullptr when none appears.
HWND WaitForTopWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs);

// Pumps this thread's messages and sleeps in small steps, so the program under test can
// repaint before a capture.
void Settle(DWORD ms);

// The window's pixels as they are on the screen now.
png::Image Capture(HWND window);

// Captures the window, saves it as PNG and checks it is not blank (a handful of colours
// at least). Prints what it did; false on a blank picture or an unwritable file.
bool Screenshot(HWND window, const std::wstring& pngPath);

// Asks the window to close (as the close box does) and waits for the process to end.
bool CloseAndWait(HWND window, const Process& process, DWORD timeoutMs, DWORD* exitCode = nullptr);

std::string Narrow(const std::wstring& text);

} // namespace kc::driver
