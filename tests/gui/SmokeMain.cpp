// GUI smoke test: KeltoCleaner.exe starts, shows its main window on the screen, and
// closes cleanly when asked.
//   kc_smoke PROGRAM.exe SCREENSHOT.png
#include "DriverCore.h"

#include <cstdio>
#include <string>

using namespace kc::driver;

// Exit code 2 marks wrong usage, apart from the 1 that any failed step returns.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kc_smoke PROGRAM.exe SCREENSHOT.png\n");
        return 2;
    }
    Process p;
    // The path is quoted so that a program path with spaces stays one argument of the command
    // line.
    if (!Start(L"\"" + std::wstring(argv[1]) + L"\"", p)) {
        std::fprintf(stderr, "FAIL: cannot start %s (error %lu)\n", Narrow(argv[1]).c_str(), GetLastError());
        return 1;
    }
    HWND main = WaitForTopWindow(p.id, nullptr, 30000);
    if (!main) {
        std::fprintf(stderr, "FAIL: no window appeared within 30 s\n");
        // Without a window there is nothing to send a close request to, so the process is killed
        // rather than left running after the test.
        TerminateProcess(p.handle, 1);
        return 1;
    }
    wchar_t title[256] = {};
    GetWindowTextW(main, title, 256);
    std::printf("window: \"%s\"\n", Narrow(title).c_str());
    Settle(700);
    // The screenshot result is kept, not returned at once, so the program is still closed, or
    // killed, before the exit code is chosen from both results.
    const bool shot = Screenshot(main, argv[2]);

    DWORD code = 0;
    const bool closed = CloseAndWait(main, p, 15000, &code);
    if (!closed)
        TerminateProcess(p.handle, 1);
    std::printf("closed: %s, exit code %lu\n", closed ? "yes" : "NO", code);
    return shot && closed ? 0 : 1;
}
