// The removal's Windows side on the real registry and file system (under Wine, in both
// prefixes): what it reports for a key or file that goes, that is not there or that is
// held, and how it compares uninstaller names. The end-to-end tests run the whole removal
// through it; here are the outcomes they cannot see.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "cleaner/FileBackup.h"
#include "cleaner/FileTrust.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RemovalManifest.h"
#include "cleaner/RemovalSystemWin32.h"
#include "platform/win32/Handles.h"

using namespace kc::cleaner;
using namespace kclog::win32;

namespace {

const std::wstring Base = L"Software\\KcRemovalSystemTest";

std::wstring TempFile(const wchar_t* AName)
{
    wchar_t Folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, Folder);
    return std::wstring(Folder) + AName;
}

bool CreateEmptyFile(const std::wstring& APath)
{
    return static_cast<bool>(UniqueFileHandle(
        CreateFileW(APath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// A found file: laid down, then recorded as the search records what it lists.
bool CreateFoundFile(const std::wstring& APath)
{
    if (!CreateEmptyFile(APath))
        return false;
    TFoundFileIdentities::Remember(APath);
    return true;
}

bool WriteText(const std::wstring& APath, const std::string& AContent)
{
    std::ofstream Out(APath.c_str(), std::ios::binary);
    Out << AContent;
    return static_cast<bool>(Out);
}

std::string ReadText(const std::wstring& APath)
{
    std::ifstream In(APath.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

std::wstring Wide(const char* AText)
{
    return std::wstring(AText, AText + std::strlen(AText));
}

std::string Narrow(const std::wstring& AText)
{
    std::string Out;
    for (const wchar_t C : AText)
        Out += C < 128 ? static_cast<char>(C) : '?';
    return Out;
}

// Another file put in APath's place, with the same name and the content of ASource: the
// path is the same, the file (its index) is not.
bool SwapFile(const std::wstring& APath, const std::wstring& ASource)
{
    const std::wstring Other = APath + L".swap";
    return CopyFileW(ASource.c_str(), Other.c_str(), FALSE) &&
        MoveFileExW(Other.c_str(), APath.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

TEST(RemovalSystemWin32, KeyDeletionSaysWhetherTheKeyWentOrWasNotThere)
{
    TWin32RemovalSystem System(nullptr, {});
    const auto CU = TRegistryRoot::CurrentUser;
    UniqueRegKey Key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (Base + L"\\Target\\Sub").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, Key.put(), nullptr),
        ERROR_SUCCESS);
    Key.reset();

    EXPECT_EQ(System.DeleteKey(Base + L"\\Target", CU, ProcessView), (TKeyDeletion{TKeyDeletionResult::Deleted, 0}));
    EXPECT_EQ(System.DeleteKey(Base + L"\\Target", CU, ProcessView), (TKeyDeletion{TKeyDeletionResult::Absent, 0}));
    EXPECT_EQ(System.DeleteKey(Base + L"\\Missing\\Deeper", CU, View32), (TKeyDeletion{TKeyDeletionResult::Absent, 0}));
    EXPECT_EQ(
        System.DeleteKey(L"", CU, ProcessView), (TKeyDeletion{TKeyDeletionResult::Failed, ERROR_INVALID_PARAMETER}));
    EXPECT_EQ(System.DeleteKey(Base, CU, ProcessView).Result, TKeyDeletionResult::Deleted);
}

TEST(RemovalSystemWin32, FileDeletionReportsTheWindowsError)
{
    TWin32RemovalSystem System(nullptr, {});
    const std::wstring Free = TempFile(L"kc-removal-free.inf");
    const std::wstring Held = TempFile(L"kc-removal-held.inf");
    ASSERT_TRUE(CreateFoundFile(Free) && CreateFoundFile(Held));

    EXPECT_TRUE(System.FileExists(Free));
    EXPECT_EQ(System.DeleteFoundFile(Free), 0u);
    EXPECT_FALSE(System.FileExists(Free));
    EXPECT_EQ(System.DeleteFoundFile(Free), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

    // Held open by someone who lets nobody delete it.
    UniqueFileHandle Holder(
        CreateFileW(Held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(Holder);
    EXPECT_EQ(System.DeleteFoundFile(Held), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    Holder.reset();
    EXPECT_EQ(System.DeleteFoundFile(Held), 0u);

    EXPECT_EQ(System.RunUninstaller(TempFile(L"kc-removal-no-such-uninstaller.exe"), L"/S").StartError,
        static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

// Which failed deletions mean a file in use, and the deletion at the next restart: a file
// held without delete sharing is in use; a read-only file's denial is not; the restart's
// list (PendingFileRenameOperations) gets the held file, and is put back as it was.
TEST(RemovalSystemWin32, AFileHeldOpenIsInUseAndGoesOnTheRestartList)
{
    TWin32RemovalSystem System(nullptr, {});
    const std::wstring Held = TempFile(L"kc-removal-in-use.inf");
    const std::wstring ReadOnly = TempFile(L"kc-removal-read-only.inf");
    ASSERT_TRUE(CreateFoundFile(Held) && CreateFoundFile(ReadOnly));
    ASSERT_TRUE(SetFileAttributesW(ReadOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    UniqueFileHandle Holder(
        CreateFileW(Held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(Holder);
    const std::uint32_t HeldError = System.DeleteFoundFile(Held);
    EXPECT_TRUE(System.HeldOpen(Held, HeldError));
    EXPECT_TRUE(System.HeldOpen(Held, ERROR_ACCESS_DENIED)) << "a denial for a file that cannot be opened for deletion";
    const std::uint32_t ReadOnlyError = System.DeleteFoundFile(ReadOnly);
    EXPECT_EQ(ReadOnlyError, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(System.HeldOpen(ReadOnly, ReadOnlyError));
    EXPECT_FALSE(System.HeldOpen(Held, ERROR_FILE_NOT_FOUND));
    // Wine's Restart Manager names no process; Windows names this one.
    const std::wstring Holders = System.FileHolders(Held);
    EXPECT_TRUE(
        Holders.empty() || Holders.find(L"(" + std::to_wstring(GetCurrentProcessId()) + L")") != std::wstring::npos)
        << std::string(Holders.begin(), Holders.end());

    const wchar_t* Key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    const auto Pending = [&]() -> std::optional<std::wstring> {
        const auto Opened = OpenKeyItself(HKEY_LOCAL_MACHINE, Key, KEY_QUERY_VALUE);
        DWORD Size = 0;
        if (!Opened.Key ||
            RegQueryValueExW(Opened.Key.get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &Size) !=
                ERROR_SUCCESS)
            return std::nullopt;
        std::wstring Value(Size / sizeof(wchar_t), L'\0');
        RegQueryValueExW(Opened.Key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
            reinterpret_cast<BYTE*>(Value.data()), &Size);
        return Value;
    };
    const std::optional<std::wstring> Before = Pending();
    ASSERT_EQ(System.DeleteAtRestart(Held), 0u);
    const std::optional<std::wstring> After = Pending();
    ASSERT_TRUE(After);
    EXPECT_NE(After->find(L"\\??\\" + Held + L'\0'), std::wstring::npos);
    // The list as it was: no later start of the prefix deletes anything of this test.
    const auto Opened = OpenKeyItself(HKEY_LOCAL_MACHINE, Key, KEY_SET_VALUE);
    ASSERT_TRUE(Opened.Key);
    if (Before)
        RegSetValueExW(Opened.Key.get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
            reinterpret_cast<const BYTE*>(Before->data()), static_cast<DWORD>(Before->size() * sizeof(wchar_t)));
    else
        RegDeleteValueW(Opened.Key.get(), L"PendingFileRenameOperations");

    Holder.reset();
    SetFileAttributesW(ReadOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(System.DeleteFoundFile(Held), 0u);
    EXPECT_EQ(System.DeleteFoundFile(ReadOnly), 0u);
}

// The fake uninstaller (tests/fixtures), copied into folders whose names choose how it
// ends; KC_FIXTURE_UNINSTALLER names it.
TEST(RemovalSystemWin32, UninstallersRunAsProcessesInAJobWithinTheTimeLimit)
{
    const char* Fixture = std::getenv("KC_FIXTURE_UNINSTALLER");
    ASSERT_NE(Fixture, nullptr) << "KC_FIXTURE_UNINSTALLER names the fake uninstaller";
    const std::wstring Root = TempFile(L"kc-uninstallers-") + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Root.c_str(), nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"KC_UNINSTALLER_TIME_LIMIT_MS", L"2000"));
    EXPECT_EQ(UninstallerTimeLimitMs(), 2000u);

    const struct {
        const wchar_t* Folder;
        std::uint32_t ExitCode;
        bool TimedOut, LeftoversEnded;
    } Cases[] = {
        {L"Plain", 0, false, false},
        {L"Exit5", 5, false, false},
        {L"NeverEnds", 0, true, false},
        {L"LeavesChild", 0, false, true},
    };
    int Pumped = 0;
    TWin32RemovalSystem System(nullptr, [&Pumped] { ++Pumped; });
    for (const auto& Case : Cases) {
        const std::wstring Folder = Root + L"\\" + Case.Folder;
        const std::wstring Path = Folder + L"\\uninstallKeltoWebComponents.exe";
        CreateDirectoryW(Folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(std::wstring(Fixture, Fixture + std::strlen(Fixture)).c_str(), Path.c_str(), FALSE));
        TFoundFileIdentities::Remember(Path);
        Pumped = 0;
        const ULONGLONG Start = GetTickCount64();
        const TUninstallerRun Run = System.RunUninstaller(Path, L"/S");
        const ULONGLONG Took = GetTickCount64() - Start;
        const std::string What = std::string(Case.Folder, Case.Folder + std::wcslen(Case.Folder));
        EXPECT_EQ(Run.StartError, 0u) << What;
        EXPECT_EQ(Run.ExitCodeError, 0u) << What;
        EXPECT_EQ(Run.LimitMs, 2000u) << What;
        EXPECT_EQ(Run.TimedOut, Case.TimedOut) << What;
        EXPECT_EQ(Run.LeftoversEnded, Case.LeftoversEnded) << What;
        if (!Case.TimedOut) {
            EXPECT_EQ(Run.ExitCode, Case.ExitCode) << What;
        }
        // Ended at the limit when something had to be ended, well before it otherwise.
        if (Case.TimedOut || Case.LeftoversEnded) {
            EXPECT_GE(Took, 1900u) << What;
            EXPECT_GT(Pumped, 0) << What << ": the window is kept alive while it waits";
        }
        EXPECT_LT(Took, 10000u) << What;
        // Nothing is left running: the copy the uninstaller ran is free to go.
        EXPECT_TRUE(DeleteFileW(Path.c_str())) << What << ": still running?";
        RemoveDirectoryW(Folder.c_str());
    }
    RemoveDirectoryW(Root.c_str());
    SetEnvironmentVariableW(L"KC_UNINSTALLER_TIME_LIMIT_MS", nullptr);
}

// A file put in a found file's place after the search (same path, another file) is
// refused by the act itself, on the handle it opened: the uninstaller is not started, the
// control not handed to a process that loads it, the file not deleted (nor copied).
TEST(RemovalSystemWin32, AFileSwappedAfterTheSearchIsRefusedNeitherRunNorDeleted)
{
    const char* Fixture = std::getenv("KC_FIXTURE_UNINSTALLER");
    ASSERT_NE(Fixture, nullptr) << "KC_FIXTURE_UNINSTALLER names the fake uninstaller";
    const std::wstring Program = Wide(Fixture);
    const std::wstring Root = TempFile(L"kc-swapped-") + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Root.c_str(), nullptr);
    TWin32RemovalSystem System(nullptr, {});

    enum class TAct {
        Start,
        Unregister,
        Delete
    };
    const struct {
        const wchar_t* Name;
        TAct Act;
    } Cases[] = {
        {L"uninstallKeltoReader.exe", TAct::Start},
        {L"KeltoReader.ocx", TAct::Unregister},
        {L"KeltoReader.inf", TAct::Delete},
    };
    for (const auto& Case : Cases) {
        const std::wstring Path = Root + L"\\" + Case.Name;
        const std::string What = Narrow(Case.Name);
        ASSERT_TRUE(CopyFileW(Program.c_str(), Path.c_str(), FALSE)) << What;
        TFoundFileIdentities::Remember(Path);
        ASSERT_TRUE(SwapFile(Path, Program)) << What;

        std::wstring Refusal;
        switch (Case.Act) {
        case TAct::Start: {
            const TUninstallerRun Run = System.RunUninstaller(Path, L"/S");
            EXPECT_EQ(Run.StartError, 0u) << What;
            EXPECT_EQ(Run.ExitCode, 0u) << What << ": never ran";
            Refusal = Run.Refusal;
            break;
        }
        case TAct::Unregister: {
            const TUnregisterOutcome Outcome = System.UnregisterServer(Path);
            EXPECT_EQ(Outcome.Result, TUnregisterResult::Refused) << What;
            Refusal = Outcome.Text();
            break;
        }
        case TAct::Delete:
            EXPECT_EQ(System.DeleteFoundFile(Path), DeletionRefusedCode) << What;
            Refusal = System.TakeDeletionRefusal().value_or(L"");
            EXPECT_FALSE(System.TakeDeletionRefusal()) << What << ": the refusal is told once";
            break;
        }
        EXPECT_EQ(Refusal, Path + L" is no longer the file the search found") << What;
        EXPECT_EQ(GetFileAttributesW(Path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << What << ": still there";
        // Nothing runs it: the file is free to go.
        EXPECT_TRUE(DeleteFileW(Path.c_str())) << What;
    }
    // A path the search never identified is refused the same way.
    const std::wstring Unseen = Root + L"\\unseen.inf";
    ASSERT_TRUE(CreateEmptyFile(Unseen));
    EXPECT_EQ(System.DeleteFoundFile(Unseen), DeletionRefusedCode);
    EXPECT_EQ(System.TakeDeletionRefusal().value_or(L""), L"the search could not identify " + Unseen);
    DeleteFileW(Unseen.c_str());
    RemoveDirectoryW(Root.c_str());
}

// The backup reads the copy through the handle the deletion opened, the manifest names it,
// and the file goes through that handle; a swapped file is neither copied nor deleted.
TEST(RemovalSystemWin32, AFoundFileIsCopiedAndDeletedThroughOneHandle)
{
    const std::wstring Root = TempFile(L"kc-handle-backup-") + std::to_wstring(GetCurrentProcessId());
    const std::wstring Removal = Root + L"\\removal";
    ASSERT_EQ(CreateFolderPath(Removal), 0u);
    const std::wstring Kept = Root + L"\\found\\KeltoReader.ocx";
    const std::wstring Swapped = Root + L"\\found\\KeltoWeb.ocx";
    const std::wstring Other = Root + L"\\other.bin";
    ASSERT_EQ(CreateFolderPath(Root + L"\\found"), 0u);
    const std::string Content = std::string("MZ control bytes\0\r\n", 19) + std::string(70000, 'k');
    ASSERT_TRUE(WriteText(Kept, Content) && WriteText(Swapped, "found") && WriteText(Other, "swapped in"));
    TFoundFileIdentities::Remember(Kept);
    TFoundFileIdentities::Remember(Swapped);
    ASSERT_TRUE(SwapFile(Swapped, Other));

    TWin32RemovalSystem Inner(nullptr, {});
    {
        TFolderRemovalBackup Backup(Removal);
        TBackingUpRemovalSystem System(Inner, Backup);
        EXPECT_EQ(System.DeleteFoundFile(Kept), 0u);
        EXPECT_FALSE(System.TakeBackupFailure());
        EXPECT_FALSE(System.TakeDeletionRefusal());
        EXPECT_EQ(System.DeleteFoundFile(Swapped), DeletionRefusedCode);
        EXPECT_FALSE(System.TakeBackupFailure());
        EXPECT_EQ(System.TakeDeletionRefusal().value_or(L""), Swapped + L" is no longer the file the search found");
    }
    EXPECT_EQ(GetFileAttributesW(Kept.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted";
    const std::wstring Copy = Removal + L"\\" + BackupRelativePath(Kept);
    EXPECT_EQ(ReadText(Copy), Content) << "the copy holds what was read through the handle";
    const std::string Manifest = ReadText(Removal + L"\\" + std::wstring(ManifestFileName));
    EXPECT_NE(Manifest.find(Narrow(BackupRelativePath(Kept))), std::string::npos) << Manifest;

    EXPECT_EQ(ReadText(Swapped), "swapped in") << "the swapped file stays as it is";
    EXPECT_EQ(GetFileAttributesW((Removal + L"\\" + BackupRelativePath(Swapped)).c_str()), INVALID_FILE_ATTRIBUTES)
        << "and is not copied";
    EXPECT_EQ(Manifest.find(Narrow(BackupRelativePath(Swapped))), std::string::npos) << Manifest;

    for (const std::wstring& File : {Copy, Swapped, Other, Removal + L"\\" + std::wstring(ManifestFileName)})
        DeleteFileW(File.c_str());
}

TEST(RemovalSystemWin32, UninstallerNamesCompareAsWindowsComparesFileNames)
{
    const struct {
        const wchar_t* A;
        const wchar_t* B;
        bool Same;
    } Cases[] = {
        {L"C:\\Program Files\\Kelto\\uninstallKeltoWebComponents.exe",
            L"c:\\PROGRAM FILES\\kelto\\UNINSTALLKELTOWEBCOMPONENTS.EXE", true},
        {L"C:\\Programmi\\Societ\u00e0\\Kelto\\u.exe", L"C:\\PROGRAMMI\\SOCIET\u00c0\\KELTO\\U.EXE", true},
        {L"C:\\\u00dcbung\\u.exe", L"C:\\\u00fcbung\\u.exe", true},
        {L"C:\\Kelto\\u.exe", L"C:\\Kelto\\u.exe ", false},
        {L"C:\\Kelto\\u.exe", L"C:\\Kelto\\v.exe", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(SameFileName(Case.A, Case.B), Case.Same) << testing::PrintToString(std::wstring(Case.A));
}
