// The cleaner's fast search on a Windows machine (a Wine prefix) seeded with a large tree,
// beside the physical floor: one recursive enumeration of the folders the search walks.
//
//   kc_search_bench run      seed the tree when the prefix lacks it, warm both walks once,
//                            then time the search and the floor; prints
//                            "RESULT search.ours.s <seconds>" and "RESULT search.floor.s <seconds>",
//                            and "RESULT search.walk.s <seconds>": the same search with hooks
//                            that do nothing (the walk without the page's pumping and label)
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileWalk.h"
#include "Leftovers.h"
#include "SearchPlan.h"

namespace {

using namespace kc;

// The synthetic tree below each root: Tops x Groups x Units folders; every unit folder
// holds UnitFiles files and every group folder GroupFiles.
constexpr int Tops = 10, Groups = 10, Units = 10, UnitFiles = 9, GroupFiles = 10;
constexpr const wchar_t* TreeName = L"KcBenchTree";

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
    HANDLE H = CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(H);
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
    const std::wstring S = AFolders.S + TreeName + L"7\\", P = AFolders.Pw() + TreeName + L"4\\";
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
    Folders.push_back(AFolders.Pw() + TreeName + L"4\\Group2\\KcHiddenCache");
    return Folders;
}

// Lays the synthetic tree under the system and the program-files folder (once: a complete
// tree leaves a marker), then the Kelto files (every time, so a run never depends on what
// an earlier one left).
void Seed(const fixture::TFolders& AFolders)
{
    const std::wstring Roots[] = {AFolders.S, AFolders.Pw()};
    const std::wstring Marker = AFolders.Pw() + TreeName + L".complete";
    if (GetFileAttributesW(Marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const double Start = Now();
        static const wchar_t* const Kinds[] = {L"lib%03d.dll", L"Data%03d.DAT", L"res%03d.Mui", L"Setup%03d.inf",
                                               L"readme%03d.txt", L"Engine%03d.ocx", L"CUBE%03d.OCX",
                                               L"helper%03d.exe", L"Table%03d.tlb", L"notes%03d.log"};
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
            for (int T = 0; T < Tops; ++T) {
                const std::wstring Top = Root + TreeName + std::to_wstring(T);
                Lay(Top, 0, T);
                for (int G = 0; G < Groups; ++G) {
                    const std::wstring Group = Top + L"\\Group" + std::to_wstring(G);
                    Lay(Group, GroupFiles, T * Groups + G);
                    for (int U = 0; U < Units; ++U)
                        Lay(Group + L"\\Unit" + std::to_wstring(U), UnitFiles, (T * Groups + G) * Units + U);
                }
            }
        if (!MakeFile(Marker))
            Fail(L"cannot create " + Marker);
        std::fwprintf(stderr, L"kc_search_bench: laid %d files in %d folders in %.1f s\n", Files, Folders, Now() - Start);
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

// The page's label and its message pump, without showing a window.
class TPage {
public:
    TPage()
    {
        // A message-only window: it needs no screen, and its text is set as a label's is.
        FWindow = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 400, 20, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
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
};

// The fast search as the results page runs it: the folder listings read by one step are
// reused by the later steps of the same run (AFresh: every step walks the file system
// afresh, as the search did before listings were reused).
TRun SearchComponents(const fixture::TFolders& AFolders, const cleaner::TFileWalkHooks& Hooks, bool AFresh = false,
                      const std::function<void()>& AStepDone = {})
{
    const cleaner::TSearchFolders Folders = SearchFolders(AFolders);
    cleaner::TFolderListings Listings;
    std::vector<std::wstring> FileFound, UninstallerFound;
    TRun Run;
    if (Hooks.Pump)
        Hooks.Pump();
    for (const cleaner::TSearchStep& Step : FastSteps(AFolders.Is64)) {
        const std::wstring Folder = cleaner::ResolveFolder(Step.Folder, Folders, L"");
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
    std::size_t Folders = 0, Entries = 0;
};

void Enumerate(const std::wstring& ABase, TFloor& AFloor)
{
    ++AFloor.Folders;
    WIN32_FIND_DATAW Data;
    HANDLE Find = FindFirstFileW((ABase + L"*.*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE)
        return;
    do {
        ++AFloor.Entries;
        if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            && !(Data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            && wcscmp(Data.cFileName, L".") != 0 && wcscmp(Data.cFileName, L"..") != 0)
            Enumerate(ABase + Data.cFileName + L"\\", AFloor);
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
}

bool SameDirectory(const std::wstring& A, const std::wstring& B)
{
    auto Identity = [](const std::wstring& APath, BY_HANDLE_FILE_INFORMATION& AInfo) {
        HANDLE H = CreateFileW(APath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (H == INVALID_HANDLE_VALUE)
            return false;
        const bool Ok = GetFileInformationByHandle(H, &AInfo);
        CloseHandle(H);
        return Ok;
    };
    BY_HANDLE_FILE_INFORMATION IA{}, IB{};
    return Identity(A, IA) && Identity(B, IB) && IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber
        && IA.nFileIndexHigh == IB.nFileIndexHigh && IA.nFileIndexLow == IB.nFileIndexLow;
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
        const bool Covered = std::any_of(Distinct.begin(), Distinct.end(), [&](const std::wstring& D) {
            return Lower(Root).starts_with(Lower(D)) || SameDirectory(Root, D);
        });
        if (!Covered)
            Distinct.push_back(Root);
    }
    return Distinct;
}

TFloor Floor(const std::vector<std::wstring>& ARoots)
{
    TFloor Result;
    for (const std::wstring& Root : ARoots)
        Enumerate(Root, Result);
    return Result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring Command = argc > 1 ? argv[1] : L"run";
    const fixture::TFolders Folders = fixture::QueryFolders();
    Seed(Folders);
    if (Command == L"seed")
        return 0;

    TPage Page;
    const std::vector<std::wstring> Roots = FloorRoots(Folders);
    const bool Fresh = Command == L"fresh";
    const bool Ours = Command == L"run" || Command == L"ours" || Fresh, Bottom = Command == L"run" || Command == L"floor";
    if (!Ours && !Bottom) {
        std::fputws(L"usage: kc_search_bench [run|seed|ours|fresh|floor]\n", stderr);
        return 2;
    }
    // Warm the file system's caches the same way for both: each runs once untimed.
    if (Ours)
        Check(Folders, SearchComponents(Folders, Page.Hooks(), Fresh, [&Page] { Page.StepDone(); }));
    TFloor Warm;
    if (Bottom)
        Warm = Floor(Roots);

    if (Ours) {
        Page.FPumps = Page.FQueueLooks = Page.FLabels = Page.FLabelChanges = 0;
        double Start = Now();
        const TRun Run = SearchComponents(Folders, Page.Hooks(), Fresh, [&Page] { Page.StepDone(); });
        double Seconds = Now() - Start;
        Check(Folders, Run);
        Print(std::wstring(Fresh ? L"RESULT search.fresh.s " : L"RESULT search.ours.s ") + std::to_wstring(Seconds));
        std::fwprintf(stderr,
                      L"kc_search_bench: one search: %zu steps, %zu pumps (%zu looks at the queue), %zu label calls (%zu changes)\n",
                      Run.PerStep.size(), Page.FPumps, Page.FQueueLooks, Page.FLabels, Page.FLabelChanges);
        // The same search with hooks that do nothing: how much of it is the walk itself.
        if (!Fresh) {
            Start = Now();
            const TRun Quiet = SearchComponents(Folders, Page.QuietHooks());
            Seconds = Now() - Start;
            Check(Folders, Quiet);
            Print(L"RESULT search.walk.s " + std::to_wstring(Seconds));
        }
    }
    if (Bottom) {
        const double Start = Now();
        const TFloor Result = Floor(Roots);
        const double Seconds = Now() - Start;
        if (Result.Entries != Warm.Entries || Result.Entries < 20000 || Result.Folders < 2000)
            Fail(L"the floor's enumeration saw " + std::to_wstring(Result.Entries) + L" entries in "
                 + std::to_wstring(Result.Folders) + L" folders (warm-up: " + std::to_wstring(Warm.Entries) + L")");
        std::wstring Where;
        for (const std::wstring& Root : Roots)
            Where += L" " + Root;
        std::fwprintf(stderr, L"kc_search_bench: the floor enumerates %zu entries in %zu folders under%ls\n",
                      Result.Entries, Result.Folders, Where.c_str());
        Print(L"RESULT search.floor.s " + std::to_wstring(Seconds));
    }
    return 0;
}
