// The cleaner's fast search on a Windows machine (a Wine prefix) seeded with a large tree,
// beside the physical floor: one recursive enumeration of the folders the search walks.
//
//   kc_search_bench run      seed the tree when the prefix lacks it, warm both walks once,
//                            then time the search and the floor; prints
//                            "RESULT search.ours.s <seconds>" and "RESULT search.floor.s <seconds>",
//                            and "RESULT search.walk.s <seconds>": the same search with hooks
//                            that do nothing (the walk without the page's pumping and label),
//                            the tree's size and the peak memory of the process above its
//                            size before the first search
//   kc_search_bench run large    the same on a tree ten times larger (its own prefix: both
//                            trees in one prefix would make the small case walk both), plus
//                            the search in a folder over the whole drive C:\ beside one
//                            enumeration of the drive ("RESULT search.large.drive.s" and
//                            "RESULT search.large.drivefloor.s")
//   kc_search_bench seed     only lay the tree (once per prefix; the Kelto files every time)
//   kc_search_bench ours     time the search alone (for profiling)
//   kc_search_bench fresh    time the search with every step walking the file system afresh
//   kc_search_bench floor    time the floor alone (for profiling)
//
// The search runs as the results page runs it: the fast search's steps in table order, each
// folder resolved when its step starts, one folder walk per step into the files' or the
// uninstallers' list over the folder listings of the run, with the page's hooks: a real
// message pump, the stop flag and a real label (a message-only window) that shows the
// folder being scanned. Every run checks that the search found exactly the seeded Kelto
// files, step by step; a difference fails the run.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/FileWalk.h"
#include "tests/fixtures/Leftovers.h"
#include "cleaner/SearchPlan.h"
#include "platform/win32/Handles.h"

namespace {

using namespace kc;

// The synthetic tree below each root: Tops x Groups x Units folders; every unit folder
// holds UnitFiles files and every group folder GroupFiles. The standard tree has 20,000
// files in 2,220 folders over both roots, the large one 204,000 files in 20,420 folders.
struct TShape {
    const wchar_t* TreeName;
    int Tops, Groups, Units, UnitFiles, GroupFiles;
    const wchar_t* ResultPrefix;
};
constexpr TShape StandardShape{L"KcBenchTree", 10, 10, 10, 9, 10, L"search."};
constexpr TShape LargeShape{L"KcBenchTreeL", 10, 20, 50, 10, 10, L"search.large."};
const TShape* Shape = &StandardShape;

void Print(const std::wstring& AText)
{
    std::fputws((AText + L"\n").c_str(), stdout);
    std::fflush(stdout);
}

void Fail(const std::wstring& AText)
{
    std::fputws((L"kc_search_bench: " + AText + L"\n").c_str(), stderr);
    std::exit(1);
}

// The process's resident memory now, and the most it ever had. (Resident, not committed:
// Wine reports no peak of committed memory, and the resident peak is what the search costs
// the machine.)
std::size_t ResidentBytes(bool APeak)
{
    PROCESS_MEMORY_COUNTERS Counters{};
    Counters.cb = sizeof Counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &Counters, sizeof Counters))
        Fail(L"cannot read the process's memory counters");
    return APeak ? Counters.PeakWorkingSetSize : Counters.WorkingSetSize;
}

double Now()
{
    static LARGE_INTEGER Frequency{};
    if (!Frequency.QuadPart)
        QueryPerformanceFrequency(&Frequency);
    LARGE_INTEGER Count;
    QueryPerformanceCounter(&Count);
    return static_cast<double>(Count.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

std::wstring Lower(std::wstring AText)
{
    CharLowerBuffW(AText.data(), static_cast<DWORD>(AText.size()));
    return AText;
}

std::wstring FileName(const std::wstring& APath)
{
    return APath.substr(APath.find_last_of(L'\\') + 1);
}

bool MakeFile(const std::wstring& APath, DWORD AAttributes = 0)
{
    SetFileAttributesW(APath.c_str(), FILE_ATTRIBUTE_NORMAL);
    kclog::win32::UniqueFileHandle H(
        CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!H)
        return false;
    H.reset();
    return AAttributes == 0 || SetFileAttributesW(APath.c_str(), AAttributes);
}

void MakeParents(const std::wstring& APath)
{
    for (std::size_t Pos = APath.find(L'\\', 3); Pos != std::wstring::npos; Pos = APath.find(L'\\', Pos + 1))
        CreateDirectoryW(APath.substr(0, Pos).c_str(), nullptr);
}

// A Kelto file the bench lays down and whether the fast search must find it.
struct TKeltoFile {
    std::wstring Path;
    DWORD Attributes;
    bool Found;
};

// The fixtures' left-overs, plus copies deep inside the synthetic tree: one in mixed case
// under the system folder, one under the program-files folder, one in a hidden folder.
std::vector<TKeltoFile> KeltoFiles(const fixture::TFolders& AFolders)
{
    std::vector<TKeltoFile> Files;
    for (const fixture::TSeededFile& File : fixture::SeededFiles(AFolders))
        Files.push_back({File.Path, File.Attributes, (File.FoundBy & fixture::FastSearch) != 0});
    const std::wstring S = AFolders.S + Shape->TreeName + L"7\\", P = AFolders.Pw() + Shape->TreeName + L"4\\";
    Files.push_back({S + L"Group3\\Unit5\\ccubex20.OCX", 0, true});
    Files.push_back({P + L"Group9\\Unit0\\KTWebComponentsApp.exe", FILE_ATTRIBUTE_READONLY, true});
    Files.push_back({P + L"Group2\\KcHiddenCache\\KTWebCAppOCX.ocx", 0, false});
    // Near misses: a folder called like a searched file (entered, not listed) and names
    // that only contain a searched name.
    Files.push_back({S + L"Group1\\KeltoReader.ocx\\readme.txt", 0, false});
    Files.push_back({S + L"Group1\\KeltoReader.ocx.bak", 0, false});
    Files.push_back({P + L"Group5\\xKTWebCAppOCX.ocx", 0, false});
    return Files;
}

std::vector<std::wstring> HiddenFolders(const fixture::TFolders& AFolders)
{
    std::vector<std::wstring> Folders;
    for (const fixture::TSeededFolder& Folder : fixture::SeededFolders(AFolders))
        Folders.push_back(Folder.Path);
    Folders.push_back(AFolders.Pw() + Shape->TreeName + L"4\\Group2\\KcHiddenCache");
    return Folders;
}

// Lays the synthetic tree under the system and the program-files folder (once: a complete
// tree leaves a marker), then the Kelto files (every time, so a run never depends on what
// an earlier one left).
void Seed(const fixture::TFolders& AFolders)
{
    const std::wstring Roots[] = {AFolders.S, AFolders.Pw()};
    const std::wstring Marker = AFolders.Pw() + Shape->TreeName + L".complete";
    if (GetFileAttributesW(Marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const double Start = Now();
        static const wchar_t* const Kinds[] = {L"lib%03d.dll", L"Data%03d.DAT", L"res%03d.Mui", L"Setup%03d.inf",
            L"readme%03d.txt", L"Engine%03d.ocx", L"CUBE%03d.OCX", L"helper%03d.exe", L"Table%03d.tlb",
            L"notes%03d.log"};
        int Folders = 0, Files = 0;
        auto Lay = [&](const std::wstring& AFolder, int ACount, int ASalt) {
            if (!CreateDirectoryW(AFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                Fail(L"cannot create " + AFolder);
            ++Folders;
            for (int I = 0; I < ACount; ++I) {
                wchar_t Name[32];
                swprintf(Name, 32, Kinds[(I + ASalt) % 10], (ASalt * 7 + I) % 1000);
                if (!MakeFile(AFolder + L"\\" + Name))
                    Fail(L"cannot create " + AFolder + L"\\" + Name);
                ++Files;
            }
        };
        for (const std::wstring& Root : Roots)
            for (int T = 0; T < Shape->Tops; ++T) {
                const std::wstring Top = Root + Shape->TreeName + std::to_wstring(T);
                Lay(Top, 0, T);
                for (int G = 0; G < Shape->Groups; ++G) {
                    const std::wstring Group = Top + L"\\Group" + std::to_wstring(G);
                    Lay(Group, Shape->GroupFiles, T * Shape->Groups + G);
                    for (int U = 0; U < Shape->Units; ++U)
                        Lay(Group + L"\\Unit" + std::to_wstring(U), Shape->UnitFiles,
                            (T * Shape->Groups + G) * Shape->Units + U);
                }
            }
        if (!MakeFile(Marker))
            Fail(L"cannot create " + Marker);
        std::fwprintf(
            stderr, L"kc_search_bench: laid %d files in %d folders in %.1f s\n", Files, Folders, Now() - Start);
    }
    for (const std::wstring& Folder : HiddenFolders(AFolders))
        SetFileAttributesW(Folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const TKeltoFile& File : KeltoFiles(AFolders)) {
        MakeParents(File.Path);
        if (!MakeFile(File.Path, File.Attributes))
            Fail(L"cannot create " + File.Path);
    }
    for (const fixture::TSeededFolder& Folder : fixture::SeededFolders(AFolders))
        if (!SetFileAttributesW(Folder.Path.c_str(), Folder.Attributes))
            Fail(L"cannot set the attributes of " + Folder.Path);
    if (!SetFileAttributesW(HiddenFolders(AFolders).back().c_str(), FILE_ATTRIBUTE_HIDDEN))
        Fail(L"cannot hide " + HiddenFolders(AFolders).back());
}

cleaner::TSearchFolders SearchFolders(const fixture::TFolders& F)
{
    return {F.Windows, F.S, F.S86, F.P, F.P86, F.Is64};
}

std::vector<cleaner::TSearchStep> FastSteps(bool AIs64)
{
    cleaner::TSearchChoice Choice;
    Choice.Is64BitSystem = AIs64;
    return cleaner::SearchSteps(Choice);
}

// The search in a folder with every component chosen: each of its steps walks the folder
// the user typed.
std::vector<cleaner::TSearchStep> FolderSteps(bool AIs64)
{
    cleaner::TSearchChoice Choice;
    Choice.Advanced = Choice.LimitSearch = true;
    Choice.Is64BitSystem = AIs64;
    Choice.Olap20 = Choice.Olap30 = Choice.Olap40 = Choice.Reader = Choice.WebComponents = true;
    return cleaner::SearchSteps(Choice);
}

// The whole drive, as an administrator would type it into the folder field.
constexpr const wchar_t* DriveFolder = L"C:\\";

// The page's label and its message pump, without showing a window.
class TPage {
public:
    TPage()
    {
        // A message-only window: it needs no screen, and its text is set as a label's is.
        FWindow = CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD, 0, 0, 400, 20, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!FWindow)
            Fail(L"cannot create the label window");
    }
    ~TPage() { DestroyWindow(FWindow); }

    // The page's hooks as the wizard's: the queue looked at every 10 ms, the label handed
    // the folder just before (see cleaner::TPacedWalkPage). Counted: the walk's calls, the
    // looks at the queue and the label changes.
    cleaner::TFileWalkHooks Hooks()
    {
        FPaced = std::make_unique<cleaner::TPacedWalkPage>(
            [this] {
                ++FQueueLooks;
                MSG Message;
                while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&Message);
                    DispatchMessageW(&Message);
                }
            },
            [this](const std::wstring& ABase) {
                ++FLabelChanges;
                SetWindowTextW(FWindow, ABase.c_str());
            });
        cleaner::TFileWalkHooks H;
        H.Pump = [this] {
            ++FPumps;
            FPaced->Pump();
        };
        H.Stopped = [this] { return FStop; };
        H.ShowFolder = [this](const std::wstring& ABase) {
            ++FLabels;
            FPaced->ShowFolder(ABase);
        };
        return H;
    }
    // What the wizard does when a step's walk is done.
    void StepDone()
    {
        if (FPaced)
            FPaced->Flush();
    }

    // The stop flag alone: the walk without the page's work (no pumping, no label).
    cleaner::TFileWalkHooks QuietHooks()
    {
        cleaner::TFileWalkHooks H;
        H.Stopped = [this] { return FStop; };
        return H;
    }

    // Hook calls so far.
    std::size_t FPumps = 0, FQueueLooks = 0, FLabels = 0, FLabelChanges = 0;

private:
    HWND FWindow = nullptr;
    bool FStop = false;
    std::unique_ptr<cleaner::TPacedWalkPage> FPaced;
};

// What one search run found, step by step.
struct TRun {
    std::vector<std::vector<std::wstring>> PerStep;
    std::size_t MemoLines = 0;
    std::size_t ListingPeakBytes = 0;
};

// The fast search as the results page runs it: the folder listings read by one step are
// reused by the later steps of the same run (AFresh: every step walks the file system
// afresh, as the search did before listings were reused).
TRun SearchComponents(const fixture::TFolders& AFolders, const cleaner::TFileWalkHooks& Hooks, bool AFresh = false,
    const std::function<void()>& AStepDone = {}, bool AInDrive = false)
{
    const cleaner::TSearchFolders Folders = SearchFolders(AFolders);
    cleaner::TFolderListings Listings;
    std::vector<std::wstring> FileFound, UninstallerFound;
    TRun Run;
    if (Hooks.Pump)
        Hooks.Pump();
    for (const cleaner::TSearchStep& Step : AInDrive ? FolderSteps(AFolders.Is64) : FastSteps(AFolders.Is64)) {
        const std::wstring Folder = cleaner::ResolveFolder(Step.Folder, Folders, AInDrive ? DriveFolder : L"");
        std::vector<std::wstring>& List = Step.List == cleaner::TFoundList::Files ? FileFound : UninstallerFound;
        const std::size_t Before = List.size();
        if (AFresh)
            cleaner::SearchFileTree(List, Folder, std::wstring(Step.Name), Hooks);
        else
            cleaner::SearchFileTree(List, Folder, std::wstring(Step.Name), Hooks, Listings);
        if (AStepDone)
            AStepDone();
        Run.PerStep.emplace_back(List.begin() + static_cast<std::ptrdiff_t>(Before), List.end());
        // The memo is rebuilt after every step.
        std::vector<std::wstring> Memo{L"- Inizio ricerca file"};
        for (const auto* Found : {&FileFound, &UninstallerFound})
            for (const std::wstring& Path : *Found)
                Memo.push_back(L"    " + Path);
        Run.MemoLines = Memo.size();
    }
    Run.ListingPeakBytes = Listings.PeakBytes();
    return Run;
}

// Compares each step's finds with the seeded Kelto files its folder and name stand for.
void Check(const fixture::TFolders& AFolders, const TRun& ARun)
{
    const cleaner::TSearchFolders Folders = SearchFolders(AFolders);
    const std::vector<TKeltoFile> Seeded = KeltoFiles(AFolders);
    const auto Steps = FastSteps(AFolders.Is64);
    std::size_t Total = 0;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        std::wstring Folder = cleaner::ResolveFolder(Steps[I].Folder, Folders, L"");
        if (Folder.back() != L'\\')
            Folder += L'\\';
        const std::wstring Base = fixture::NormalizedPath(AFolders, Folder), Name = Lower(std::wstring(Steps[I].Name));
        std::vector<std::wstring> Expected, Found;
        for (const TKeltoFile& File : Seeded) {
            const std::wstring Path = fixture::NormalizedPath(AFolders, File.Path);
            if (File.Found && Path.starts_with(Base) && Lower(FileName(Path)) == Name)
                Expected.push_back(Path);
        }
        for (const std::wstring& Path : ARun.PerStep[I])
            Found.push_back(fixture::NormalizedPath(AFolders, Path));
        std::sort(Expected.begin(), Expected.end());
        std::sort(Found.begin(), Found.end());
        if (Found != Expected) {
            std::wstring Text = L"step " + std::to_wstring(I + 1) + L" (" + Folder + Name + L") found:";
            for (const auto& P : Found)
                Text += L"\n  " + P;
            Text += L"\nexpected:";
            for (const auto& P : Expected)
                Text += L"\n  " + P;
            Fail(Text);
        }
        Total += Found.size();
    }
    if (Total == 0 || ARun.MemoLines != Total + 1)
        Fail(L"the search found nothing or the memo lost lines");
}

// One recursive enumeration of the folders the steps walk: each distinct folder once (the
// same directory under two names, or a folder inside another step's folder, counts once),
// entering the folders the search enters.
struct TFloor {
    std::size_t Folders = 0, Entries = 0, Files = 0;
    // When Names is set (lower case): the paths of the files so called, as they are listed.
    const std::vector<std::wstring>* Names = nullptr;
    std::vector<std::wstring> Matches;
};

void Enumerate(const std::wstring& ABase, TFloor& AFloor)
{
    ++AFloor.Folders;
    WIN32_FIND_DATAW Data;
    const kclog::win32::UniqueFindHandle Find(FindFirstFileW((ABase + L"*.*").c_str(), &Data));
    if (!Find)
        return;
    do {
        ++AFloor.Entries;
        if (!(Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++AFloor.Files;
            if (AFloor.Names &&
                std::find(AFloor.Names->begin(), AFloor.Names->end(), Lower(Data.cFileName)) != AFloor.Names->end())
                AFloor.Matches.push_back(ABase + Data.cFileName);
        }
        if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(Data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &&
            wcscmp(Data.cFileName, L".") != 0 && wcscmp(Data.cFileName, L"..") != 0)
            Enumerate(ABase + Data.cFileName + L"\\", AFloor);
    } while (FindNextFileW(Find.get(), &Data));
}

bool SameDirectory(const std::wstring& A, const std::wstring& B)
{
    auto Identity = [](const std::wstring& APath, BY_HANDLE_FILE_INFORMATION& AInfo) {
        const kclog::win32::UniqueFileHandle H = kclog::win32::OpenFolder(APath, 0);
        return H && GetFileInformationByHandle(H.get(), &AInfo);
    };
    BY_HANDLE_FILE_INFORMATION IA{}, IB{};
    return Identity(A, IA) && Identity(B, IB) && IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber &&
        IA.nFileIndexHigh == IB.nFileIndexHigh && IA.nFileIndexLow == IB.nFileIndexLow;
}

std::vector<std::wstring> FloorRoots(const fixture::TFolders& AFolders)
{
    const cleaner::TSearchFolders Folders = SearchFolders(AFolders);
    std::vector<std::wstring> Roots;
    for (const cleaner::TSearchStep& Step : FastSteps(AFolders.Is64)) {
        std::wstring Folder = cleaner::ResolveFolder(Step.Folder, Folders, L"");
        if (Folder.back() != L'\\')
            Folder += L'\\';
        Roots.push_back(Folder);
    }
    // Outermost first, so that a folder inside an earlier root is dropped.
    std::sort(Roots.begin(), Roots.end(), [](const auto& A, const auto& B) { return A.size() < B.size(); });
    std::vector<std::wstring> Distinct;
    for (const std::wstring& Root : Roots) {
        const bool Covered = std::any_of(Distinct.begin(), Distinct.end(),
            [&](const std::wstring& D) { return Lower(Root).starts_with(Lower(D)) || SameDirectory(Root, D); });
        if (!Covered)
            Distinct.push_back(Root);
    }
    return Distinct;
}

TFloor Floor(const std::vector<std::wstring>& ARoots, const std::vector<std::wstring>* ANames = nullptr)
{
    TFloor Result;
    Result.Names = ANames;
    for (const std::wstring& Root : ARoots)
        Enumerate(Root, Result);
    return Result;
}

// The search over the whole drive against the files of its names that one enumeration of
// the drive lists: each step must find exactly those called its name.
void CheckDrive(const fixture::TFolders& AFolders, const TRun& ARun, const TFloor& AListed)
{
    const auto Steps = FolderSteps(AFolders.Is64);
    std::size_t Total = 0;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        const std::wstring Name = Lower(std::wstring(Steps[I].Name));
        std::vector<std::wstring> Expected, Found = ARun.PerStep[I];
        for (const std::wstring& Path : AListed.Matches)
            if (Lower(FileName(Path)) == Name)
                Expected.push_back(Lower(Path));
        for (std::wstring& Path : Found)
            Path = Lower(Path);
        std::sort(Expected.begin(), Expected.end());
        std::sort(Found.begin(), Found.end());
        if (Found != Expected)
            Fail(L"the search over the drive, step " + std::to_wstring(I + 1) + L" (" + Name + L"), found " +
                std::to_wstring(Found.size()) + L" files where one enumeration lists " +
                std::to_wstring(Expected.size()));
        Total += Found.size();
    }
    if (Total == 0 || ARun.MemoLines != Total + 1)
        Fail(L"the search over the drive found nothing or the memo lost lines");
}

std::vector<std::wstring> DriveNames(bool AIs64)
{
    std::vector<std::wstring> Names;
    for (const cleaner::TSearchStep& Step : FolderSteps(AIs64))
        Names.push_back(Lower(std::wstring(Step.Name)));
    return Names;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring Command = argc > 1 ? argv[1] : L"run";
    if (argc > 2 && std::wstring(argv[2]) == L"large")
        Shape = &LargeShape;
    const std::wstring Prefix = Shape->ResultPrefix;
    const fixture::TFolders Folders = fixture::QueryFolders();
    Seed(Folders);
    if (Command == L"seed")
        return 0;

    TPage Page;
    const std::vector<std::wstring> Roots = FloorRoots(Folders);
    const bool Fresh = Command == L"fresh";
    const bool Ours = Command == L"run" || Command == L"ours" || Fresh,
               Bottom = Command == L"run" || Command == L"floor";
    if (!Ours && !Bottom) {
        std::fputws(L"usage: kc_search_bench [run|seed|ours|fresh|floor] [large]\n", stderr);
        return 2;
    }
    const std::size_t Idle = ResidentBytes(false);
    // Warm the file system's caches the same way for both: each runs once untimed.
    if (Ours)
        Check(Folders, SearchComponents(Folders, Page.Hooks(), Fresh, [&Page] { Page.StepDone(); }));
    TFloor Warm;
    if (Bottom)
        Warm = Floor(Roots);

    std::size_t ListingPeak = 0;
    if (Ours) {
        Page.FPumps = Page.FQueueLooks = Page.FLabels = Page.FLabelChanges = 0;
        double Start = Now();
        const TRun Run = SearchComponents(Folders, Page.Hooks(), Fresh, [&Page] { Page.StepDone(); });
        double Seconds = Now() - Start;
        Check(Folders, Run);
        ListingPeak = Run.ListingPeakBytes;
        Print(L"RESULT " + Prefix + (Fresh ? L"fresh.s " : L"ours.s ") + std::to_wstring(Seconds));
        std::fwprintf(stderr,
            L"kc_search_bench: one search: %zu steps, %zu pumps (%zu looks at the queue), %zu label calls (%zu changes)\n",
            Run.PerStep.size(), Page.FPumps, Page.FQueueLooks, Page.FLabels, Page.FLabelChanges);
        // The same search with hooks that do nothing: how much of it is the walk itself.
        if (!Fresh) {
            Start = Now();
            const TRun Quiet = SearchComponents(Folders, Page.QuietHooks());
            Seconds = Now() - Start;
            Check(Folders, Quiet);
            Print(L"RESULT " + Prefix + L"walk.s " + std::to_wstring(Seconds));
        }
    }
    if (Bottom) {
        const double Start = Now();
        const TFloor Result = Floor(Roots);
        const double Seconds = Now() - Start;
        const std::size_t Files =
            2u * Shape->Tops * Shape->Groups * (Shape->GroupFiles + Shape->Units * Shape->UnitFiles);
        const std::size_t TreeFolders = 2u * Shape->Tops * (1 + Shape->Groups * (1 + Shape->Units));
        if (Result.Entries != Warm.Entries || Result.Files < Files || Result.Folders < TreeFolders)
            Fail(L"the floor's enumeration saw " + std::to_wstring(Result.Files) + L" files in " +
                std::to_wstring(Result.Folders) + L" folders (warm-up: " + std::to_wstring(Warm.Entries) +
                L" entries; the tree alone has " + std::to_wstring(Files) + L" files)");
        std::wstring Where;
        for (const std::wstring& Root : Roots)
            Where += L" " + Root;
        std::fwprintf(stderr, L"kc_search_bench: the floor enumerates %zu entries in %zu folders under%ls\n",
            Result.Entries, Result.Folders, Where.c_str());
        Print(L"RESULT " + Prefix + L"floor.s " + std::to_wstring(Seconds));
        Print(L"RESULT " + Prefix + L"tree.files " + std::to_wstring(Result.Files));
        Print(L"RESULT " + Prefix + L"tree.folders " + std::to_wstring(Result.Folders));
    }
    // On the large tree: the search in a folder over the whole drive, beside one
    // enumeration of the drive that also lists the files it must find.
    if (Command == L"run" && Shape == &LargeShape) {
        const std::vector<std::wstring> Names = DriveNames(Folders.Is64);
        const TFloor Listed = Floor({DriveFolder}, &Names);
        TRun Drive = SearchComponents(
            Folders, Page.Hooks(), false, [&Page] { Page.StepDone(); }, true);
        CheckDrive(Folders, Drive, Listed);
        double Start = Now();
        Drive = SearchComponents(
            Folders, Page.Hooks(), false, [&Page] { Page.StepDone(); }, true);
        const double Seconds = Now() - Start;
        CheckDrive(Folders, Drive, Listed);
        ListingPeak = std::max(ListingPeak, Drive.ListingPeakBytes);
        Start = Now();
        const TFloor Again = Floor({DriveFolder});
        const double FloorSeconds = Now() - Start;
        Print(L"RESULT " + Prefix + L"drive.s " + std::to_wstring(Seconds));
        Print(L"RESULT " + Prefix + L"drivefloor.s " + std::to_wstring(FloorSeconds));
        Print(L"RESULT " + Prefix + L"drive.files " + std::to_wstring(Again.Files));
        Print(L"RESULT " + Prefix + L"drive.folders " + std::to_wstring(Again.Folders));
    }
    if (Ours) {
        const std::size_t Peak = ResidentBytes(true);
        Print(L"RESULT " + Prefix + L"peak_mb " + std::to_wstring((Peak > Idle ? Peak - Idle : 0) / 1048576.0));
        std::fwprintf(
            stderr, L"kc_search_bench: the listings of a run held at most %.1f MB\n", ListingPeak / 1048576.0);
    }
    return 0;
}
