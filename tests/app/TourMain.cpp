// A guided tour of the wizard for people: walks welcome -> search type (fast) -> results
// -> finish, then back to the selection page on an advanced pass, saving one PNG per page
// (and the language dialog) into OUTDIR and printing each path; ends by Cancel and Yes.
//   kc_tour PROGRAM.exe OUTDIR
#include "tests/app/WizardSession.h"

#include <cstdio>
#include <string>

using namespace kc::driver;

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kc_tour PROGRAM.exe OUTDIR\n");
        return 2;
    }
    const std::wstring dir = argv[2];
    CreateDirectoryW(dir.c_str(), nullptr);
    auto path = [&](const wchar_t* name) { return dir + L"\\" + name + L".png"; };
    int failures = 0;
    auto shot = [&](WizardSession& run, const wchar_t* name, HWND window = nullptr) {
        if (!run.Shot(path(name), window))
            ++failures;
    };

    WizardSession run(argv[1]);
    if (!run.Start()) {
        std::fprintf(stderr, "the language dialog did not appear\n");
        return 1;
    }
    shot(run, L"language-dialog", run.LanguageDialog());
    if (!run.AcceptLanguage()) {
        std::fprintf(stderr, "the wizard window did not appear\n");
        return 1;
    }
    shot(run, L"page1-welcome");
    run.ClickWizard(L"Next");
    run.WaitForPage(L"pageFastAdvancedSelection");
    shot(run, L"page2-search-type");
    run.ClickWizard(L"Next");
    run.WaitForPage(L"pageResume");
    WaitUntil([&] { return run.Enabled(L"JvWizard1.Next"); }, 180000);
    shot(run, L"page4-results");
    run.ClickWizard(L"Next");
    run.WaitForPage(L"pageFinish");
    shot(run, L"page5-finish");

    run.ClickWizard(L"Back");
    run.WaitForPage(L"pageResume");
    run.ClickWizard(L"Back");
    run.WaitForPage(L"pageFastAdvancedSelection");
    run.ClickControl(L"radioGrpFastAdvancedSelection.1");
    run.ClickWizard(L"Next");
    run.WaitForPage(L"pageSelect");
    run.ClickControl(L"chkOV_OCX");
    run.ClickControl(L"chk2_8");
    shot(run, L"page3-select");

    run.ClickWizard(L"Cancel");
    run.Answer(IDYES, nullptr);
    if (!run.Exited(15000)) {
        std::fprintf(stderr, "the program did not end after Cancel and Yes\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
