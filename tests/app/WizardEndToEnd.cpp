// End-to-end test of the wizard on the screen: starts KeltoCleaner.exe, walks its pages
// through window messages only (clicks, texts, message-box answers), and keeps a PNG of
// the language dialog and of every page; then a removal that runs alone while the driver
// tries to move the wizard on.
//   kc_wizard_e2e PROGRAM.exe ARTIFACTS_DIR TAG
#include "tests/app/WizardSession.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kc::driver;

namespace {

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// The window with the keyboard focus in the program's thread.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

struct Paths {
    std::wstring dir, tag;
    std::wstring operator()(const std::wstring& name) const { return dir + L"\\e2e-" + tag + L"-" + name + L".png"; }
};

// Waits for the results page's search to end: Next comes back and stays (a search that
// started late would take it away again).
bool WaitForSearch(WizardSession& run)
{
    return WaitUntilSteady([&] { return run.Shown(L"JvWizard1.Next") && run.Enabled(L"JvWizard1.Next"); }, 500, 180000);
}

// Language dialog, then the whole way through both search modes, then Finish answered No.
void MainWalk(const std::wstring& program, const Paths& png)
{
    WizardSession run(program);
    if (!run.Start()) {
        Check(false, "the language dialog appears first");
        return;
    }
    CheckStays([&] { return !WaitForTopWindow(run.Proc().id, L"TKLCleanerWizard", 0); },
        "the wizard window waits for the language dialog");
    CheckSoon([&] { return ReadText(FindControl(run.LanguageDialog(), L"cmbLingua")) == L"<Default>"; },
        "\"<Default>\" is preselected");
    Check(run.Shot(png(L"0-language"), run.LanguageDialog()), "language dialog screenshot");

    std::wstring notice;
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
    CheckSteady(
        [&] {
            return run.Shown(L"JvWizard1.Next") && run.Shown(L"JvWizard1.Cancel") && !run.Shown(L"JvWizard1.Back") &&
                !run.Shown(L"JvWizard1.Finish");
        },
        "welcome offers Next and Cancel only");
    Check(run.Shot(png(L"1-welcome")), "welcome screenshot");

    // Cancel and the close box answered No keep the program where it is.
    std::wstring question;
    run.ClickWizard(L"Cancel");
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "Cancel asks to confirm");
    CheckStays(
        [&] { return !run.Exited(0) && run.CurrentPage() == L"pageWelcome"; }, "Cancel answered No stays on the page");

    // The keyboard works as in any wizard: Escape is Cancel, Enter is Next.
    PostMessageW(run.Control(L"JvWizard1.Next"), WM_KEYDOWN, VK_ESCAPE, 0);
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "Escape asks to confirm leaving");
    PostMessageW(run.Control(L"JvWizard1.Next"), WM_KEYDOWN, VK_RETURN, 0);
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), "Enter shows the search type page");
    CheckSoon([&] { return ReadText(run.Control(L"pageFastAdvancedSelection")) == L"Tipo di ricerca"; },
        "the page window carries its title");
    CheckSoon([&] { return IsChecked(run.Control(L"radioGrpFastAdvancedSelection.0")); }, "fast search is preselected");
    Check(run.Shot(png(L"2-search-type")), "search type screenshot");

    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmExit, "the close box asks to confirm");
    CheckStays([&] { return !run.Exited(0) && run.CurrentPage() == L"pageFastAdvancedSelection"; },
        "close answered No stays on the page");

    // Fast path: the selection page is passed over in both directions.
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume"), "fast search: Next goes straight to the results");
    CheckStays([&] { return !run.Shown(L"pageSelect"); }, "fast search: the selection page is not shown", 300);
    Check(WaitForSearch(run), "the search ends and Next comes back");
    CheckSoon([&] { return run.Control(L"JvWizard1.Next") == FocusOf(run.Main()); }, "the keyboard is back on Next");
    CheckSoon(
        [&] {
            return StartsWith(run.Text(L"Memo1"), L"- Inizio ricerca file") &&
                Contains(run.Text(L"Memo1"), texts::kSearchDone);
        },
        "the results list the search from start to end");
    Check(run.Shot(png(L"4-results")), "results screenshot");

    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish"), "Next shows the finish page");
    // Whatever this machine holds, the finish text follows what the results list.
    const bool listed = Contains(run.Text(L"Memo1"), L"\r\n    ");
    CheckSoon(
        [&] { return StartsWith(run.Text(L"lblFinalWarning"), listed ? texts::kReadyToRemove : texts::kNothingFound); },
        "the finish text follows what was found");
    CheckSteady(
        [&] { return run.Shown(L"JvWizard1.Finish") && run.Shown(L"JvWizard1.Back") && !run.Shown(L"JvWizard1.Next"); },
        "finish offers Back, Finish and Cancel");
    Check(run.Shot(png(L"5-finish")), "finish screenshot");

    const std::wstring results = run.Text(L"Memo1");
    run.ClickWizard(L"Back");
    CheckSoon([&] { return run.Shown(L"pageResume") && run.Enabled(L"JvWizard1.Next"); },
        "Back from finish shows the results");
    CheckStays([&] { return run.Text(L"Memo1") == results && run.Enabled(L"JvWizard1.Next"); },
        "coming back does not search again");
    run.ClickWizard(L"Back");
    Check(run.WaitForPage(L"pageFastAdvancedSelection"), "fast search: Back passes over the selection page");
    CheckStays(
        [&] { return !run.Shown(L"pageSelect"); }, "fast search: the selection page stays hidden going back", 300);

    // Advanced path through the selection page.
    run.ClickControl(L"radioGrpFastAdvancedSelection.1");
    CheckSoon([&] { return IsChecked(run.Control(L"radioGrpFastAdvancedSelection.1")); }, "advanced search chosen");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageSelect"), "advanced search: Next shows the selection page");
    CheckSteady([&] { return !run.Enabled(L"JvWizard1.Next"); }, "nothing selected: Next disabled");
    CheckSoon([&] { return !run.Enabled(L"LabeledEditPath") && !run.Enabled(L"btnPath"); }, "the path starts disabled");

    for (const wchar_t* box :
        {L"chk2_1", L"chk2_3", L"chk2_4", L"chk2_5", L"chk2_7", L"chk2_8", L"chkOV_OCX", L"chkKL_WComponents"}) {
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
    Check(run.Answer(IDCANCEL, &browserText) &&
            Contains(browserText, L"Seleziona una cartella in cui ricercare i componenti della suite Kelto:"),
        "\"...\" opens the folder browser with its caption");
    CheckStays([&] { return run.Text(L"LabeledEditPath") == L"C:\\no such folder here"; },
        "a cancelled browser leaves the path alone");
    run.ClickControl(L"btnPath");
    Check(run.Answer(IDOK, nullptr), "the folder browser can be confirmed");
    CheckSoon([&] { return run.Text(L"LabeledEditPath") == L"C:\\" && run.Enabled(L"JvWizard1.Next"); },
        "the browser started at C:\\ and its choice enables Next");

    run.ClickControl(L"chkLimitSearch");
    CheckSoon([&] { return !run.Enabled(L"JvWizard1.Next") && !run.Enabled(L"LabeledEditPath"); },
        "clearing the path box disables Next");

    // An advanced search limited to an empty folder finds nothing, on any machine.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring empty = std::wstring(temp) + L"kc-e2e-empty-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(empty.c_str(), nullptr);
    run.ClickControl(L"chkLimitSearch");
    WaitUntil([&] { return run.Enabled(L"LabeledEditPath"); }, 5000);
    SetText(run.Control(L"LabeledEditPath"), empty);
    CheckSoon([&] { return run.Enabled(L"JvWizard1.Next"); }, "an existing empty folder enables Next");
    Check(run.Shot(png(L"3-select")), "selection screenshot");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume"), "advanced search: Next shows the results");
    Check(WaitForSearch(run), "the advanced search ends");
    run.ClickWizard(L"Back");
    Check(run.WaitForPage(L"pageSelect"), "advanced search: Back returns to the selection page");
    CheckSoon([&] { return IsChecked(run.Control(L"chkLimitSearch")) && run.Text(L"LabeledEditPath") == empty; },
        "the selection is kept");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume") && WaitForSearch(run), "the search runs again going forward");
    Check(!Contains(run.Text(L"Memo1"), L"\r\n    "), "nothing is listed from the empty folder");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish"), "and the finish page follows");
    CheckSoon([&] { return StartsWith(run.Text(L"lblFinalWarning"), texts::kNothingFound); },
        "nothing found is said on the finish page");
    RemoveDirectoryW(empty.c_str());

    // Finish answered No removes nothing and ends the program.
    run.ClickWizard(L"Finish");
    Check(run.Answer(IDNO, &question) && question == texts::kConfirmRemoval, "Finish asks to confirm the removal");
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
    CheckStays([&] { return !WaitForMessageBox(run.Proc().id, 0); }, "Cancel in the language dialog shows no notice");
    run.ClickWizard(L"Next");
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
    PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    Check(run.Answer(IDYES, &question) && question == texts::kConfirmExit, "the close box asks to confirm");
    DWORD code = 1;
    Check(run.Exited(15000, &code) && code == 0, "close answered Yes ends the program");
}

// Sub-folders of the removal's folder, each holding two files the search lists, so that
// the removal pumps messages hundreds of times.
constexpr int kRemovalFolders = 400;

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Finish answered Yes runs alone. An advanced search limited to a folder of this test's
// own lists many files; while the question is up, and again right after the Yes, the
// driver posts Back, Back, Next, Cancel and a request to close. The first batch is
// dispatched by the question's own message loop; the second queues behind the Yes and is
// dispatched by the removal's first message pump. None of them may act: no question (a
// live Cancel or close would ask, and hold the removal until answered), no other page
// (Back, Back, Next would start a new search inside the removal and refill its lists),
// every button disabled to the end, and every file that was confirmed removed. Under Wine
// the 800 deletions take a tenth of a second or so, so the page is watched while the
// removal runs only when the driver happens to look in time; the outcome is checked
// always.
void RemovalWalk(const std::wstring& program)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"kc-e2e-removal-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> files;
    for (int i = 0; i < kRemovalFolders; ++i) {
        const std::wstring sub = folder + L"\\" + std::to_wstring(i);
        CreateDirectoryW(sub.c_str(), nullptr);
        for (const wchar_t* name : {L"KeltoReader.inf", L"KeltoWebComponents.inf"}) {
            files.push_back(sub + L"\\" + name);
            const kclog::win32::UniqueFileHandle created(CreateFileW(
                files.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    auto remaining = [&] { return std::count_if(files.begin(), files.end(), FileExists); };
    auto cleanUp = [&] {
        for (const std::wstring& f : files)
            DeleteFileW(f.c_str());
        for (int i = 0; i < kRemovalFolders; ++i)
            RemoveDirectoryW((folder + L"\\" + std::to_wstring(i)).c_str());
        RemoveDirectoryW(folder.c_str());
    };
    Check(remaining() == static_cast<long>(files.size()), "removal: the folder's files are laid");

    WizardSession run(program);
    if (!run.Start() || !run.CancelLanguage()) {
        Check(false, "removal: the wizard starts");
        cleanUp();
        return;
    }
    run.ClickWizard(L"Next");
    run.ClickControl(L"radioGrpFastAdvancedSelection.1");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageSelect"), "removal: on the selection page");
    run.ClickControl(L"chkLimitSearch");
    SetText(run.Control(L"LabeledEditPath"), folder);
    Settle(150);
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageResume") && WaitForSearch(run), "removal: the search in the folder ends");
    const std::wstring memo = run.Text(L"Memo1");
    std::size_t listed = 0;
    for (std::size_t at = memo.find(L"\r\n    "); at != std::wstring::npos; at = memo.find(L"\r\n    ", at + 1))
        ++listed;
    Check(listed == files.size(), "removal: every file of the folder is listed");
    run.ClickWizard(L"Next");
    Check(run.WaitForPage(L"pageFinish") && StartsWith(run.Text(L"lblFinalWarning"), texts::kReadyToRemove),
        "removal: the finish page is ready to remove");

    auto tryToMoveOn = [&] {
        for (const wchar_t* button : {L"Back", L"Back", L"Next", L"Cancel"})
            Click(run.Control(std::wstring(L"JvWizard1.") + button));
        PostMessageW(run.Main(), WM_CLOSE, 0, 0);
    };
    auto anyButtonEnabled = [&] {
        for (const wchar_t* button : {L"Back", L"Next", L"Finish", L"Cancel"})
            if (run.Enabled(std::wstring(L"JvWizard1.") + button))
                return true;
        return false;
    };

    Click(run.Control(L"JvWizard1.Finish"));
    HWND box = WaitForMessageBox(run.Proc().id, 10000);
    Check(box && MessageBoxText(box) == texts::kConfirmRemoval, "removal: Finish asks to confirm");
    if (!box) {
        cleanUp();
        return;
    }
    Check(!anyButtonEnabled(), "removal: the wizard's buttons are disabled from the question on");
    tryToMoveOn();
    Settle(300);
    Check(IsWindowVisible(box) && run.CurrentPage() == L"pageFinish" && WaitForMessageBox(run.Proc().id, 0) == box,
        "removal: clicks and a close request during the question change nothing");
    AnswerMessageBox(box, IDYES);
    tryToMoveOn();

    // Until the program ends: no new question, the finish page with its buttons disabled,
    // and once the removal's notice shows, no other text.
    bool asked = false, moved = false, enabled = false, textChanged = false;
    int underWay = 0;
    DWORD code = 1;
    bool exited = false;
    const DWORD start = GetTickCount();
    while (!(exited = run.Exited(0, &code)) && GetTickCount() - start < 180000) {
        if (HWND other = WaitForMessageBox(run.Proc().id, 0); other && other != box) {
            asked = true;
            AnswerMessageBox(other, IDNO);
        }
        const std::wstring page = run.CurrentPage();
        moved = moved || (!page.empty() && page != L"pageFinish");
        enabled = enabled || (!page.empty() && anyButtonEnabled());
        const std::wstring text = run.Text(L"lblFinalWarning");
        if (text == texts::kRemovalUnderWay)
            ++underWay;
        else if (underWay > 0 && !text.empty())
            textChanged = true;
        Settle(10);
    }
    Check(exited && code == 0, "removal: the program ends when the removal is done");
    Check(!asked, "removal: Cancel and the close request posted during the removal ask nothing");
    Check(!moved, "removal: the finish page stays while the removal runs");
    Check(!enabled, "removal: the buttons stay disabled until the program ends");
    Check(!textChanged, "removal: once the removal's notice shows, it stays");
    Check(remaining() == 0,
        "removal: every file that was confirmed is removed (" + std::to_string(remaining()) + " left)");
    cleanUp();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kc_wizard_e2e PROGRAM.exe ARTIFACTS_DIR TAG\n");
        return 2;
    }
    const Paths png{argv[2], argv[3]};
    MainWalk(argv[1], png);
    CancelWalk(argv[1]);
    CloseWalk(argv[1]);
    RemovalWalk(argv[1]);
    std::printf("%d failure(s)\n", Failures());
    return Failures() == 0 ? 0 : 1;
}
