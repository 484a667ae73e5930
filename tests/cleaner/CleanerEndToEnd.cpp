// End-to-end cleaning on a Wine prefix: for each way of searching, lays a fresh set of
// Kelto left-overs, drives KeltoCleaner.exe through its real windows to the results page,
// checks what the results list shows, answers Finish and checks what is gone and what
// survived (files, registry keys, unregistrations, uninstaller starts). The set holds
// files planted where everyone may write, which must be deleted but never executed, and
// controls that crash or hang in their unregistration, which must not stop the removal;
// the removal's log must name each of them.
//   kc_cleaner_e2e PROGRAM.exe FIXTURES_DIR ARTIFACTS_DIR TAG [RUN...]
// RUN names the runs to do (all when none is named): fast-no, fast-yes, component-yes,
// folder-yes, fast-restarted, fast-cancelled, fast-again, fast-replaced.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "FixtureLog.h"
#include "Leftovers.h"
#include "WizardSession.h"

using namespace kc::driver;
using namespace kc::fixture;

namespace {

// How often an undisturbed fast search lists each file, to compare an interrupted one with.
std::map<std::wstring, int> UndisturbedFastSearch;

// What the user does while the search runs.
enum class TInterruption {
    None,
    BackAndNext,  // Back, then Next at once: a new search starts while the first unwinds
    Cancel,       // Cancel, answered Yes: the program ends once the search has unwound
};

struct TRun {
    const char* Name;
    TScenario Scenario;
    bool AnswerYes;
    bool WebComponentsChecked;
    TInterruption Interruption = TInterruption::None;
    bool SearchAgain = false;  // once the search has ended: Back, a new file, Next again
    bool ReplaceFound = false; // once the search has ended: a found control is replaced
};

int Count(const std::wstring& AText, const std::wstring& APart)
{
    int N = 0;
    for (std::size_t Pos = AText.find(APart); Pos != std::wstring::npos; Pos = AText.find(APart, Pos + 1))
        ++N;
    return N;
}

// The results list: every line of the memo that names a file.
std::vector<std::wstring> ListedFiles(const std::wstring& AMemo)
{
    std::vector<std::wstring> Files;
    std::size_t Start = 0;
    while (Start <= AMemo.size()) {
        std::size_t End = AMemo.find(L"\r\n", Start);
        if (End == std::wstring::npos)
            End = AMemo.size();
        const std::wstring Line = AMemo.substr(Start, End - Start);
        if (Line.starts_with(L"    "))
            Files.push_back(Line.substr(4));
        Start = End + 2;
    }
    return Files;
}

// The removal's log: the program is run from a copy in the fixture log folder, beside a
// logging configuration that writes the log there.
constexpr const wchar_t* RemovalLogName = L"removal.log";

std::wstring InstallProgram(const std::wstring& AProgram)
{
    CreateDirectoryW(LogFolder, nullptr);
    const std::wstring Copy = LogPath(L"KeltoCleaner.exe");
    if (!CopyFileW(AProgram.c_str(), Copy.c_str(), FALSE))
        return {};
    const char* Configuration =
        "LogLibrary.defaultLogger=INFO, REMOVAL\r\n"
        "LogLibrary.appender.REMOVAL=TFileAppender\r\n"
        "LogLibrary.appender.REMOVAL.File=removal.log\r\n"
        "LogLibrary.appender.REMOVAL.AppDir=true\r\n"
        "LogLibrary.appender.REMOVAL.Append=true\r\n";
    const HANDLE File = CreateFileW(LogPath(L"KeltoCleaner.properties").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        return {};
    DWORD Written = 0;
    const bool Ok = WriteFile(File, Configuration, static_cast<DWORD>(strlen(Configuration)), &Written, nullptr);
    CloseHandle(File);
    return Ok ? Copy : std::wstring();
}

std::wstring LowerText(std::wstring AText)
{
    for (wchar_t& C : AText)
        C = static_cast<wchar_t>(towlower(C));
    return AText;
}

// Every file the removal must not have executed, or whose unregistration crashed or hung,
// is named in the removal's log with what happened; no other file is refused.
std::vector<std::wstring> CheckRemovalLog(const TFolders& AFolders, const TExpectation& AExpect)
{
    const unsigned AScenario = AExpect.Scenario;
    std::vector<std::wstring> Problems;
    std::vector<std::wstring> Lines;
    for (const std::wstring& Line : ReadLog(RemovalLogName))
        Lines.push_back(LowerText(Line));
    for (const TSeededFile& File : ExpectedFiles(AFolders, AExpect)) {
        if (!(File.FoundBy & AScenario))
            continue;
        // The search may have listed it under the system folder's other name.
        std::vector<std::wstring> Names = {LowerText(File.Path)};
        const std::wstring System = LowerText(AFolders.S);
        if (AFolders.Is64 && Names[0].starts_with(System))
            Names.push_back(LowerText(AFolders.S86) + Names[0].substr(System.size()));
        std::wstring Expected;
        switch (File.Execution) {
        case TExecution::Runs: Expected = L""; break;
        case TExecution::Refused:
            Expected = File.Kind == TFileKind::Uninstaller ? L"refused to start the uninstaller " : L"refused to load ";
            break;
        case TExecution::Crashes: Expected = L"crashed with exception"; break;
        case TExecution::Hangs: Expected = L"did not finish within"; break;
        }
        bool Named = false, Refused = false;
        for (const std::wstring& Line : Lines)
            for (const std::wstring& Name : Names)
                if (Line.find(Name) != std::wstring::npos) {
                    Named = Named || (!Expected.empty() && Line.find(Expected) != std::wstring::npos);
                    Refused = Refused || Line.find(L"refused") != std::wstring::npos;
                }
        if (!Expected.empty() && !Named)
            Problems.push_back(L"the removal's log does not say \"" + Expected + L"\" for " + File.Path);
        if (File.Execution == TExecution::Runs && Refused)
            Problems.push_back(L"the removal's log refuses a legitimate file: " + File.Path);
    }
    return Problems;
}

// A file that no seeding lays: the repeated search adds it between its two searches.
std::wstring LateFolder(const TFolders& AFolders)
{
    return AFolders.Pw() + L"KcLate";
}
std::wstring LateFile(const TFolders& AFolders)
{
    return LateFolder(AFolders) + L"\\KTWebCAppOCX.ocx";
}
void RemoveLateFile(const TFolders& AFolders)
{
    DeleteFileW(LateFile(AFolders).c_str());
    RemoveDirectoryW(LateFolder(AFolders).c_str());
}

// Waits for the search to end and returns the results list once it has settled: Next is
// back and neither it nor the list has changed for 1.5 s, so a search that is still
// unwinding, or one that starts late, is seen before the list is read.
std::wstring SettledResults(WizardSession& ARun, const std::string& AName)
{
    std::wstring Memo;
    const bool Searched = WaitUntilSteady(
        [&] {
            const std::wstring Now = ARun.Text(L"Memo1");
            const bool Same = Now == Memo;
            Memo = Now;
            return Same && ARun.Enabled(L"JvWizard1.Next");
        },
        1500, 240000);
    Check(Searched, AName + ": the search ends and its results list stays as it is for 1.5 s (waited up to 240 s)");
    while (!Memo.empty() && (Memo.back() == L'\n' || Memo.back() == L'\r'))
        Memo.pop_back();
    return Memo;
}

// How often the results list names each file.
std::map<std::wstring, int> ListedCounts(const TFolders& AFolders, const std::wstring& AMemo)
{
    std::map<std::wstring, int> Listed;
    for (const std::wstring& File : ListedFiles(AMemo))
        ++Listed[NormalizedPath(AFolders, File)];
    return Listed;
}

// Walks the wizard to the results page for the scenario; false when a page is missing.
bool SearchTo(WizardSession& ARun, TScenario AScenario)
{
    ARun.ClickWizard(L"Next");
    if (!ARun.WaitForPage(L"pageFastAdvancedSelection"))
        return false;
    if (AScenario == FastSearch) {
        ARun.ClickWizard(L"Next");
        return ARun.WaitForPage(L"pageResume");
    }
    ARun.ClickControl(L"radioGrpFastAdvancedSelection.1");
    ARun.ClickWizard(L"Next");
    if (!ARun.WaitForPage(L"pageSelect"))
        return false;
    if (AScenario == ComponentSearch) {
        for (const wchar_t* Box : {L"chk2_1", L"chkOV_OCX", L"chkKL_WComponents"})
            ARun.ClickControl(Box);
    } else {
        ARun.ClickControl(L"chk2_8");
        ARun.ClickControl(L"chkLimitSearch");
        if (!WaitUntil([&] { return ARun.Enabled(L"LabeledEditPath"); }, 5000))
            return false;
        SetText(ARun.Control(L"LabeledEditPath"), QueryFolders().Demo());
    }
    if (!WaitUntil([&] { return ARun.Enabled(L"JvWizard1.Next"); }, 5000))
        return false;
    ARun.ClickWizard(L"Next");
    return ARun.WaitForPage(L"pageResume");
}

void RunScenario(const std::wstring& AProgram, const std::wstring& AFixtures, const std::wstring& AArtifacts,
                 const std::wstring& ATag, const TRun& AScenario)
{
    const std::string Name = AScenario.Name;
    const std::wstring WName(Name.begin(), Name.end());
    std::printf("--- %s\n", Name.c_str());
    RemoveLateFile(QueryFolders());  // a failed repeated search may have left it
    DeleteFileW(LogPath(RemovalLogName).c_str());
    const auto SeedProblems = Seed(AFixtures, AProgram);
    for (const auto& P : SeedProblems)
        std::printf("seed: %s\n", Narrow(P).c_str());
    Check(SeedProblems.empty(), Name + ": the prefix is seeded");

    WizardSession Run(AProgram);
    if (!Run.Start() || !Run.AcceptLanguage()) {
        Check(false, Name + ": the wizard starts");
        return;
    }
    if (!SearchTo(Run, AScenario.Scenario)) {
        Check(false, Name + ": the results page is reached");
        return;
    }
    if (AScenario.Interruption != TInterruption::None) {
        // Interrupt only a search that is still running (Next comes back when it ends).
        Check(!Run.Enabled(L"JvWizard1.Next"), Name + ": the search is running");
        if (AScenario.Interruption == TInterruption::Cancel) {
            Run.ClickWizard(L"Cancel");
            std::wstring Question;
            Check(Run.Answer(IDYES, &Question) && Question == L"Confermi l'uscita dal programma?",
                  Name + ": Cancel during the search asks to confirm");
            Check(Run.Exited(60000), Name + ": the program ends once the search has unwound");
            TExpectation Expect;
            Expect.Scenario = AScenario.Scenario;
            const auto Problems = kc::fixture::Check(AProgram, Expect, 0);
            for (const auto& P : Problems)
                std::printf("  %s\n", Narrow(P).c_str());
            Check(Problems.empty(), Name + ": nothing was removed");
            return;
        }
        // Back and Next arrive together, so the search pumping its messages handles both:
        // the new search starts while the first one is still on the call stack below it.
        // The results are read once Next is back and the list has stayed as it is for a
        // while (SettledResults), so they are those of the search the clicks started.
        Click(Run.Control(L"JvWizard1.Back"));
        Click(Run.Control(L"JvWizard1.Next"));
        Check(Run.WaitForPage(L"pageResume"), Name + ": Back and Next start a new search");
    }
    std::wstring Memo = SettledResults(Run, Name);
    Run.Shot(AArtifacts + L"\\cleaner-" + ATag + L"-" + WName + L"-results.png");

    // The results list names exactly the seeded files this search must find.
    const TFolders Folders = QueryFolders();
    std::map<std::wstring, int> Listed = ListedCounts(Folders, Memo);
    std::map<std::wstring, int> Expected;
    for (const TSeededFile& File : SeededFiles(Folders))
        if (File.FoundBy & AScenario.Scenario)
            Expected[NormalizedPath(Folders, File.Path)] = 0;
    bool SameFiles = Listed.size() == Expected.size();
    for (const auto& [Path, Count] : Listed) {
        if (!Expected.count(Path)) {
            std::printf("  listed but not expected: %s\n", Narrow(Path).c_str());
            SameFiles = false;
        }
    }
    for (const auto& [Path, Count] : Expected)
        if (!Listed.count(Path))
            std::printf("  expected but not listed: %s\n", Narrow(Path).c_str());
    Check(SameFiles, Name + ": the results list names exactly the files to find");
    std::printf("  results list:\n");
    for (const std::wstring& File : ListedFiles(Memo))
        std::printf("    %s\n", Narrow(File).c_str());
    Check(Memo.starts_with(L"- Inizio ricerca file") && Count(Memo, L"- Ricerca file terminata") == 1
              && Memo.ends_with(L"- Ricerca file terminata"),
          Name + ": the results list has its header and one closing line, at the end");
    if (AScenario.Scenario == FastSearch && AScenario.Interruption == TInterruption::None)
        UndisturbedFastSearch = Listed;
    if (AScenario.Interruption == TInterruption::BackAndNext)
        Check(!UndisturbedFastSearch.empty() && Listed == UndisturbedFastSearch,
              Name + ": the new search lists each file as often as an undisturbed one");
    if (AScenario.Scenario != FolderSearch) {
        // The system folder is searched as itself and as the 32-bit system folder: on a
        // 64-bit system both names lead to the same files, which are listed twice.
        const int Times = Listed[NormalizedPath(Folders, Folders.S + L"CCubeX20.ocx")];
        Check(Times == (Folders.Is64 ? 2 : 1), Name + ": a file reached through two searched folders is listed "
                                                   + std::to_string(Times) + " time(s)");
    }
    if (AScenario.SearchAgain) {
        // A file laid after a search has ended is found by the next search: what one
        // search read of the folders is never used by another.
        const std::wstring Late = LateFile(Folders);
        CreateDirectoryW(LateFolder(Folders).c_str(), nullptr);
        const HANDLE H = CreateFileW(Late.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(H != INVALID_HANDLE_VALUE, Name + ": a new file is laid between the searches");
        CloseHandle(H);
        Run.ClickWizard(L"Back");
        Check(Run.WaitForPage(L"pageFastAdvancedSelection"), Name + ": Back leaves the results");
        Run.ClickWizard(L"Next");
        Check(Run.WaitForPage(L"pageResume"), Name + ": Next searches again");
        std::map<std::wstring, int> Again = ListedCounts(Folders, SettledResults(Run, Name + " (again)"));
        std::map<std::wstring, int> Expected = Listed;
        ++Expected[NormalizedPath(Folders, Late)];
        Check(Again == Expected, Name + ": the second search lists the new file once and everything else as before");
        RemoveLateFile(Folders);
    }

    std::vector<std::wstring> Replaced;
    if (AScenario.ReplaceFound) {
        // Another file, with the same name and content, put in a found control's place.
        const std::wstring Found = Folders.S + L"KeltoReader.ocx";
        const std::wstring Other = Folders.S + L"KcReplacement.tmp";
        Check(CopyFileW((AFixtures + L"\\KcTestControl.dll").c_str(), Other.c_str(), FALSE)
                  && MoveFileExW(Other.c_str(), Found.c_str(), MOVEFILE_REPLACE_EXISTING),
              Name + ": a found control is replaced after the search");
        Replaced.push_back(Found);
    }

    Run.ClickWizard(L"Next");
    Check(Run.WaitForPage(L"pageFinish"), Name + ": Next shows the finish page");
    Run.Shot(AArtifacts + L"\\cleaner-" + ATag + L"-" + WName + L"-finish.png");
    Run.ClickWizard(L"Finish");
    std::wstring Question;
    const bool Answered = Run.Answer(AScenario.AnswerYes ? IDYES : IDNO, &Question);
    Check(Answered && Question == L"Sei veramente sicuro di voler rimuovere i componenti della suite Kelto?",
          Name + ": Finish asks once for confirmation");
    DWORD ExitCode = 1;
    Check(Run.Exited(120000, &ExitCode), Name + ": the program ends after Finish");

    TExpectation Expect;
    Expect.Scenario = AScenario.Scenario;
    Expect.AnsweredYes = AScenario.AnswerYes;
    Expect.WebComponentsChecked = AScenario.WebComponentsChecked;
    Expect.Replaced = Replaced;
    const auto Problems = kc::fixture::Check(AProgram, Expect, 15000);
    for (const auto& P : Problems)
        std::printf("  %s\n", Narrow(P).c_str());
    Check(Problems.empty(), Name + ": exactly the expected files and keys are gone, controls unregistered once, "
                                   "uninstallers started with /S");
    if (AScenario.AnswerYes) {
        const auto LogProblems = CheckRemovalLog(QueryFolders(), Expect);
        for (const auto& P : LogProblems)
            std::printf("  %s\n", Narrow(P).c_str());
        Check(LogProblems.empty(), Name + ": the removal's log names every refused, crashed and hung file, and only those");
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        std::printf("usage: kc_cleaner_e2e PROGRAM.exe FIXTURES_DIR ARTIFACTS_DIR TAG [RUN...]\n");
        return 2;
    }
    const TRun Runs[] = {
        {"fast-no", FastSearch, false, false},
        {"fast-yes", FastSearch, true, false},
        {"component-yes", ComponentSearch, true, true},
        {"folder-yes", FolderSearch, true, false},
        // The abandoned first search must add nothing to the second one's list: the
        // list checks above then see each file as often as after an undisturbed search.
        {"fast-restarted", FastSearch, false, false, TInterruption::BackAndNext},
        {"fast-cancelled", FastSearch, false, false, TInterruption::Cancel},
        {"fast-again", FastSearch, false, false, TInterruption::None, true},
        // A found control replaced between the search and Finish is deleted, never loaded.
        {"fast-replaced", FastSearch, true, false, TInterruption::None, false, true},
    };
    const std::wstring Program = InstallProgram(argv[1]);
    Check(!Program.empty(), "the program is installed beside its logging configuration");
    if (Program.empty())
        return 1;
    int Done = 0;
    for (const TRun& R : Runs) {
        bool Chosen = argc == 5;
        for (int I = 5; I < argc; ++I)
            Chosen = Chosen || Narrow(argv[I]) == R.Name;
        if (Chosen) {
            RunScenario(Program, argv[2], argv[3], argv[4], R);
            ++Done;
        }
    }
    Check(Done > 0, "at least one run was chosen");
    std::printf("%s: %d failure(s)\n", Failures() ? "FAILED" : "PASSED", Failures());
    return Failures() ? 1 : 0;
}
