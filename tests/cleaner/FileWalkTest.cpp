// The folder walk on real files under Wine: what is found, what is not entered, the stop
// flag raised by a window message while matches are being listed, and link loops.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cleaner/FileWalk.h"
#include "cleaner/SearchRun.h"
#include "platform/win32/Handles.h"

using namespace kc::cleaner;
using namespace kclog::win32;

namespace {

class FileWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t Temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, Temp);
        Root = std::wstring(Temp) + L"kc-walk-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(Root);
        ASSERT_TRUE(CreateDirectoryW(Root.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(Root); }

    void Dir(const std::wstring& ARelative, DWORD AAttributes = 0)
    {
        const std::wstring Path = Root + L"\\" + ARelative;
        ASSERT_TRUE(CreateDirectoryW(Path.c_str(), nullptr)) << Narrow(Path);
        if (AAttributes) {
            ASSERT_TRUE(SetFileAttributesW(Path.c_str(), AAttributes));
        }
    }
    void File(const std::wstring& ARelative, DWORD AAttributes = 0)
    {
        const std::wstring Path = Root + L"\\" + ARelative;
        UniqueFileHandle H(
            CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(H) << Narrow(Path);
        H.reset();
        if (AAttributes) {
            ASSERT_TRUE(SetFileAttributesW(Path.c_str(), AAttributes));
        }
    }
    std::vector<std::wstring> Search(const std::wstring& AName, const TFileWalkHooks& AHooks = {})
    {
        std::vector<std::wstring> Found;
        SearchFileTree(Found, Root, AName, AHooks);
        return Found;
    }
    std::vector<std::wstring> Paths(std::vector<std::wstring> ARelative)
    {
        for (auto& P : ARelative)
            P = Root + L"\\" + P;
        std::sort(ARelative.begin(), ARelative.end());
        return ARelative;
    }
    static std::vector<std::wstring> Sorted(std::vector<std::wstring> A)
    {
        std::sort(A.begin(), A.end());
        return A;
    }
    static std::string Narrow(const std::wstring& A) { return std::string(A.begin(), A.end()); }

    static void RemoveTree(const std::wstring& APath)
    {
        WIN32_FIND_DATAW Data;
        UniqueFindHandle Find(FindFirstFileW((APath + L"\\*").c_str(), &Data));
        if (Find) {
            do {
                const std::wstring Name = Data.cFileName;
                if (Name == L"." || Name == L"..")
                    continue;
                const std::wstring Child = APath + L"\\" + Name;
                SetFileAttributesW(Child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW(Child.c_str());
                } else if (!RemoveDirectoryW(Child.c_str())) {
                    // Not empty: a real folder (a link to a folder goes at once, without its target).
                    RemoveTree(Child);
                }
            } while (FindNextFileW(Find.get(), &Data));
            Find.reset();
        }
        SetFileAttributesW(APath.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(APath.c_str());
    }

    std::wstring Root;
};

// A hidden window that plays the Cancel button: a posted click sets the stop flag.
bool StopRequested = false;
LRESULT CALLBACK CancelWindowProc(HWND AWindow, UINT AMessage, WPARAM AW, LPARAM AL)
{
    if (AMessage == WM_COMMAND && LOWORD(AW) == IDCANCEL)
        StopRequested = true;
    return DefWindowProcW(AWindow, AMessage, AW, AL);
}

void PumpMessages()
{
    MSG Message;
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Message);
        DispatchMessageW(&Message);
    }
}

} // namespace

TEST_F(FileWalk, FindsHiddenAndSystemFilesButNeverEntersHiddenOrSystemFolders)
{
    File(L"CCubeX20.ocx");
    Dir(L"A");
    File(L"A\\CCUBEX20.OCX"); // the file system's matching ignores case
    Dir(L"A\\B");
    File(L"A\\B\\CCubeX20.ocx", FILE_ATTRIBUTE_HIDDEN);
    Dir(L"C");
    File(L"C\\CCubeX20.ocx", FILE_ATTRIBUTE_SYSTEM);
    Dir(L"C\\CCubeX20.ocx.d");
    File(L"C\\CCubeX20.ocx.d\\other.ocx");
    Dir(L"Named");
    Dir(L"Named\\CCubeX20.ocx"); // a folder with the name is entered, not listed
    File(L"Named\\CCubeX20.ocx\\CCubeX20.ocx");
    Dir(L"Hidden", FILE_ATTRIBUTE_HIDDEN);
    File(L"Hidden\\CCubeX20.ocx");
    Dir(L"System", FILE_ATTRIBUTE_SYSTEM);
    File(L"System\\CCubeX20.ocx");
    Dir(L"Visible");
    Dir(L"Visible\\UnderHidden", FILE_ATTRIBUTE_HIDDEN);
    File(L"Visible\\UnderHidden\\CCubeX20.ocx");

    std::vector<std::wstring> Scanned;
    const auto Found = Search(L"CCubeX20.ocx", {.ShowFolder = [&](const std::wstring& F) { Scanned.push_back(F); }});
    EXPECT_EQ(Sorted(Found),
        Paths({L"CCubeX20.ocx", L"A\\CCUBEX20.OCX", L"A\\B\\CCubeX20.ocx", L"C\\CCubeX20.ocx",
            L"Named\\CCubeX20.ocx\\CCubeX20.ocx"}));
    ASSERT_FALSE(Found.empty());
    EXPECT_EQ(Found.front(), Root + L"\\CCubeX20.ocx") << "a folder's matches come before its sub-folders'";
    // The label shows the folder being scanned, never one that was not entered.
    EXPECT_NE(std::find(Scanned.begin(), Scanned.end(), Root + L"\\A\\B\\"), Scanned.end());
    for (const std::wstring& Folder : Scanned)
        EXPECT_EQ(Folder.find(L"Hidden"), std::wstring::npos) << Narrow(Folder);

    // Walking the same tree again lists the files again: nothing is cached.
    SearchFileTree(const_cast<std::vector<std::wstring>&>(Found), Root, L"CCubeX20.ocx", {});
    EXPECT_EQ(Found.size(), 10u);
}

TEST_F(FileWalk, MissingFolderYieldsNothing)
{
    std::vector<std::wstring> Found;
    SearchFileTree(Found, Root + L"\\does-not-exist", L"CCubeX20.ocx", {});
    SearchFileTree(Found, Root + L"\\does-not-exist\\", L"CCubeX20.ocx", {.Stopped = [] { return false; }});
    EXPECT_TRUE(Found.empty());
}

TEST_F(FileWalk, CancelClickWhileMatchesAreListedEndsTheWalkKeepingWhatWasListed)
{
    File(L"KeltoReader.ocx");
    Dir(L"Sub");
    File(L"Sub\\KeltoReader.ocx");

    WNDCLASSW Class{};
    Class.lpfnWndProc = CancelWindowProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.lpszClassName = L"KcWalkCancel";
    RegisterClassW(&Class);
    HWND Window = CreateWindowW(L"KcWalkCancel", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance, nullptr);
    ASSERT_NE(Window, nullptr);

    StopRequested = false;
    std::vector<std::wstring> Found;
    std::vector<std::wstring> FoldersShown;
    SearchFileTree(Found, Root, L"KeltoReader.ocx",
        {.Pump =
                [&] {
                    if (Found.size() == 1 && !StopRequested) // the user clicks Cancel now
                        PostMessageW(Window, WM_COMMAND, IDCANCEL, 0);
                    PumpMessages();
                },
            .Stopped = [] { return StopRequested; },
            .ShowFolder = [&](const std::wstring& F) { FoldersShown.push_back(F); }});
    DestroyWindow(Window);

    EXPECT_TRUE(StopRequested);
    EXPECT_EQ(Found, std::vector<std::wstring>{Root + L"\\KeltoReader.ocx"});
    // The folder pass shows the folder once and stops at its first entry: Sub is never entered.
    EXPECT_EQ(FoldersShown, std::vector<std::wstring>{Root + L"\\"});
}

// What a walk did, in order: every hook call ("pump", "stopped?", "show <folder>") and the
// list it filled.
struct TTrace {
    std::vector<std::wstring> Calls;
    std::vector<std::wstring> Found;
    bool operator==(const TTrace&) const = default;
};

// A walk whose stop flag rises at the AStopAt-th question (0: never), with or without the
// listings of a search run.
TTrace Traced(const std::wstring& ARoot, const std::wstring& AName, std::size_t AStopAt, TFolderListings* AListings)
{
    TTrace Trace;
    std::size_t Asked = 0;
    const TFileWalkHooks Hooks{.Pump = [&] { Trace.Calls.push_back(L"pump"); },
        .Stopped =
            [&] {
                Trace.Calls.push_back(L"stopped?");
                return AStopAt != 0 && ++Asked >= AStopAt;
            },
        .ShowFolder = [&](const std::wstring& F) { Trace.Calls.push_back(L"show " + F); }};
    if (AListings)
        SearchFileTree(Trace.Found, ARoot, AName, Hooks, *AListings);
    else
        SearchFileTree(Trace.Found, ARoot, AName, Hooks);
    return Trace;
}

TEST_F(FileWalk, ListingsOfARunGiveTheSameFindsOrderAndHookCallsAsWalkingAfresh)
{
    // Mixed case, nested matches, hidden and system files and folders, a folder with the
    // searched name, names that only contain the searched one.
    File(L"CCubeX20.ocx");
    File(L"KeltoReader.OCX", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    File(L"CCubeX20.ocx.bak");
    Dir(L"a");
    File(L"a\\ccubex20.OCX", FILE_ATTRIBUTE_SYSTEM);
    File(L"a\\keltoreader.ocx");
    Dir(L"a\\Deep");
    Dir(L"a\\Deep\\er");
    File(L"a\\Deep\\er\\CCUBEX20.OCX");
    File(L"a\\Deep\\xCCubeX20.ocx");
    Dir(L"B");
    Dir(L"B\\CCubeX20.ocx");
    File(L"B\\CCubeX20.ocx\\CCubeX20.ocx");
    Dir(L"Hidden", FILE_ATTRIBUTE_HIDDEN);
    File(L"Hidden\\CCubeX20.ocx");
    Dir(L"Sys", FILE_ATTRIBUTE_SYSTEM);
    File(L"Sys\\KeltoReader.ocx");
    Dir(L"z");
    File(L"z\\KeltoReader.ocx");

    // One run's listings serve every name in turn, as the search's steps share them; the
    // pattern names are matched by the file system in both walks. The listings are read
    // through the directory handle, and again by FindFirstFileW as where a file system
    // refuses the handle's listing: both give what the fresh walk gives.
    // A budget of one byte keeps nothing beyond the folders the walk is inside.
    TFolderListings ByHandle, ByFindFiles(TFolderListings::TMethod::FindFiles),
        Tight(TFolderListings::TMethod::Automatic, 1);
    struct TCase {
        const wchar_t* Name;
        std::size_t Finds;
    };
    const TCase Cases[] = {{L"CCubeX20.ocx", 4}, {L"keltoreader.ocx", 3}, {L"KeltoReader.ocx", 3}, {L"absent.ocx", 0},
        {L"CCubeX2?.ocx", 4}, {L"*.ocx", 8}};
    for (TFolderListings* Listings : {&ByHandle, &ByFindFiles, &Tight}) {
        const char* Method = Listings == &ByHandle ? "listed by handle"
            : Listings == &Tight                   ? "kept within one byte"
                                                   : "listed by FindFirstFileW";
        for (const TCase& Case : Cases) {
            const TTrace Fresh = Traced(Root, Case.Name, 0, nullptr);
            EXPECT_EQ(Fresh.Found.size(), Case.Finds) << Narrow(Case.Name);
            EXPECT_EQ(Traced(Root, Case.Name, 0, Listings), Fresh) << Narrow(Case.Name) << ", " << Method;
            // The stop flag rising anywhere: in the file pass, the folder pass, deep down.
            for (std::size_t StopAt : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u}) {
                EXPECT_EQ(Traced(Root, Case.Name, StopAt, Listings), Traced(Root, Case.Name, StopAt, nullptr))
                    << Narrow(Case.Name) << " stopped at question " << StopAt << ", " << Method;
            }
        }
    }

    // The two ways really differ: only the handle's listing carries file indexes.
    auto Indexed = [&](TFolderListings& AListings) {
        const auto& Entries = AListings.Read(Root + L"\\", nullptr, nullptr).Entries;
        return std::count_if(Entries.begin(), Entries.end(), [](const auto& E) { return E.FileId != 0; });
    };
    EXPECT_GT(Indexed(ByHandle), 0);
    EXPECT_EQ(Indexed(ByFindFiles), 0);
}

TEST_F(FileWalk, ListingsBeyondTheBudgetLiveOnlyWhileTheWalkIsInsideThem)
{
    // A wide tree: twenty folders of ten sub-folders, a searched file deep in some.
    for (int A = 0; A < 20; ++A) {
        const std::wstring Top = L"t" + std::to_wstring(A);
        Dir(Top);
        for (int B = 0; B < 10; ++B) {
            Dir(Top + L"\\u" + std::to_wstring(B));
            File(Top + L"\\u" + std::to_wstring(B) + L"\\data.txt");
            if ((A + B) % 7 == 0)
                File(Top + L"\\u" + std::to_wstring(B) + L"\\CCubeX20.ocx");
        }
    }
    TFolderListings Unbounded(TFolderListings::TMethod::Automatic, SIZE_MAX);
    const TTrace Expected = Traced(Root, L"CCubeX20.ocx", 0, &Unbounded);
    const std::size_t Whole = Unbounded.HeldBytes();
    ASSERT_EQ(Expected.Found.size(), 28u);
    ASSERT_EQ(Unbounded.PeakBytes(), Whole);

    struct TCase {
        std::size_t Budget;
        const char* What;
    };
    for (const TCase Case : {TCase{1, "one byte"}, TCase{Whole / 3, "a third"}, TCase{Whole, "all"}}) {
        TFolderListings Bounded(TFolderListings::TMethod::Automatic, Case.Budget);
        // Two steps of a run over the same tree, as the search's steps share listings.
        for (int Step = 0; Step < 2; ++Step) {
            EXPECT_EQ(Traced(Root, L"CCubeX20.ocx", 0, &Bounded), Expected) << Case.What << ", step " << Step;
            EXPECT_LE(Bounded.HeldBytes(), Case.Budget) << Case.What;
        }
        // At most the budget plus the folders of one path from the root (three levels).
        EXPECT_LT(Bounded.PeakBytes(), Case.Budget + Whole / 10) << Case.What;
    }
}

TEST_F(FileWalk, ListingsAreReadOncePerRunAndAFreshRunSeesChanges)
{
    Dir(L"Sub");
    File(L"Sub\\CCubeX20.ocx");
    TFolderListings Run;
    std::vector<std::wstring> Found;
    SearchFileTree(Found, Root, L"CCubeX20.ocx", {}, Run);
    ASSERT_EQ(Found, std::vector<std::wstring>{Root + L"\\Sub\\CCubeX20.ocx"});

    // Changed after the first step of the run: a new file in a folder already read, a new
    // folder, a removed file.
    File(L"CCubeX20.ocx");
    Dir(L"New");
    File(L"New\\CCubeX20.ocx");
    ASSERT_TRUE(DeleteFileW((Root + L"\\Sub\\CCubeX20.ocx").c_str()));

    // Later steps of the same run walk what the run read...
    Found.clear();
    SearchFileTree(Found, Root, L"CCubeX20.ocx", {}, Run);
    EXPECT_EQ(Found, std::vector<std::wstring>{Root + L"\\Sub\\CCubeX20.ocx"});
    // ...and a folder the run has not read yet is read as it is now.
    Found.clear();
    SearchFileTree(Found, Root + L"\\New", L"CCubeX20.ocx", {}, Run);
    EXPECT_EQ(Found, std::vector<std::wstring>{Root + L"\\New\\CCubeX20.ocx"});

    // The next run reads afresh, as does a walk without listings.
    const std::vector<std::wstring> Now = Paths({L"CCubeX20.ocx", L"New\\CCubeX20.ocx"});
    TFolderListings NextRun;
    Found.clear();
    SearchFileTree(Found, Root, L"CCubeX20.ocx", {}, NextRun);
    EXPECT_EQ(Sorted(Found), Now);
    Found.clear();
    SearchFileTree(Found, Root, L"CCubeX20.ocx", {});
    EXPECT_EQ(Sorted(Found), Now);
}

TEST_F(FileWalk, AWalkEntersAtMostItsFolderBudgetAndSaysWhenItWasCutShort)
{
    // Seven folders in a line, the start included; a match at the top and one at the bottom.
    File(L"CCubeX20.ocx");
    std::wstring Folder;
    for (const wchar_t* Name : {L"a", L"b", L"c", L"d", L"e", L"f"}) {
        Folder += (Folder.empty() ? L"" : L"\\") + std::wstring(Name);
        Dir(Folder);
    }
    File(Folder + L"\\CCubeX20.ocx");

    struct TCase {
        std::size_t Budget;
        std::size_t Folders;
        bool CutShort;
        std::size_t Finds;
    };
    const TCase Cases[] = {{7, 7, false, 2}, {100, 7, false, 2}, {6, 6, true, 1}, {1, 1, true, 1}, {0, 0, true, 0}};
    for (const TCase& Case : Cases) {
        TFolderListings Listings;
        for (TFolderListings* Run : {static_cast<TFolderListings*>(nullptr), &Listings}) {
            TFileWalkHooks Hooks;
            Hooks.FolderBudget = Case.Budget;
            std::vector<std::wstring> Found;
            const TWalkResult Result = Run ? SearchFileTree(Found, Root, L"CCubeX20.ocx", Hooks, *Run)
                                           : SearchFileTree(Found, Root, L"CCubeX20.ocx", Hooks);
            const std::string What = "budget " + std::to_string(Case.Budget) + (Run ? ", listings" : ", afresh");
            EXPECT_EQ(Result.Folders, Case.Folders) << What;
            EXPECT_EQ(Result.CutShort, Case.CutShort) << What;
            EXPECT_EQ(Found.size(), Case.Finds) << What;
        }
    }
    EXPECT_EQ(TFileWalkHooks{}.FolderBudget, 200000u);
}

TEST_F(FileWalk, ASearchRunNamesEachStartingFolderWhoseWalkWasCutShortOnce)
{
    // The system folder has a sub-folder, the program-files folder none: with a budget of
    // one folder per walk, only the system folder's walks are cut short, and the fast
    // search walks it for several names.
    Dir(L"sys");
    Dir(L"sys\\sub");
    Dir(L"pf");
    TSearchFolders Folders;
    Folders.WindowsDirectory = Root + L"\\win";
    Folders.System = Folders.System86 = Root + L"\\sys\\";
    Folders.ProgramFiles = Folders.ProgramFiles86 = Root + L"\\pf\\";
    TSearchRunHooks Hooks;
    int Walks = 0;
    Hooks.SearchOne = [&Walks](std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
                          TFolderListings& AListings) {
        ++Walks;
        TFileWalkHooks Walk;
        Walk.FolderBudget = 1;
        return SearchFileTree(AList, AFolder, AName, Walk, AListings);
    };
    std::vector<std::wstring> Files, Uninstallers;
    const TSearchRunResult Result = RunSearch(TSearchChoice{}, Folders, Files, Uninstallers, Hooks);
    EXPECT_GT(Walks, 2);
    EXPECT_EQ(std::count(Result.CutShort.begin(), Result.CutShort.end(), Folders.System), 1);
    EXPECT_EQ(std::count(Result.CutShort.begin(), Result.CutShort.end(), Folders.ProgramFiles), 0);
    std::vector<std::wstring> Unique = Result.CutShort;
    std::sort(Unique.begin(), Unique.end());
    EXPECT_EQ(std::unique(Unique.begin(), Unique.end()), Unique.end()) << "each folder is named once";
}

// The folder tree with links is laid out from the Unix side by link-fixture.sh (Wine
// cannot create links itself); KC_LINK_FIXTURE names its root.
// The page's pacing of a walk's hooks. With no pause between pumps every pump runs and the
// label gets the folder named just before it, only when it changed; with a long pause only
// the first pump runs, and Flush hands the label the last folder named, once.
TEST(PacedWalkPage, TheLabelGetsTheLastFolderBeforeEachRealPumpAndAtFlushOnlyWhenItChanged)
{
    std::vector<std::wstring> Log;
    auto Pump = [&Log] { Log.push_back(L"pump"); };
    auto Label = [&Log](const std::wstring& AText) { Log.push_back(L"label " + AText); };

    TPacedWalkPage Every(Pump, Label, 0);
    TFileWalkHooks Hooks = Every.Hooks();
    Hooks.ShowFolder(L"A");
    Hooks.ShowFolder(L"B");
    Hooks.Pump();
    Hooks.ShowFolder(L"B");
    Hooks.Pump();
    Hooks.ShowFolder(L"C");
    Every.Flush();
    Every.Flush();
    EXPECT_EQ(Log, (std::vector<std::wstring>{L"label B", L"pump", L"pump", L"label C"}));

    Log.clear();
    TPacedWalkPage Seldom(Pump, Label, 3600 * 1000);
    Hooks = Seldom.Hooks();
    Hooks.Pump();
    for (const wchar_t* Folder : {L"X", L"Y", L"Z"}) {
        Hooks.ShowFolder(Folder);
        Hooks.Pump();
    }
    Seldom.Flush();
    Hooks.ShowFolder(L"Z");
    Seldom.Flush();
    EXPECT_EQ(Log, (std::vector<std::wstring>{L"pump", L"label Z"}));
}

TEST(FileWalkLinks, NoFolderLinkIsEntered)
{
    wchar_t Buffer[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KC_LINK_FIXTURE", Buffer, MAX_PATH))
        GTEST_SKIP() << "KC_LINK_FIXTURE is not set: run through CTest";
    const std::wstring Root = Buffer;
    ASSERT_NE(GetFileAttributesW((Root + L"\\A\\B\\loop").c_str()), INVALID_FILE_ATTRIBUTES) << "fixture missing";

    // No link is entered: neither the loop back to the root nor the side link to C, whose
    // file is found once, where it really lies. The same with the listings of a search
    // run, whose folders are known by their entries.
    std::vector<std::wstring> Expected = {Root + L"\\C\\CCubeX30.ocx", Root + L"\\CCubeX30.ocx"};
    std::sort(Expected.begin(), Expected.end());
    // Listed by FindFirstFileW, the folders carry no index and each is asked for its own.
    TFolderListings Listings, ByFindFiles(TFolderListings::TMethod::FindFiles);
    for (TFolderListings* Run : {static_cast<TFolderListings*>(nullptr), &Listings, &Listings, &ByFindFiles}) {
        std::vector<std::wstring> Found;
        if (Run)
            SearchFileTree(Found, Root, L"CCubeX30.ocx", {}, *Run);
        else
            SearchFileTree(Found, Root, L"CCubeX30.ocx", {});
        std::sort(Found.begin(), Found.end());
        EXPECT_EQ(Found, Expected) << (!Run ? "walking afresh"
                : Run == &Listings          ? "with listings"
                                            : "listed by FindFirstFileW");
    }
}

namespace {

std::wstring LinkFixture()
{
    wchar_t Buffer[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KC_LINK_FIXTURE", Buffer, MAX_PATH))
        return {};
    return Buffer;
}

} // namespace

TEST(FileWalkLinks, FolderLinksShowAsReparsePointsAndALinkToNothingIsNoMatch)
{
    const std::wstring Root = LinkFixture();
    if (Root.empty())
        GTEST_SKIP() << "KC_LINK_FIXTURE is not set: run through CTest";
    // Wine shows a Unix link to a folder as a reparse point (a link to a file as the file).
    for (const wchar_t* Link : {L"\\A\\side", L"\\A\\B\\loop"}) {
        const DWORD Attributes = GetFileAttributesW((Root + Link).c_str());
        ASSERT_NE(Attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(Attributes & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << Attributes;
    }
    // A link that leads nowhere is no match, whichever way its folder is listed.
    TFolderListings Listings, ByFindFiles(TFolderListings::TMethod::FindFiles);
    for (TFolderListings* Run : {static_cast<TFolderListings*>(nullptr), &Listings, &ByFindFiles}) {
        for (const wchar_t* Name : {L"dangling.ocx", L"dangling.oc?"}) {
            std::vector<std::wstring> Found;
            if (Run)
                SearchFileTree(Found, Root, Name, {}, *Run);
            else
                SearchFileTree(Found, Root, Name, {});
            EXPECT_TRUE(Found.empty()) << std::string(Found.empty() ? "" : "found a link");
        }
    }
    // The folder links are listed as reparse points, so the walk passes them by.
    TFolderListings Run;
    const TFolderListings::TListing& A = Run.Read(Root + L"\\A\\", nullptr, nullptr);
    const auto Side = std::find_if(A.Entries.begin(), A.Entries.end(), [](const auto& E) { return E.Name == L"side"; });
    ASSERT_NE(Side, A.Entries.end());
    EXPECT_TRUE(Side->Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(FileWalkLinks, AChainOfDoubledFolderLinksCostsOneVisitPerRealFolder)
{
    const std::wstring Root = LinkFixture();
    if (Root.empty())
        GTEST_SKIP() << "KC_LINK_FIXTURE is not set: run through CTest";
    // chain and d0 to d14: sixteen folders; followed, the links would make 2^14 paths to d14.
    TFolderListings Listings;
    for (TFolderListings* Run : {static_cast<TFolderListings*>(nullptr), &Listings}) {
        const ULONGLONG Start = GetTickCount64();
        std::vector<std::wstring> Found;
        const TWalkResult Result = Run ? SearchFileTree(Found, Root + L"\\chain", L"KeltoChain.ocx", {}, *Run)
                                       : SearchFileTree(Found, Root + L"\\chain", L"KeltoChain.ocx", {});
        EXPECT_EQ(Found, std::vector<std::wstring>{Root + L"\\chain\\d14\\KeltoChain.ocx"});
        EXPECT_EQ(Result.Folders, 16u);
        EXPECT_FALSE(Result.CutShort);
        EXPECT_LT(GetTickCount64() - Start, 5000u);
    }
}
