// The removal plan: for what a search found and what the user chose, the full list of
// actions in the order Finish runs them. The class keys of one identifier are shown as
// one "class-ids" line when they are exactly the key set's rows in the right views for
// the system (RegistryKeySetTest checks the key set itself); anything else shows key by
// key, so a wrong view or order still fails the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "cleaner/Catalogue.h"
#include "cleaner/CatalogueOldVersions.h"
#include "cleaner/RemovalPlan.h"

using namespace kc::cleaner;

namespace {

using TLines = std::vector<std::wstring>;

// Short root names for the printed lines; None, or any value outside the switch, prints as "(no
// root)".
std::wstring RootName(TRegistryRoot ARoot)
{
    switch (ARoot) {
    case TRegistryRoot::ClassesRoot: return L"HKCR";
    case TRegistryRoot::CurrentUser: return L"HKCU";
    case TRegistryRoot::LocalMachine: return L"HKLM";
    case TRegistryRoot::Users: return L"HKU";
    case TRegistryRoot::None: break;
    }
    return L"(no root)";
}

// One printed line per action. A key carries a view suffix only when its view is not ProcessView,
// so the FileTypeKeys lines, which have none, expect the process's own view.
std::wstring Line(const TRemovalAction& A)
{
    switch (A.Step) {
    case TRemovalStep::UnregisterControl: return L"unregister " + A.Target;
    case TRemovalStep::DeleteFoundFile: return L"delete " + A.Target;
    case TRemovalStep::DeleteKey: {
        std::wstring Text = L"key " + RootName(A.Root) + L"\\" + A.Target;
        if (A.View != ProcessView)
            Text += A.View == View32 ? L" @32" : A.View == View64 ? L" @64" : L" @?";
        return Text;
    }
    case TRemovalStep::StartUninstaller: return L"start " + A.Target + L" " + A.Parameters;
    case TRemovalStep::ProfileNotLoaded: return L"profile " + A.Target + L" " + A.Parameters;
    }
    return L"?";
}

// The plan as lines, with every complete key set of one identifier folded into one line.
TLines Lines(const TRemovalPlan& APlan, bool AIs64)
{
    TLines Out;
    const auto& Actions = APlan.Actions;
    for (std::size_t I = 0; I < Actions.size();) {
        const TRemovalAction& A = Actions[I];
        if (A.Step == TRemovalStep::DeleteKey && A.Root == TRegistryRoot::ClassesRoot &&
            A.Target.starts_with(L"CLSID\\")) {
            // Drops the six characters of "CLSID\", leaving the identifier: "CLSID\{A}" gives
            // "{A}".
            const std::wstring Guid = A.Target.substr(6);
            std::vector<TRemovalAction> Set;
            // Builds the complete expected set from ClassIDKeySet: each row's prefix plus the
            // identifier in the row's first view, and on a 64-bit system also in its second view,
            // so a 64-bit set is twice as long.
            for (const TClassIDKey& Row : ClassIDKeySet) {
                const std::wstring Key = std::wstring(Row.Prefix) + Guid;
                Set.push_back({TRemovalStep::DeleteKey, Key, Row.Root, Row.FirstView});
                if (AIs64)
                    Set.push_back({TRemovalStep::DeleteKey, Key, Row.Root, Row.SecondView});
            }
            if (Actions.size() - I >= Set.size() && std::equal(Set.begin(), Set.end(), Actions.begin() + I)) {
                Out.push_back(L"class-ids " + Guid);
                // Skips the whole folded set.
                I += Set.size();
                continue;
            }
        }
        Out.push_back(Line(A));
        ++I;
    }
    return Out;
}

// Takes the left list by value and appends, so expected plans can be written as sums of lists.
TLines operator+(TLines A, const TLines& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// One folded line per identifier in the table, in table order.
template <typename TTable> TLines ClassIDs(const TTable& AIdentifiers)
{
    TLines Out;
    for (const auto& G : AIdentifiers) {
        // decay_t strips the reference and const from the element's type, so TGUID tables are
        // formatted with GUIDToString and any other element is taken as text.
        if constexpr (std::is_same_v<std::decay_t<decltype(G)>, TGUID>)
            Out.push_back(L"class-ids " + GUIDToString(G));
        else
            Out.push_back(L"class-ids " + std::wstring(G));
    }
    return Out;
}

// Every plan in these tests contains these four sets, whatever was found or chosen.
const TLines ReaderKeys = {
    L"class-ids {E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}",
    L"class-ids {E8F6BEC2-AAE0-11D7-A5F8-0002B321BE0B}",
    L"class-ids {E8F6BEC4-AAE0-11D7-A5F8-0002B321BE0B}",
    L"class-ids {E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}",
};

// For each name: the dotted key in HKCR, then in the current user's classes, then the undotted
// pair, all in the process's view.
const TLines FileTypeKeys = {
    L"key HKCR\\.kelto",
    L"key HKCU\\SOFTWARE\\classes\\.kelto",
    L"key HKCR\\kelto",
    L"key HKCU\\SOFTWARE\\classes\\kelto",
    L"key HKCR\\.adm",
    L"key HKCU\\SOFTWARE\\classes\\.adm",
    L"key HKCR\\adm",
    L"key HKCU\\SOFTWARE\\classes\\adm",
    L"key HKCR\\.mrt",
    L"key HKCU\\SOFTWARE\\classes\\.mrt",
    L"key HKCR\\mrt",
    L"key HKCU\\SOFTWARE\\classes\\mrt",
    L"key HKCR\\.mrtx",
    L"key HKCU\\SOFTWARE\\classes\\.mrtx",
    L"key HKCR\\mrtx",
    L"key HKCU\\SOFTWARE\\classes\\mrtx",
};

// The web components' keys, with the current ProgID for the program's version.
TLines WebComponentKeys(const std::wstring& ACurrentProgID)
{
    // The current ProgID comes from the caller and follows the chosen version: 4.3.0 expects KT430
    // and 10.2.1 expects KT1021 in the cases below.
    return ClassIDs(WebComponentsOldGUIDs) + ClassIDs(WebComponentsTypeLibraryGUIDs) +
        TLines{L"key HKCR\\KLWebComponents.KTWebComponentsX"} + ClassIDs(WebAppOldGUIDs) +
        ClassIDs(WebAppTypeLibraryGUIDs) +
        TLines{L"key HKCR\\KT313", L"key HKCU\\SOFTWARE\\classes\\KT313", L"key HKCR\\KT314",
            L"key HKCU\\SOFTWARE\\classes\\KT314", L"key HKCR\\KT315", L"key HKCU\\SOFTWARE\\classes\\KT315",
            L"key HKCR\\" + ACurrentProgID, L"key HKCU\\SOFTWARE\\classes\\" + ACurrentProgID,
            L"key HKCR\\Software\\MozillaPlugins\\@kelto.it/KTWebComponentsApp",
            L"key HKCU\\Software\\MozillaPlugins\\@kelto.it/KTWebComponentsApp"};
}

// Folds letter case for a–z only. Other characters compare exactly, and the lengths must match
// first.
bool SameAsciiCase(const std::wstring& A, const std::wstring& B)
{
    auto Up = [](wchar_t C) { return C >= L'a' && C <= L'z' ? static_cast<wchar_t>(C - L'a' + L'A') : C; };
    return A.size() == B.size() &&
        std::equal(A.begin(), A.end(), B.begin(), [&](wchar_t X, wchar_t Y) { return Up(X) == Up(Y); });
}

// The machine's folders as the search lists them.
const std::wstring S = L"C:\\windows\\system32\\", S86 = L"C:\\windows\\syswow64\\";
const std::wstring P = L"C:\\Program Files\\", P86 = L"C:\\Program Files (x86)\\";
const std::wstring D = L"C:\\windows\\Downloaded Program Files\\";

// One scenario: the files and uninstallers the search listed, the user's choice, and the plan
// expected as printed lines.
struct TCase {
    const char* Name;
    std::vector<std::wstring> Files;
    std::vector<std::wstring> Uninstallers;
    TRemovalChoice Choice;
    TLines Expected;
};

} // namespace

// From the cases, the order is: each file's unregistration (controls only) and deletion in the
// order found, then the reader's class keys (twice with its box checked), then the web components'
// keys when their box is checked, then the file-type keys, and last each uninstaller once.
TEST(RemovalPlan, ListsEveryActionInTheOrderFinishRunsThem)
{
    // On a 64-bit system the uninstallers sit under the (x86) program-files folder.
    const std::wstring ReaderUninstaller32 = P + L"Kelto\\uninstallKeltoReader_ActiveX.exe";
    const std::wstring ReaderUninstaller64 = P86 + L"Kelto\\uninstallKeltoReader_ActiveX.exe";
    const std::wstring WebUninstaller64 = P86 + L"Kelto\\uninstallKeltoWebComponents.exe";
    const std::wstring U = L"D:\\Old installs\\";
    const std::vector<TCase> Cases = {
        {"fast search on a 32-bit system, no box checked",
            {S + L"CCubeX20.ocx", S + L"KELTOREADER.OCX", D + L"KeltoReader.inf", P + L"KTWebComponentsApp.exe",
                P + L"NPKTWebCApp313.dll", P + L"Kelto\\KeltoWebComponents.ocx"},
            {ReaderUninstaller32, P + L"Kelto\\uninstallKeltoWebComponents.exe"}, {},
            TLines{L"unregister " + S + L"CCubeX20.ocx", L"delete " + S + L"CCubeX20.ocx",
                L"unregister " + S + L"KELTOREADER.OCX", L"delete " + S + L"KELTOREADER.OCX",
                L"delete " + D + L"KeltoReader.inf", L"delete " + P + L"KTWebComponentsApp.exe",
                L"delete " + P + L"NPKTWebCApp313.dll", L"unregister " + P + L"Kelto\\KeltoWebComponents.ocx",
                L"delete " + P + L"Kelto\\KeltoWebComponents.ocx"} +
                ReaderKeys + FileTypeKeys +
                TLines{L"start " + ReaderUninstaller32 + L" /S",
                    L"start " + P + L"Kelto\\uninstallKeltoWebComponents.exe /S"}},
        // Both system folders lead to the same files, both program-files folders are one:
        // the search lists the same file twice, and the plan keeps both (the second is
        // gone when its turn comes), but starts the uninstaller once.
        {"fast search on a 64-bit system, no box checked",
            {S + L"CCubeX20.ocx", S86 + L"CCubeX20.ocx", P86 + L"Kelto\\KeltoReader.ocx",
                P86 + L"Kelto\\KeltoReader.ocx", D + L"KeltoWebComponents.inf"},
            {ReaderUninstaller64, ReaderUninstaller64, WebUninstaller64}, {.Is64BitSystem = true},
            TLines{L"unregister " + S + L"CCubeX20.ocx", L"delete " + S + L"CCubeX20.ocx",
                L"unregister " + S86 + L"CCubeX20.ocx", L"delete " + S86 + L"CCubeX20.ocx",
                L"unregister " + P86 + L"Kelto\\KeltoReader.ocx", L"delete " + P86 + L"Kelto\\KeltoReader.ocx",
                L"unregister " + P86 + L"Kelto\\KeltoReader.ocx", L"delete " + P86 + L"Kelto\\KeltoReader.ocx",
                L"delete " + D + L"KeltoWebComponents.inf"} +
                ReaderKeys + FileTypeKeys +
                TLines{L"start " + ReaderUninstaller64 + L" /S", L"start " + WebUninstaller64 + L" /S"}},
        // Checked, the reader's box adds its earlier identifiers: the same four, so each
        // goes twice.
        {"by component on a 64-bit system, the reader's box checked", {S + L"KeltoReader.ocx"}, {ReaderUninstaller64},
            {.ReaderOldVersions = true, .Is64BitSystem = true},
            TLines{L"unregister " + S + L"KeltoReader.ocx", L"delete " + S + L"KeltoReader.ocx"} + ReaderKeys +
                ReaderKeys + FileTypeKeys + TLines{L"start " + ReaderUninstaller64 + L" /S"}},
        {"by component on a 32-bit system, the web components' box checked, version 4.3.0", {P + L"KTWebCAppOCX.ocx"},
            {}, {.WebComponents = true, .Major = 4, .Minor = 3, .Release = 0},
            TLines{L"unregister " + P + L"KTWebCAppOCX.ocx", L"delete " + P + L"KTWebCAppOCX.ocx"} + ReaderKeys +
                WebComponentKeys(L"KT430") + FileTypeKeys},
        {"by component on a 64-bit system, both boxes checked, version 10.2.1", {}, {WebUninstaller64},
            {.ReaderOldVersions = true,
                .WebComponents = true,
                .Is64BitSystem = true,
                .Major = 10,
                .Minor = 2,
                .Release = 1},
            ReaderKeys + ReaderKeys + WebComponentKeys(L"KT1021") + FileTypeKeys +
                TLines{L"start " + WebUninstaller64 + L" /S"}},
        // In a folder the boxes still choose the keys, whatever the search found there.
        {"in a folder, no box checked", {U + L"CCubeX40.ocx", U + L"sub\\KeltoReader.inf", U + L"NPKTWebCApp316.dll"},
            {U + L"uninstallKeltoReader_ActiveX.exe", U + L"sub\\uninstallKeltoWebComponents.exe"},
            {.Is64BitSystem = true},
            TLines{L"unregister " + U + L"CCubeX40.ocx", L"delete " + U + L"CCubeX40.ocx",
                L"delete " + U + L"sub\\KeltoReader.inf", L"delete " + U + L"NPKTWebCApp316.dll"} +
                ReaderKeys + FileTypeKeys +
                TLines{L"start " + U + L"uninstallKeltoReader_ActiveX.exe /S",
                    L"start " + U + L"sub\\uninstallKeltoWebComponents.exe /S"}},
        {"nothing found, nothing checked", {}, {}, {}, ReaderKeys + FileTypeKeys},
    };
    // Lines folds with the same 64-bit flag the plan was built for, so class keys in the other
    // system's views stay unfolded and fail the comparison.
    for (const TCase& Case : Cases) {
        const TRemovalPlan Plan = BuildRemovalPlan(Case.Files, Case.Uninstallers, Case.Choice, SameAsciiCase);
        EXPECT_EQ(Lines(Plan, Case.Choice.Is64BitSystem), Case.Expected) << Case.Name;
    }
}

TEST(RemovalPlan, StartsEachUninstallerOnceAsTheFileSystemComparesNames)
{
    const std::wstring A = L"C:\\Program Files\\Kelto\\uninstallKeltoReader_ActiveX.exe";
    const std::wstring B = L"C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe";
    const std::wstring C = L"D:\\Old\\uninstallKeltoWebComponents.exe";
    // A's case variant and B's repeats name files already listed; C differs in folder and stays.
    const std::vector<std::wstring> Found = {
        A,
        B,
        L"c:\\PROGRAM FILES\\kelto\\UNINSTALLKELTOREADER_ACTIVEX.EXE",
        B,
        C,
        L"C:\\program files\\Kelto\\uninstallKeltoWebComponents.EXE",
    };
    // Builds a plan with no files and the default choice, keeping only the start lines.
    auto Started = [&](const TSameFileName& ASameName) {
        TLines Out;
        for (const TRemovalAction& Action : BuildRemovalPlan({}, Found, {}, ASameName).Actions)
            if (Action.Step == TRemovalStep::StartUninstaller)
                Out.push_back(Line(Action));
        return Out;
    };
    // The first spelling found is the one started, in the order found.
    EXPECT_EQ(Started(SameAsciiCase), (TLines{L"start " + A + L" /S", L"start " + B + L" /S", L"start " + C + L" /S"}));
    // The comparison is the caller's: compared exactly, only the repeated entry goes.
    const TLines Exact = Started([](const std::wstring& X, const std::wstring& Y) { return X == Y; });
    // Exact comparison drops only the repeated B, leaving five of the six.
    EXPECT_EQ(Exact.size(), Found.size() - 1);
}

// The extension counts only on the last path component, after a backslash or a forward slash, and
// in any letter case.
TEST(RemovalPlan, ControlsAreTheFilesEndingInOcxInAnyCase)
{
    const struct {
        const wchar_t* Path;
        bool Control;
    } Cases[] = {
        {L"C:\\windows\\system32\\CCubeX20.ocx", true},
        {L"C:\\windows\\system32\\CCUBEX20.OCX", true},
        {L"C:\\x\\KeltoReader.Ocx", true},
        {L"C:/x/KeltoReader.oCX", true},
        {L"C:\\x\\KeltoReader.inf", false},
        {L"C:\\x\\KTWebComponentsApp.exe", false},
        {L"C:\\x\\KeltoReader.ocx.bak", false},
        {L"C:\\x\\KeltoReader.ocxx", false},
        {L"C:\\x.ocx\\KeltoReader", false},
        {L"C:/x.ocx/KeltoReader", false},
        {L"KeltoReader", false},
    };
    // Checks the predicate, and that the plan starts with an unregistration exactly when the file
    // is a control.
    for (const auto& Case : Cases) {
        EXPECT_EQ(IsControlFile(Case.Path), Case.Control) << testing::PrintToString(std::wstring(Case.Path));
        const TRemovalPlan Plan = BuildRemovalPlan({Case.Path}, {}, {}, SameAsciiCase);
        // front() needs a non-empty plan; one found file always yields at least its deletion.
        EXPECT_EQ(Plan.Actions.front().Step == TRemovalStep::UnregisterControl, Case.Control)
            << testing::PrintToString(std::wstring(Case.Path));
    }
}
