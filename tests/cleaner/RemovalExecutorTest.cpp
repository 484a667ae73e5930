// The removal's executor over a recording operating system: what it calls, in which
// order, what it logs, and what it reports for every action, when files are missing,
// listed twice, refused, or when the system refuses an action.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/RemovalExecutor.h"

using namespace kc::cleaner;

namespace {

using TLines = std::vector<std::wstring>;

// Answers from tables and writes down every call that acts, every pump and every log
// line, in order. Files exist while they are in Files; a successful deletion removes
// them. Keys not in Keys are absent.
class TRecordingSystem : public TRemovalSystem {
public:
    // The existence table. FileExists answers only from it, and a deletion that returns 0 erases
    // the path, so a path listed twice in a plan is gone by its second turn. UnregisterServer and
    // RunUninstaller never look at it, which leaves every existence check to the executor.
    std::set<std::wstring> Files;
    // Path-check answers for RefusalReason. An unlisted path gets a default TRefusal, which the
    // tests treat as passing. This check is not recorded in Calls, unlike the acts.
    std::map<std::wstring, TRefusal> Refusals;
    // Consulted only after ActRefusals, so an act refusal wins over any outcome set here.
    std::map<std::wstring, TUnregisterOutcome> Unregistrations; // otherwise unregistered
    // Error codes DeleteFoundFile returns for a path. A listed path is never erased, so its file
    // is still in Files afterwards, as Locked is at the end of the second test.
    std::map<std::wstring, std::uint32_t> DeleteErrors;
    // Keyed by the text KeyName renders, such as "HKCR\CLSID\{A} view 0", so entries must be
    // spelled exactly that way. Any other key reports Absent with code 0.
    std::map<std::wstring, TKeyDeletion> Keys;
    // Each entry is returned whole, so fields left out keep their defaults. The default run below
    // sets only LimitMs, and the tests expect it to be reported as Done with exit code 0.
    std::map<std::wstring, TUninstallerRun> Runs; // otherwise ended with exit code 0
    // Files the act itself refuses (the file it opened is not the one found), and why.
    std::map<std::wstring, std::wstring> ActRefusals;
    // Reason of the last deletion the act refused, held until TakeDeletionRefusal collects it. The
    // first test's outcomes carry this text, so the executor takes it after DeletionRefusedCode
    // comes back.
    std::optional<std::wstring> DeletionRefusal;
    // One ordered transcript of acts, pumps and log lines, so each test checks their interleaving
    // with a single comparison. FileExists, RefusalReason and TakeDeletionRefusal add nothing to
    // it.
    TLines Calls;

    bool FileExists(const std::wstring& APath) override { return Files.count(APath) > 0; }
    TRefusal RefusalReason(const std::wstring& APath) override
    {
        const auto It = Refusals.find(APath);
        return It == Refusals.end() ? TRefusal() : It->second;
    }
    // Records the call first, so even a refused act shows in Calls. An act refusal returns Refused
    // with code 0 and the reason, ahead of any entry in Unregistrations.
    TUnregisterOutcome UnregisterServer(const std::wstring& APath) override
    {
        Calls.push_back(L"unregister " + APath);
        if (const auto Refused = ActRefusals.find(APath); Refused != ActRefusals.end()) {
            TUnregisterOutcome Outcome{TUnregisterResult::Refused, 0};
            Outcome.Reason = Refused->second;
            return Outcome;
        }
        const auto It = Unregistrations.find(APath);
        return It == Unregistrations.end() ? TUnregisterOutcome{TUnregisterResult::Unregistered, 0} : It->second;
    }
    // The order is: record the call, then check for an act refusal (reason stored,
    // DeletionRefusedCode returned, file kept), then for a configured error (file kept), and
    // otherwise erase the file and return 0.
    std::uint32_t DeleteFoundFile(const std::wstring& APath) override
    {
        Calls.push_back(L"delete " + APath);
        if (const auto Refused = ActRefusals.find(APath); Refused != ActRefusals.end()) {
            DeletionRefusal = Refused->second;
            return DeletionRefusedCode;
        }
        const auto It = DeleteErrors.find(APath);
        if (It != DeleteErrors.end())
            return It->second;
        Files.erase(APath);
        return 0;
    }
    // Records the rendered name even when the key is absent, so every key action costs exactly one
    // call.
    TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) override
    {
        const std::wstring Name = KeyName(AKey, ARoot, AView);
        Calls.push_back(L"key " + Name);
        const auto It = Keys.find(Name);
        return It == Keys.end() ? TKeyDeletion{TKeyDeletionResult::Absent, 0} : It->second;
    }
    // Records path and parameters joined by one space. A refused start returns a run with only
    // Refusal set, and an unlisted path returns a run with LimitMs 600000 and every other field at
    // its default.
    TUninstallerRun RunUninstaller(const std::wstring& APath, const std::wstring& AParameters) override
    {
        Calls.push_back(L"start " + APath + L" " + AParameters);
        if (const auto Refused = ActRefusals.find(APath); Refused != ActRefusals.end())
            return TUninstallerRun{.Refusal = Refused->second};
        const auto It = Runs.find(APath);
        return It == Runs.end() ? TUninstallerRun{.LimitMs = 600000} : It->second;
    }
    // std::exchange hands back the stored reason and clears it in one step, so each refused
    // deletion's reason is taken once and a later call gets nullopt.
    std::optional<std::wstring> TakeDeletionRefusal() override { return std::exchange(DeletionRefusal, std::nullopt); }
    void ProcessMessages() override { Calls.push_back(L"pump"); }
    // Prefixes each line with its level and a space; any level other than Info and Warn prints as
    // ERROR.
    void Log(TRemovalLogLevel ALevel, const std::wstring& AText) override
    {
        const wchar_t* Level = ALevel == TRemovalLogLevel::Info ? L"INFO "
            : ALevel == TRemovalLogLevel::Warn                  ? L"WARN "
                                                                : L"ERROR ";
        Calls.push_back(Level + AText);
    }

    // Renders root, path and the view number in decimal: Key("CLSID\{A}", ClassesRoot, 0) gives
    // "HKCR\CLSID\{A} view 0". Every root other than ClassesRoot and CurrentUser prints as HKLM.
    static std::wstring KeyName(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
    {
        const wchar_t* Root = ARoot == TRegistryRoot::ClassesRoot ? L"HKCR\\"
            : ARoot == TRegistryRoot::CurrentUser                 ? L"HKCU\\"
                                                                  : L"HKLM\\";
        return Root + AKey + L" view " + std::to_wstring(AView);
    }
};

// Builders for the action kinds, so a plan reads as one call per action.
TRemovalAction Unregister(const std::wstring& APath)
{
    return {TRemovalStep::UnregisterControl, APath};
}
TRemovalAction Delete(const std::wstring& APath)
{
    return {TRemovalStep::DeleteFoundFile, APath};
}
TRemovalAction Key(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    return {TRemovalStep::DeleteKey, AKey, ARoot, AView};
}
// Every start passes "/S" as its parameters, with no root and view 0; the expected "start" lines
// rely on that suffix.
TRemovalAction Start(const std::wstring& APath)
{
    return {TRemovalStep::StartUninstaller, APath, TRegistryRoot::None, 0, L"/S"};
}

// Runs the plan and returns the outcome reported for each action, checking that every
// action is reported once, in the plan's order.
std::vector<TActionOutcome> Outcomes(const TRemovalPlan& APlan, TRecordingSystem& ASystem)
{
    std::vector<TActionOutcome> Reported;
    std::size_t Next = 0;
    ExecuteRemoval(APlan, ASystem, [&](const TRemovalAction& AAction, const TActionOutcome& AOutcome) {
        // Fails on a report beyond the plan's length; the guard on the next line then keeps the
        // index inside the plan.
        EXPECT_LT(Next, APlan.Actions.size());
        if (Next < APlan.Actions.size()) {
            EXPECT_EQ(AAction, APlan.Actions[Next]) << "reported out of order: action " << Next;
        }
        ++Next;
        Reported.push_back(AOutcome);
    });
    // Catches actions that were never reported, which the per-report checks cannot see.
    EXPECT_EQ(Next, APlan.Actions.size()) << "every action is reported";
    return Reported;
}

// Outcomes that set only the result. Code, reason, exit code and kind stay at their defaults, so a
// comparison also checks that none of them was filled in.
const TActionOutcome Done{TActionResult::Done};
const TActionOutcome Absent{TActionResult::Absent};

} // namespace

// A refusal by the act itself: to execute, the handle's checks tell no kind apart (the
// general reason); to delete, the file is no longer the one the search found.
static TActionOutcome ActRefused(const std::wstring& AWhy, TRefusalKind AKind = TRefusalKind::Untrusted)
{
    // Code 0 and no exit code; only the reason and the kind vary.
    return {TActionResult::Refused, 0, AWhy, std::nullopt, AKind};
}

// What passed the path's check may still be refused by the act, on the file it opened
// (another file put in the found one's place meanwhile): each act is reported as refused
// with the system's reason and logged, and nothing is tried again by path.
TEST(RemovalExecutor, AFileTheActRefusesIsReportedAsRefused)
{
    const std::wstring Control = L"C:\\x\\KeltoReader.ocx";
    const std::wstring File = L"C:\\x\\KeltoReader.inf";
    const std::wstring Uninstaller = L"C:\\x\\uninstallKeltoReader.exe";
    TRecordingSystem System;
    System.Files = {Control, File, Uninstaller};
    auto Why = [](const std::wstring& APath) { return APath + L" is no longer the file the search found"; };
    // Every found file gets its own act refusal, so all four acts below pass the path check and
    // are refused only at the act.
    for (const std::wstring& Path : System.Files)
        System.ActRefusals[Path] = Why(Path);

    // Control is both unregistered and deleted, so one file meets both kinds of act refusal.
    const TRemovalPlan Plan{{Unregister(Control), Delete(Control), Delete(File), Start(Uninstaller)}};
    // The unregistration and the start are reported with the default kind Untrusted, and each
    // deletion with Changed.
    EXPECT_EQ(Outcomes(Plan, System),
        (std::vector<TActionOutcome>{ActRefused(Why(Control)), ActRefused(Why(Control), TRefusalKind::Changed),
            ActRefused(Why(File), TRefusalKind::Changed), ActRefused(Why(Uninstaller))}));
    // The unregistration's refusal is logged before its pump, each deletion's refusal after its
    // pump, and the uninstaller's start has no pump at all.
    EXPECT_EQ(System.Calls,
        (TLines{L"unregister " + Control,
            L"WARN Refused to load " + Control + L" for its unregistration: " + Why(Control), L"pump",
            L"delete " + Control, L"pump", L"WARN Refused to delete " + Control + L": " + Why(Control),
            L"delete " + File, L"pump", L"WARN Refused to delete " + File + L": " + Why(File),
            L"start " + Uninstaller + L" /S",
            L"WARN Refused to start the uninstaller " + Uninstaller + L": " + Why(Uninstaller)}));
    EXPECT_EQ(System.Files, (std::set<std::wstring>{Control, File, Uninstaller})) << "nothing deleted";
}

TEST(RemovalExecutor, FilesAreCheckedWhenTheirTurnComesAndTheWindowIsKeptAlive)
{
    const std::wstring Good = L"C:\\windows\\system32\\CCubeX20.ocx";
    const std::wstring Planted = L"C:\\open\\KeltoReader.ocx";
    const std::wstring Gone = L"C:\\x\\KeltoReader.inf";
    const std::wstring Locked = L"C:\\x\\KTWebComponentsApp.exe";
    const std::wstring Crashing = L"C:\\x\\KeltoWebComponents.ocx";
    TRecordingSystem System;
    // Gone is left out of Files, so it never exists.
    System.Files = {Good, Planted, Locked, Crashing};
    // Planted fails the path check. Its unregistration is skipped without a call, yet its deletion
    // goes ahead and succeeds.
    System.Refusals[Planted] = {TRefusalKind::OthersMayChange, L"Everyone (S-1-1-0) may write C:\\open"};
    // TRecordingSystem cannot tell a file held open, so this code ends as a plain failure with
    // code 32 and an empty reason.
    System.DeleteErrors[Locked] = 32;
    // The crash code goes into the outcome unchanged and into the text as upper-case hex without a
    // prefix: 0xC0000005 becomes "exception C0000005". The deletion after it still runs.
    System.Unregistrations[Crashing] = {TUnregisterResult::Crashed, 0xC0000005};

    // Good is listed twice. Its first unregister and delete erase it, so the second pair finds it
    // missing and reports Absent with no call, no log and no pump.
    const TRemovalPlan Plan{{Unregister(Good), Delete(Good), Unregister(Planted), Delete(Planted), Delete(Gone),
        Delete(Locked), Unregister(Good), Delete(Good), Unregister(Crashing), Delete(Crashing)}};
    EXPECT_EQ(Outcomes(Plan, System),
        (std::vector<TActionOutcome>{
            Done,
            Done,
            {TActionResult::Refused, 0, L"Everyone (S-1-1-0) may write C:\\open", {}, TRefusalKind::OthersMayChange},
            Done,
            Absent,
            {TActionResult::Failed, 32, L""},
            Absent,
            Absent, // listed twice: gone the second time
            {TActionResult::Failed, 0xC0000005, L"crashed with exception C0000005"},
            Done,
        }));
    // A refused control is never unregistered but still deleted; a missing file costs no
    // call and no pump; the run goes on after a failure.
    EXPECT_EQ(System.Calls,
        (TLines{
            L"unregister " + Good,
            L"INFO Unregistration of " + Good + L": unregistered",
            L"pump",
            L"delete " + Good,
            L"pump",
            L"WARN Refused to load " + Planted + L" for its unregistration: Everyone (S-1-1-0) may write C:\\open",
            L"pump",
            L"delete " + Planted,
            L"pump",
            L"delete " + Locked,
            L"pump",
            L"unregister " + Crashing,
            L"ERROR Unregistration of " + Crashing + L": crashed with exception C0000005",
            L"pump",
            L"delete " + Crashing,
            L"pump",
        }));
    // Only Locked remains, because every deletion that returned 0 erased its file.
    EXPECT_EQ(System.Files, (std::set<std::wstring>{Locked}));
}

TEST(RemovalExecutor, EachUnregistrationOutcomeIsLoggedAtItsLevelAndReported)
{
    const std::wstring Control = L"C:\\x\\CCubeX30.ocx";
    // Failed, NotLoadable and NoEntryPoint log as WARN; TimedOut, NotStarted and NoExitCode log as
    // ERROR; only Refused is reported as a refusal instead of a failure.
    const struct {
        TUnregisterOutcome Outcome;
        const wchar_t* LogLine;
        TActionOutcome Reported;
    } Cases[] = {
        {{TUnregisterResult::Failed, 0x80004005},
            L"WARN Unregistration of C:\\x\\CCubeX30.ocx: DllUnregisterServer failed with 80004005",
            {TActionResult::Failed, 0x80004005, L"DllUnregisterServer failed with 80004005"}},
        {{TUnregisterResult::NotLoadable, 0},
            L"WARN Unregistration of C:\\x\\CCubeX30.ocx: cannot be loaded into a 32-bit process",
            {TActionResult::Failed, 0, L"cannot be loaded into a 32-bit process"}},
        {{TUnregisterResult::NoEntryPoint, 0},
            L"WARN Unregistration of C:\\x\\CCubeX30.ocx: has no DllUnregisterServer",
            {TActionResult::Failed, 0, L"has no DllUnregisterServer"}},
        {{TUnregisterResult::TimedOut, 3000},
            L"ERROR Unregistration of C:\\x\\CCubeX30.ocx: did not finish within 3000 ms and was ended",
            {TActionResult::Failed, 0, L"did not finish within 3000 ms and was ended"}},
        {{TUnregisterResult::NotStarted, 2},
            L"ERROR Unregistration of C:\\x\\CCubeX30.ocx: the unregistration process could not be started (error 2)",
            {TActionResult::Failed, 2, L"the unregistration process could not be started (error 2)"}},
        {{TUnregisterResult::NoExitCode, 6},
            L"ERROR Unregistration of C:\\x\\CCubeX30.ocx: the unregistration process's exit code cannot be read (error "
            L"6)",
            {TActionResult::Failed, 6, L"the unregistration process's exit code cannot be read (error 6)"}},
        // The child's own check before the load refused it: a refusal, not a failure.
        {{TUnregisterResult::Refused, 0},
            L"WARN Refused to load C:\\x\\CCubeX30.ocx for its unregistration: the unregistration process refused to "
            L"load it",
            {TActionResult::Refused, 0, L"the unregistration process refused to load it", {}, TRefusalKind::Untrusted}},
    };
    // TimedOut's 3000 appears only in the text and the reported code is 0, while the number from
    // NotStarted and NoExitCode is both the code and part of the text.
    for (const auto& Case : Cases) {
        // A fresh system per case, so no erased file or recorded call leaks from one case into the
        // next.
        TRecordingSystem System;
        System.Files = {Control};
        System.Unregistrations[Control] = Case.Outcome;
        // Whatever the unregistration's outcome, the deletion after it still runs and is Done.
        EXPECT_EQ(Outcomes({{Unregister(Control), Delete(Control)}}, System),
            (std::vector<TActionOutcome>{Case.Reported, Done}))
            << testing::PrintToString(std::wstring(Case.LogLine));
        EXPECT_EQ(
            System.Calls, (TLines{L"unregister " + Control, Case.LogLine, L"pump", L"delete " + Control, L"pump"}));
    }
}

// Key deletions are neither pumped nor logged: Calls holds nothing but the four key entries.
TEST(RemovalExecutor, KeysAreDeletedWithoutPumpingAndEachOutcomeIsReported)
{
    TRecordingSystem System;
    // Spelled as KeyName renders them. The TypeLib key and the current user's key are left out, so
    // they report Absent.
    System.Keys[L"HKCR\\CLSID\\{A} view 0"] = {TKeyDeletionResult::Deleted, 0};
    // A failing key reports Failed with its error code and an empty reason.
    System.Keys[L"HKCR\\Wow6432Node\\CLSID\\{A} view 2"] = {TKeyDeletionResult::Failed, 5};
    const TRemovalPlan Plan{
        {Key(L"CLSID\\{A}", TRegistryRoot::ClassesRoot, 0), Key(L"TypeLib\\{A}", TRegistryRoot::ClassesRoot, 2),
            Key(L"Wow6432Node\\CLSID\\{A}", TRegistryRoot::ClassesRoot, 2),
            Key(L"SOFTWARE\\classes\\.kelto", TRegistryRoot::CurrentUser, 0)}};
    EXPECT_EQ(
        Outcomes(Plan, System), (std::vector<TActionOutcome>{Done, Absent, {TActionResult::Failed, 5, L""}, Absent}));
    EXPECT_EQ(System.Calls,
        (TLines{L"key HKCR\\CLSID\\{A} view 0", L"key HKCR\\TypeLib\\{A} view 2",
            L"key HKCR\\Wow6432Node\\CLSID\\{A} view 2", L"key HKCU\\SOFTWARE\\classes\\.kelto view 0"}));
}

// Unlike deletions, no start is followed by a pump. A start refused by the path check is logged
// without a call, and a missing uninstaller costs no call and no log.
TEST(RemovalExecutor, UninstallersAreStartedWhenPresentAndTrusted)
{
    const std::wstring Reader = L"C:\\Program Files\\Kelto\\uninstallKeltoReader_ActiveX.exe";
    const std::wstring Planted = L"C:\\open\\Kelto\\uninstallKeltoWebComponents.exe";
    const std::wstring Gone = L"D:\\Old\\uninstallKeltoWebComponents.exe";
    const std::wstring Broken = L"D:\\Old\\uninstallKeltoReader_ActiveX.exe";
    TRecordingSystem System;
    System.Files = {Reader, Planted, Broken};
    // Planted fails the path check with kind Changed, so it is reported Refused with that kind and
    // is never started.
    System.Refusals[Planted] = {TRefusalKind::Changed, L"C:\\open\\Kelto is no longer the file the search found"};
    // A start error is reported as Failed with that code, and logged as WARN with the code in
    // parentheses.
    System.Runs[Broken] = {.StartError = 193};

    const TRemovalPlan Plan{{Start(Reader), Start(Planted), Start(Gone), Start(Broken)}};
    // A run that ends with exit code 0 is Done and carries the exit code 0 in its fourth field.
    EXPECT_EQ(Outcomes(Plan, System),
        (std::vector<TActionOutcome>{{TActionResult::Done, 0, L"", 0u},
            {TActionResult::Refused, 0, L"C:\\open\\Kelto is no longer the file the search found", {},
                TRefusalKind::Changed},
            Absent, {TActionResult::Failed, 193, L""}}));
    EXPECT_EQ(System.Calls,
        (TLines{
            L"start " + Reader + L" /S",
            L"INFO The uninstaller " + Reader + L" /S ended with exit code 0",
            L"WARN Refused to start the uninstaller " + Planted +
                L": C:\\open\\Kelto is no longer the file the search found",
            L"start " + Broken + L" /S",
            L"WARN Could not start the uninstaller " + Broken + L" /S (error 193)",
        }));
}

// In every case the outcome's code stays 0 and the number goes into the text. An exit code the run
// did report is also kept in the fourth field, even 0 when leftover processes had to be ended.
// Only a plain nonzero exit code logs as WARN; the rest log as ERROR.
TEST(RemovalExecutor, AnUninstallerThatFailsOrHadToBeEndedIsAFailureWithItsExitCode)
{
    const std::wstring U = L"C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe";
    const struct {
        TUninstallerRun Run;
        TActionOutcome Reported;
        const wchar_t* LogLine;
    } Cases[] = {
        {{.ExitCode = 5, .LimitMs = 600000}, {TActionResult::Failed, 0, L"exit code 5", 5u},
            L"WARN The uninstaller C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe /S ended with exit code 5"},
        {{.LimitMs = 2000, .TimedOut = true}, {TActionResult::Failed, 0, L"did not end within 2000 ms and was ended"},
            L"ERROR The uninstaller C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe /S did not end within "
            L"2000 ms and was ended"},
        {{.LimitMs = 2000, .LeftoversEnded = true},
            {TActionResult::Failed, 0,
                L"exit code 0; processes it started were still running after 2000 ms and were ended", 0u},
            L"ERROR The uninstaller C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe /S ended with exit code 0; "
            L"processes it started were still running after 2000 ms and were ended"},
        {{.ExitCodeError = 6, .LimitMs = 2000}, {TActionResult::Failed, 0, L"its exit code cannot be read (error 6)"},
            L"ERROR The uninstaller C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe /S ended, but its exit code "
            L"cannot be read (error 6)"},
    };
    // The unregistration's NoExitCode makes its error number the outcome's code; here error 6
    // stays only in the text.
    for (const auto& Case : Cases) {
        TRecordingSystem System;
        System.Files = {U};
        System.Runs[U] = Case.Run;
        EXPECT_EQ(Outcomes({{Start(U)}}, System), std::vector<TActionOutcome>{Case.Reported})
            << testing::PrintToString(std::wstring(Case.LogLine));
        // A run logs one line right after its start, and no pump follows.
        EXPECT_EQ(System.Calls, (TLines{L"start " + U + L" /S", Case.LogLine}));
    }
}

// With no observer passed, the removal still acts and pumps for its action.
TEST(RemovalExecutor, RunsWithoutAnObserver)
{
    TRecordingSystem System;
    const std::wstring File = L"C:\\x\\KeltoReader.inf";
    System.Files = {File};
    ExecuteRemoval({{Delete(File)}}, System);
    EXPECT_EQ(System.Calls, (TLines{L"delete " + File, L"pump"}));
}

namespace {

// A system that can tell a file held open by another process and leave its deletion to the
// next restart.
class THoldingSystem : public TRecordingSystem {
public:
    // Error codes HeldOpen counts as a file held by another process. The default is 32, the code
    // the tests put in DeleteErrors.
    std::set<std::uint32_t> InUseErrors = {32};
    // Errors for DeleteAtRestart; an unlisted path succeeds with 0.
    std::map<std::wstring, std::uint32_t> RestartErrors;
    // Holder text for FileHolders. An unlisted path gives an empty string, which is logged as no
    // holder at all.
    std::map<std::wstring, std::wstring> Holders;

    // Decides on the error alone and ignores the path.
    bool HeldOpen(const std::wstring& /*APath*/, std::uint32_t AError) override
    {
        return InUseErrors.count(AError) > 0;
    }
    // Records the scheduling, so each case shows whether the guards let it happen.
    std::uint32_t DeleteAtRestart(const std::wstring& APath) override
    {
        Calls.push_back(L"at restart " + APath);
        const auto It = RestartErrors.find(APath);
        return It == RestartErrors.end() ? 0 : It->second;
    }
    std::wstring FileHolders(const std::wstring& APath) override
    {
        const auto It = Holders.find(APath);
        return It == Holders.end() ? std::wstring() : It->second;
    }
};

} // namespace

TEST(RemovalExecutor, AFileHeldOpenGoesAtTheNextRestartWhenItPassesTheGuards)
{
    const std::wstring Path = L"C:\\x\\KeltoReader.inf";
    // One scenario: the deletion's error, the path check's answer, the scheduling's error, the
    // holder text, and the expected report and transcript.
    struct TCase {
        const char* Name;
        std::uint32_t DeleteError;
        TRefusal Refusal;
        std::uint32_t RestartError;
        std::wstring Holders;
        TActionOutcome Reported;
        TLines Calls;
    };
    // Every case first tries the deletion and pumps. A path-check refusal does not stop that
    // attempt (as with Planted earlier); for a held file it stops the scheduling, and the file is
    // left in place.
    const std::vector<TCase> Cases = {
        {"held, named by the system", 32, {}, 0, L"notepad.exe (1234)",
            {TActionResult::Scheduled, 32, L"notepad.exe (1234)"},
            {L"delete " + Path, L"pump", L"at restart " + Path,
                L"INFO Deletion of " + Path + L" left to the next restart; held by notepad.exe (1234)"}},
        {"held, holder unknown", 32, {}, 0, L"", {TActionResult::Scheduled, 32, L""},
            {L"delete " + Path, L"pump", L"at restart " + Path,
                L"INFO Deletion of " + Path + L" left to the next restart"}},
        // The machine would delete whatever the path leads to at its restart: a file that
        // fails the guards is left alone.
        {"held, untrusted", 32, {TRefusalKind::OthersMayChange, L"Everyone (S-1-1-0) may write C:\\x"}, 0,
            L"notepad.exe (1234)", {TActionResult::Failed, 32, L""},
            {L"delete " + Path, L"pump",
                L"WARN Refused to delete " + Path + L" at the next restart: Everyone (S-1-1-0) may write C:\\x"}},
        {"held, the restart's list refuses it", 32, {}, 5, L"", {TActionResult::Failed, 32, L""},
            {L"delete " + Path, L"pump", L"at restart " + Path,
                L"WARN Could not leave the deletion of " + Path + L" to the next restart (error 5)"}},
        {"not held: another error", 2, {}, 0, L"", {TActionResult::Failed, 2, L"", std::nullopt},
            {L"delete " + Path, L"pump"}},
    };
    // A failed scheduling still reports the deletion's code 32, not the scheduling's 5. A held
    // file the guards refuse is reported as Failed, not Refused.
    for (const auto& Case : Cases) {
        // Names the case in any failure from this iteration.
        SCOPED_TRACE(Case.Name);
        THoldingSystem System;
        System.Files = {Path};
        System.DeleteErrors[Path] = Case.DeleteError;
        // Only a refusing answer is stored; the default leaves the path unlisted, which passes the
        // check.
        if (Case.Refusal.Refused())
            System.Refusals[Path] = Case.Refusal;
        // Always written, because 0 and an empty string mean the same as no entry.
        System.RestartErrors[Path] = Case.RestartError;
        System.Holders[Path] = Case.Holders;
        EXPECT_EQ(Outcomes({{Delete(Path)}}, System), (std::vector<TActionOutcome>{Case.Reported}));
        EXPECT_EQ(System.Calls, Case.Calls);
    }
}

TEST(RemovalExecutor, ASystemThatCannotTellAFileInUseFailsTheDeletionAsBefore)
{
    const std::wstring Path = L"C:\\x\\KeltoReader.inf";
    TRecordingSystem System;
    System.Files = {Path};
    // TRecordingSystem overrides neither HeldOpen nor the restart hooks, so error 32 ends as a
    // plain failure here while THoldingSystem schedules it.
    System.DeleteErrors[Path] = 32;
    EXPECT_EQ(Outcomes({{Delete(Path)}}, System), (std::vector<TActionOutcome>{{TActionResult::Failed, 32, L""}}));
}
