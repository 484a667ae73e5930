// End-to-end test of the wizard on the screen: starts KeltoCleaner.exe, walks its pages
// through window messages only (clicks, texts, message-box answers), and keeps a PNG of
// the language dialog and of every page.
//   kc_wizard_e2e PROGRAM.exe ARTIFACTS_DIR TAG
#include "WizardSession.h"

#include <cstdio>
#include <string>

using namespace kc::driver;

namespace {

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// The window with the keyboard focus in the program's thread.
HWND FocusOf(HWND window)
{
    // cbSize must be filled in before GetGUIThreadInfo, or the call fails. Focus belongs to a
    // thread, so the program's GUI thread is asked, not this one. The result is nullptr when the
    // call fails.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

struct Paths {
    std::wstring dir, tag;
    // Builds artifact names. For example, dir "C:\a", tag "x" and name "1-welcome" give
    // "C:\a\e2e-x-1-welcome.png".
    std::wstring operator()(const std::wstring& name) const { return dir + L"\\e2e-" + tag + L"-" + name + L".png"; }
};

// Waits for the results page's search to end: Next comes back and stays (a search that
// started late would take it away again).
bool WaitForSearch(WizardSession& run)
{
    // Next must be both shown and enabled. The 180000 ms limit leaves time for a slow search, and
    // the 500 ms is how long the state has to last.
    return WaitUntilSteady([&] { return run.Shown(L"JvWizard1.Next") && run.Enabled(L"JvWizard1.Next"); }, 500, 180000);
}

// Language dialog, then the whole way through both search modes, then Finish answered No.
void MainWalk(const std::wstring& program, const Paths& png)
{
    // Each walk has its own session. Its destructor kills the program if a failed check left it
    // running, so the next walk starts with no old window around.
    WizardSession run(program);
    if (!run.Start()) {
        Check(false, "the language dialog appears first");
        return;
    }
    // A timeout of 0 looks only once per call. CheckStays needs that answer to hold, so the wizard
    // window must not show up while the language dialog is open.
    CheckStays([&] { return !WaitForTopWindow(run.Proc().id, L"TKLCleanerWizard", 0); },
               "the wizard window waits for the language dialog");
    CheckSoon([&] { return ReadText(FindControl(run.LanguageDialog(), L"cmbLingua")) == L"<Default>"; },
              "\"<Default>\" is preselected");
    Check(run.Shot(png(L"0-language"), run.LanguageDialog()), "language dialog screenshot");

    std::wstring notice;
    // AcceptLanguage clicks OK, answers the notice with OK and waits for the wizard window. Every
    // later check needs that window, so the walk stops here on failure.
    if (!run.AcceptLanguage(&notice)) {
        Check(false, "OK shows the notice and then the wizard");
        return;
    }
    Check(notice == texts::kLanguageNotice, "OK shows the language-change notice");
    CheckSoon([&] { return ReadText(run.Main()) == texts::kCaption; }, "window caption");
    CheckSoon([&] { return StartsWith(run.Text(L"lblWelcomePage"), texts::kWelcomeStart); },
              "the wizard's texts stay in Italian");

    // Welcome
    CheckSoon([&] { return run.CurrentPage() == L"pageWelcome"; }, "starts on the welcome page");
    // Checked as steady, so a Back or Finish button that appears only a moment later still fails
    // the check.
    CheckSteady([&] {
        return run.Shown(L"JvWizard1.Next") && run.Shown(L"JvWizard1.Cancel") && !run.Shown(L"JvWizard1.Back") &&
               !run.Shown(L"JvWizard1.Finish");
    }, "welcome offers Next and Cancel only");
    Check(run.Shot(png(L"1-welcome")), "welcome screenshot");

    // Cancel and the close box answered No keep the program where it is.
    std::wstring question;
    run.ClickWizard(L"Cancel");
    // The answer text must be the exit question, so that a different box answered No does not pass
    // the check.
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "Cancel asks to confirm");
    // Exited(0) only looks whether the process has ended, with no waiting. The page must also
    // still be the welcome page.
    CheckStays([&] { return !run.Exited(0) && run.CurrentPage() == L"pageWelcome"; },
               "Cancel answered No stays on the page");

    // The keyboard works as in any wizard: Escape is Cancel, Enter is Next.
    PostMessageW(run.Control(L"JvWizard1.Next"), WM_KEYDOWN, VK_ESCAPE, 0);
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "Escape asks to confirm leaving");
    PostMessageW(run.Control(L"JvWizard1.Next"), WM_KEYDOWN, VK_RETURN, 0);
    // Enter after the Escape question was answered No must still work as Next.
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), "Enter shows the search type page");
    // The page's own window carries the page title as its text.
    CheckSoon([&] { return ReadText(run.Control(L"pageFastAdvancedSelection")) == L"Tipo di ricerca"; },
              "the page window carries its title");
    CheckSoon([&] { return IsChecked(run.Control(L"radioGrpFastAdvancedSelection.0")); }, "fast search is preselected");
    Check(run.Shot(png(L"2-search-type")), "search type screenshot");

    // WM_CLOSE is the message the close box sends, so this takes the same path through the
    // program.
    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "the close box asks to confirm");
    CheckStays([&] { return !run.Exited(0) && run.CurrentPage() == L"pageFastAdvancedSelection"; },
               "close answered No stays on the page");

    // Fast path: the selection page is passed over in both directions.
    run.ClickWizard(L"Next");
    // With fast search, the page after the search type is the results page itself.
    Check(run.WaitForPage(L"pageResume"), "fast search: Next goes straight to the results");
    CheckStays([&] { return !run.Shown(L"pageSelect"); }, "fast search: the selection page is not shown", 300);
    Check(WaitForSearch(run), "the search ends and Next comes back");
    // Once the search ends, Next gets the keyboard focus back, so Enter moves on without a click.
    CheckSoon([&] { return run.Control(L"JvWizard1.Next") == FocusOf(run.Main()); }, "the keyboard is back on Next");
    CheckSoon([&] {
        // The log must run from its first line to the done line, which shows that the whole search
        // ran.
        return StartsWith(run.Text(L"Memo1"), L"- Inizio ricerca file") && Contains(run.Text(L"Memo1"), texts::kSearchDone);
    }, "the results list the search from start to end");
    Check(run.Shot(png(L"4-results")), "results screenshot");

    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish"), "Next shows the finish page");
    // Whatever this machine holds, the finish text follows what the results list.
    const bool listed = Contains(run.Text(L"Memo1"), L"\r\n    ");
    CheckSoon([&] { return StartsWith(run.Text(L"lblFinalWarning"), listed ? texts::kReadyToRemove : texts::kNothingFound); },
              "the finish text follows what was found");
    // Finish replaces Next on the last page. Cancel is not checked here.
    CheckSteady([&] { return run.Shown(L"JvWizard1.Finish") && run.Shown(L"JvWizard1.Back") && !run.Shown(L"JvWizard1.Next"); },
                "finish offers Back, Finish and Cancel");
    Check(run.Shot(png(L"5-finish")), "finish screenshot");

    // The results are saved so that a return to this page can be compared with them, to show no
    // new search ran.
    const std::wstring results = run.Text(L"Memo1");
    run.ClickWizard(L"Back");
    CheckSoon([&] { return run.Shown(L"pageResume") && run.Enabled(L"JvWizard1.Next"); }, "Back from finish shows the results");
    // Both the log and the enabled Next must stay as they were for the whole watch, which excludes
    // a search that starts again.
    CheckStays([&] { return run.Text(L"Memo1") == results && run.Enabled(L"JvWizard1.Next"); },
               "coming back does not search again");
    run.ClickWizard(L"Back");
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), "fast search: Back passes over the selection page");
    CheckStays([&] { return !run.Shown(L"pageSelect"); }, "fast search: the selection page stays hidden going back", 300);

    // Advanced path through the selection page.
    run.ClickControl(L"radioGrpFastAdvancedSelection.1");
    CheckSoon([&] { return IsChecked(run.Control(L"radioGrpFastAdvancedSelection.1")); }, "advanced search chosen");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageSelect"), "advanced search: Next shows the selection page");
    // With no component box checked, Next must stay disabled for the whole watch.
    CheckSteady([&] { return !run.Enabled(L"JvWizard1.Next"); }, "nothing selected: Next disabled");
    CheckSoon([&] { return !run.Enabled(L"LabeledEditPath") && !run.Enabled(L"btnPath"); }, "the path starts disabled");

    // Each box is checked and then cleared on its own. Each one alone must enable Next, and the
    // list ends with nothing selected again.
    for (const wchar_t* box : {L"chk2_1", L"chk2_3", L"chk2_4", L"chk2_5", L"chk2_7", L"chk2_8", L"chkOV_OCX",
                               L"chkKL_WComponents"}) {
        const std::string name = Narrow(box);
        run.ClickControl(box);
        CheckSoon([&] { return IsChecked(run.Control(box)) && run.Enabled(L"JvWizard1.Next"); },
                  name + " checked enables Next");
        run.ClickControl(box);
        CheckSoon([&] { return !IsChecked(run.Control(box)) && !run.Enabled(L"JvWizard1.Next"); },
                  name + " cleared disables Next");
    }

    run.ClickControl(L"chkLimitSearch");
    CheckSoon([&] { return run.Enabled(L"LabeledEditPath") && run.Enabled(L"btnPath"); },
              "\"Ricerca nel percorso:\" enables the path");
    CheckSoon([&] { return run.Text(L"LabeledEditPath") == L"C:\\"; }, "the path starts at C:\\");
    struct PathCase {
        const wchar_t* path;
        bool next;
    };
    // An existing folder (C:\, C:\windows) enables Next. An empty path, a missing folder or a file
    // (win.ini) does not.
    const PathCase cases[] = {{L"C:\\", true}, {L"", false}, {L"C:\\no such folder here", false},
                              {L"C:\\windows", true}, {L"C:\\windows\\win.ini", false}};
    for (const auto& c : cases) {
        // A path that keeps Next as it was must keep it so: the state must hold for a while.
        SetText(run.Control(L"LabeledEditPath"), c.path);
        CheckSteady([&] { return run.Enabled(L"JvWizard1.Next") == c.next; },
                    "path \"" + Narrow(c.path) + "\" " + (c.next ? "enables" : "does not enable") + " Next");
    }
    // The folder browser starts at the edit's folder, or at C:\ when that does not exist;
    // cancelled it leaves the edit alone, confirmed it writes the chosen folder there.
    SetText(run.Control(L"LabeledEditPath"), L"C:\\no such folder here");
    std::wstring browserText;
    run.ClickControl(L"btnPath");
    // The browser is treated as a message-box-like window: its text is read, then it is cancelled.
    Check(run.Answer(IDCANCEL, &browserText) &&
              Contains(browserText, L"Seleziona una cartella in cui ricercare i componenti della suite Kelto:"),
          "\"...\" opens the folder browser with its caption");
    CheckStays([&] { return run.Text(L"LabeledEditPath") == L"C:\\no such folder here"; },
               "a cancelled browser leaves the path alone");
    run.ClickControl(L"btnPath");
    // The text is not needed, so nullptr is passed. IDOK takes the folder the browser opened at.
    Check(run.Answer(IDOK, nullptr), "the folder browser can be confirmed");
    CheckSoon([&] { return run.Text(L"LabeledEditPath") == L"C:\\" && run.Enabled(L"JvWizard1.Next"); },
              "the browser started at C:\\ and its choice enables Next");

    // The limit box is the only selection left, so clearing it disables both the path and Next.
    run.ClickControl(L"chkLimitSearch");
    CheckSoon([&] { return !run.Enabled(L"JvWizard1.Next") && !run.Enabled(L"LabeledEditPath"); },
              "clearing the path box disables Next");

    // An advanced search limited to an empty folder finds nothing, on any machine.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel runs apart. For example, temp "C:\T\" and id 4242 give
    // "C:\T\kc-e2e-empty-4242".
    const std::wstring empty = std::wstring(temp) + L"kc-e2e-empty-" + std::to_wstring(GetCurrentProcessId());
    // If the folder already exists the call fails, but the folder is there all the same, which is
    // all the test needs.
    CreateDirectoryW(empty.c_str(), nullptr);
    run.ClickControl(L"chkLimitSearch");
    // The path is set only after the click has enabled the edit.
    WaitUntil([&] { return run.Enabled(L"LabeledEditPath"); }, 5000);
    SetText(run.Control(L"LabeledEditPath"), empty);
    CheckSoon([&] { return run.Enabled(L"JvWizard1.Next"); }, "an existing empty folder enables Next");
    Check(run.Shot(png(L"3-select")), "selection screenshot");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume"), "advanced search: Next shows the results");
    Check(WaitForSearch(run), "the advanced search ends");
    // Back from the results skips nothing in advanced mode.
    run.ClickWizard(L"Back");
    Check(run.WaitForPage(L"pageSelect"), "advanced search: Back returns to the selection page");
    // Both the box and the path typed earlier must survive the round trip.
    CheckSoon([&] { return IsChecked(run.Control(L"chkLimitSearch")) && run.Text(L"LabeledEditPath") == empty; },
              "the selection is kept");
    run.ClickWizard(L"Next");
    // Unlike Back from the finish page, Next into the results starts a fresh search.
    Check(run.WaitForPage(L"pageResume") && WaitForSearch(run), "the search runs again going forward");
    Check(!Contains(run.Text(L"Memo1"), L"\r\n    "), "nothing is listed from the empty folder");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish"), "and the finish page follows");
    CheckSoon([&] { return StartsWith(run.Text(L"lblFinalWarning"), texts::kNothingFound); },
              "nothing found is said on the finish page");
    // The folder is still empty, so RemoveDirectoryW can delete it.
    RemoveDirectoryW(empty.c_str());

    // Finish answered No removes nothing and ends the program.
    run.ClickWizard(L"Finish");
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmRemoval, "Finish asks to confirm the removal");
    // The code starts at 1, so an exit code that was never read cannot pass as 0.
    DWORD code = 1;
    Check(run.Exited(15000, &code) && code == 0, "Finish answered No ends the program");
}

// Cancel answered Yes ends the program (language dialog cancelled this time).
void CancelWalk(const std::wstring& program)
{
    WizardSession run(program);
    if (!run.Start() || !run.CancelLanguage()) {
        Check(false, "language dialog Cancel shows the wizard");
        return;
    }
    // The first look for a message box has a zero wait. CheckStays repeats it, so no notice may
    // appear at any point while it watches.
    CheckStays([&] { return !WaitForMessageBox(run.Proc().id, 0); }, "Cancel in the language dialog shows no notice");
    run.ClickWizard(L"Next");
    // The wizard opens on the welcome page, so one Next reaches the search type page.
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), "second run: on the search type page");
    std::wstring question;
    run.ClickWizard(L"Cancel");
    Check(run.Answer(IDYES, &question) && question == texts::kConfirmExit, "Cancel asks to confirm");
    DWORD code = 1;
    Check(run.Exited(15000, &code) && code == 0, "Cancel answered Yes ends the program");
}

// The close box answered Yes ends the program.
void CloseWalk(const std::wstring& program)
{
    WizardSession run(program);
    if (!run.Start() || !run.CancelLanguage()) {
        Check(false, "language dialog Cancel shows the wizard");
        return;
    }
    std::wstring question;
    // WM_CLOSE is posted while the welcome page is still showing, with nothing else done first.
    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    Check(run.Answer(IDYES, &question) && question == texts::kConfirmExit, "the close box asks to confirm");
    DWORD code = 1;
    Check(run.Exited(15000, &code) && code == 0, "close answered Yes ends the program");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kc_wizard_e2e PROGRAM.exe ARTIFACTS_DIR TAG\n");
        return 2;
    }
    // ARTIFACTS_DIR and TAG shape every screenshot name through Paths.
    const Paths png{argv[2], argv[3]};
    // The three walks run one after another, each with a program of its own. Failures are counted
    // across all of them.
    MainWalk(argv[1], png);
    CancelWalk(argv[1]);
    CloseWalk(argv[1]);
    std::printf("%d failure(s)\n", Failures());
    return Failures() == 0 ? 0 : 1;
}
