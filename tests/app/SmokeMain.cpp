// GUI smoke test: KeltoCleaner.exe starts, answers its language dialog, shows its main
// window on the screen, and closes cleanly when asked and confirmed.
//   kc_smoke PROGRAM.exe SCREENSHOT.png
#include "tests/app/WizardSession.h"

#include <cstdio>
#include <string>

using namespace kc::driver;

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kc_smoke PROGRAM.exe SCREENSHOT.png\n");
        return 2;
    }
    WizardSession run(argv[1]);
    if (!run.Start() || !run.CancelLanguage()) {
        std::fprintf(stderr, "FAIL: the language dialog and then the main window did not appear\n");
        return 1;
    }
    std::printf("window: \"%s\"\n", Narrow(ReadText(run.Main())).c_str());
    const bool shot = run.Shot(argv[2]);

    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    std::wstring question;
    const bool asked = run.Answer(IDYES, &question);
    DWORD code = 0;
    const bool closed = asked && run.Exited(15000, &code);
    std::printf("closed: %s, exit code %lu\n", closed ? "yes" : "NO", code);
    return shot && closed ? 0 : 1;
}
