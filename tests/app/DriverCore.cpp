/*
 * Implements the driver toolbox over plain Win32 calls. Window searches pass a small result struct
 * through EnumWindows or EnumChildWindows and stop at the first match. Captures copy the screen
 * into a 32-bit DIB and repack it as RGB. Every wait polls with a bounded tick count and pumps
 * this thread's messages through Settle between looks. Messages to the program are posted, or sent
 * with a timeout so a hung program cannot block the driver. Check keeps one failure count that
 * Failures reports.
 */
#include "tests/app/DriverCore.h"

#include <cstdio>
#include <vector>

namespace kc::driver {

// Converts in two passes, first asking WideCharToMultiByte for the UTF-8 size and then filling a
// string of that size; empty text returns before either call.
std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool Start(const std::wstring& commandLine, Process& process)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW needs a writable command-line buffer, so the const argument is copied first.
    std::wstring cmd = commandLine;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    kclog::win32::UniqueKernelHandle thread(pi.hThread);
    // The thread handle is closed at once; the process handle alone is kept in Process.
    thread.reset(); // only the process is waited for
    process.handle.reset(pi.hProcess);
    process.id = pi.dwProcessId;
    return true;
}

namespace {
struct FindData {
    DWORD pid;
    const wchar_t* className;
    HWND found;
};

// Returning FALSE ends the enumeration at the first visible window of the process whose class
// matches, compared case-insensitively; TRUE moves on to the next window.
BOOL CALLBACK FindTop(HWND hwnd, LPARAM lp)
{
    auto* d = reinterpret_cast<FindData*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != d->pid || !IsWindowVisible(hwnd))
        return TRUE;
    if (d->className) {
        wchar_t cls[256];
        GetClassNameW(hwnd, cls, 256);
        if (lstrcmpiW(cls, d->className) != 0)
            return TRUE;
    }
    d->found = hwnd;
    return FALSE;
}
} // namespace

HWND WaitForTopWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs)
{
    // The do-while makes even a timeout of 0 look once, and the unsigned tick difference stays
    // correct across a GetTickCount wraparound.
    const DWORD start = GetTickCount();
    do {
        FindData d{processId, className, nullptr};
        EnumWindows(FindTop, reinterpret_cast<LPARAM>(&d));
        if (d.found)
            return d.found;
        Settle(50);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

// Even with ms of 0 this drains the queue once and sleeps 10 ms.
void Settle(DWORD ms)
{
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

png::Image Capture(HWND window)
{
    RECT rc{};
    GetWindowRect(window, &rc);
    png::Image img;
    img.width = rc.right - rc.left;
    img.height = rc.bottom - rc.top;
    // A window with no area yields an empty image, which callers detect through width 0.
    if (img.width <= 0 || img.height <= 0)
        return {};

    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = img.width;
    bi.bmiHeader.biHeight = -img.height; // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    // Copies from the screen, not from the window, so anything lying over the window is captured
    // too.
    BitBlt(mem, 0, 0, img.width, img.height, screen, rc.left, rc.top, SRCCOPY);
    // Flushes GDI so the BitBlt has finished before the DIB's bits are read.
    GdiFlush();

    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    const auto* px = static_cast<const std::uint8_t*>(bits);
    // Repacks BGRA as RGB. Pixel 1 reads bytes 4 to 7, so rgb[3] takes the red byte px[6] and
    // rgb[5] takes the blue byte px[4].
    for (std::size_t i = 0, n = static_cast<std::size_t>(img.width) * img.height; i < n; ++i) {
        img.rgb[i * 3 + 0] = px[i * 4 + 2];
        img.rgb[i * 3 + 1] = px[i * 4 + 1];
        img.rgb[i * 3 + 2] = px[i * 4 + 0];
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return img;
}

png::Image CaptureSettled(HWND window, DWORD timeoutMs)
{
    png::Image previous = Capture(window);
    const DWORD start = GetTickCount();
    for (;;) {
        Settle(100);
        png::Image now = Capture(window);
        // A capture with fewer than 4 colours counts as not yet painted, however steady it is.
        const bool painted = now.width > 0 && png::DistinctColours(now) >= 4;
        if (painted && now.width == previous.width && now.height == previous.height && now.rgb == previous.rgb)
            return now;
        // The timeout is checked only after a comparison, so at least one 100 ms settle and a
        // second capture always happen.
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("note: the picture did not settle within %lu ms; keeping the last capture\n", timeoutMs);
            return now;
        }
        previous = std::move(now);
    }
}

bool Screenshot(HWND window, const std::wstring& pngPath)
{
    const png::Image img = CaptureSettled(window);
    const int colours = img.width > 0 ? png::DistinctColours(img) : 0;
    const bool saved = img.width > 0 && png::Save(img, Narrow(pngPath));
    std::printf("screenshot %s: %dx%d, %d colours%s\n", Narrow(pngPath).c_str(), img.width, img.height, colours,
        saved ? "" : " (NOT SAVED)");
    std::fflush(stdout);
    // Fails on a blank picture even when the file was written.
    return saved && colours >= 4;
}

bool CloseAndWait(HWND window, const Process& process, DWORD timeoutMs, DWORD* exitCode)
{
    // Posted rather than sent, so a confirmation box the program opens cannot block the driver.
    PostMessageW(window, WM_CLOSE, 0, 0);
    return WaitForExit(process, timeoutMs, exitCode);
}

// ---------------------------------------------------------------------------------------
// Controls

namespace {
struct FindControlData {
    std::wstring name;
    HWND found;
};

BOOL CALLBACK FindNamed(HWND hwnd, LPARAM lp)
{
    auto* d = reinterpret_cast<FindControlData*>(lp);
    if (ControlName(hwnd) == d->name) {
        d->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Waits at most 5 s and gives up early on a hung window. A timeout returns 0, and only `answered`
// tells that apart from a real answer of 0.
DWORD_PTR SendWithTimeout(HWND window, UINT msg, WPARAM wp, LPARAM lp, bool* answered = nullptr)
{
    DWORD_PTR result = 0;
    const LRESULT ok = SendMessageTimeoutW(window, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result);
    if (answered)
        *answered = ok != 0;
    return result;
}
} // namespace

std::wstring ControlName(HWND control)
{
    // The property's pointer value holds the atom itself; 0 means the control has no name.
    const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(control, L"KcName")));
    if (!atom)
        return {};
    wchar_t name[256] = {};
    const UINT n = GlobalGetAtomNameW(atom, name, 256);
    return std::wstring(name, n);
}

HWND FindControl(HWND top, const std::wstring& name)
{
    FindControlData d{name, nullptr};
    EnumChildWindows(top, FindNamed, reinterpret_cast<LPARAM>(&d));
    return d.found;
}

std::wstring ReadText(HWND window)
{
    const auto length = static_cast<int>(SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0));
    // One extra character leaves room for the terminator. A window that does not answer reports
    // length 0 and yields empty text.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto got =
        static_cast<int>(SendWithTimeout(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
    // Keeps only the characters WM_GETTEXT reports as copied, which drops the terminator.
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

bool SetText(HWND window, const std::wstring& text)
{
    bool answered = false;
    SendWithTimeout(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &answered);
    return answered;
}

void Click(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

bool IsChecked(HWND button)
{
    return SendWithTimeout(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool IsShown(HWND window)
{
    return window && IsWindowVisible(window);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Settle(30);
    }
}

// A false look resets the hold. With quietMs 500 and the condition true from 100 ms on, it returns
// at the first look at or after 600 ms.
bool WaitUntilSteady(const std::function<bool()>& condition, DWORD quietMs, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    bool holding = false;
    DWORD since = 0;
    for (;;) {
        const DWORD now = GetTickCount();
        if (condition()) {
            if (!holding) {
                holding = true;
                since = now;
            }
            // The hold is tested before the timeout, so when quietMs equals timeoutMs a condition
            // true from the first look still succeeds at the last moment.
            if (now - since >= quietMs)
                return true;
        } else {
            holding = false;
        }
        if (now - start >= timeoutMs)
            return false;
        Settle(30);
    }
}

// ---------------------------------------------------------------------------------------
// Message boxes

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs)
{
    // "#32770" is the system dialog class that message boxes use.
    return WaitForTopWindow(processId, L"#32770", timeoutMs);
}

namespace {
// Keeps the longest Static text among the box's children; on a tie the first one stays.
BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM lp)
{
    auto* best = reinterpret_cast<std::wstring*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (lstrcmpiW(cls, L"Static") == 0) {
        std::wstring text = ReadText(hwnd);
        if (text.size() > best->size())
            *best = text;
    }
    return TRUE;
}
} // namespace

std::wstring MessageBoxText(HWND box)
{
    std::wstring best;
    EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&best));
    return best;
}

bool AnswerMessageBox(HWND box, int commandId)
{
    HWND button = GetDlgItem(box, commandId);
    if (!button)
        return false;
    // Posts the WM_COMMAND the button would send the box when pressed, without clicking the button
    // itself.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(commandId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

bool WaitForExit(const Process& process, DWORD timeoutMs, DWORD* exitCode)
{
    // A timeout or failed wait returns false and leaves exitCode untouched.
    if (WaitForSingleObject(process.handle.get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process.handle.get(), &code);
    if (exitCode)
        *exitCode = code;
    return true;
}

namespace {
int gFailures = 0;
} // namespace

void Check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++gFailures;
}

int Failures()
{
    return gFailures;
}

namespace {
// Formats milliseconds for failure messages, e.g. 5000 gives "5.0 s".
std::string Seconds(DWORD ms)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", ms / 1000.0);
    return text;
}
} // namespace

void CheckSoon(const std::function<bool()>& condition, const std::string& what, DWORD timeoutMs)
{
    const bool ok = WaitUntil(condition, timeoutMs);
    Check(ok, ok ? what : what + " (not reached within " + Seconds(timeoutMs) + ")");
}

void CheckSteady(const std::function<bool()>& condition, const std::string& what, DWORD quietMs, DWORD timeoutMs)
{
    const bool ok = WaitUntilSteady(condition, quietMs, timeoutMs);
    Check(
        ok, ok ? what : what + " (did not hold for " + Seconds(quietMs) + " on end within " + Seconds(timeoutMs) + ")");
}

void CheckStays(const std::function<bool()>& condition, const std::string& what, DWORD quietMs)
{
    // quietMs serves as both the hold and the bound, so the condition must already be true at the
    // first look and never be false afterwards.
    const bool ok = WaitUntilSteady(condition, quietMs, quietMs);
    Check(ok, ok ? what : what + " (changed within " + Seconds(quietMs) + ")");
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    // A text shorter than the prefix compares unequal and gives false, while an empty prefix
    // matches any text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace kc::driver
