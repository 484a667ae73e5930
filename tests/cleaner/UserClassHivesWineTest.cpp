// Profiles nobody is logged on to, on the real registry (under Wine, in both prefixes): the
// classes hive file of a profile in ProfileList is loaded for the removal, its keys are
// backed up under the profile's own name, deleted, written back, and the hive is unloaded
// when the removal is over; a profile whose hive file is damaged or missing is reported
// as failed. Each hive file is made here, by saving a key the test creates.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cleaner/FileBackup.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RegFile.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RegistryKeyRemoval.h"
#include "cleaner/RemovalReport.h"
#include "cleaner/UserClassHives.h"
#include "platform/win32/Handles.h"
#include "tests/support/TestTempFolder.h"

using namespace kc::cleaner;
using namespace kclog::win32;
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* ProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

std::string Narrow(const std::wstring& AText)
{
    std::string Out;
    for (const wchar_t C : AText)
        Out += C < 128 ? static_cast<char>(C) : '?';
    return Out;
}

bool EnablePrivilege(const wchar_t* AName)
{
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &Token))
        return false;
    const UniqueKernelHandle Owner(Token);
    TOKEN_PRIVILEGES Privileges{};
    Privileges.PrivilegeCount = 1;
    Privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    return LookupPrivilegeValueW(nullptr, AName, &Privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(Token, FALSE, &Privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

bool KeyExists(HKEY ARoot, const std::wstring& AKey)
{
    UniqueRegKey Key;
    return RegOpenKeyExW(ARoot, AKey.c_str(), 0, KEY_READ, Key.put()) == ERROR_SUCCESS;
}

// A profile of the test's own: a folder, and its entry in ProfileList; both go at the end.
class TTestProfile {
public:
    TTestProfile(std::wstring ASid, const fs::path& AFolder)
        : FSid(std::move(ASid))
        , FFolder(AFolder)
    {
        fs::create_directories(HiveFile().parent_path());
        UniqueRegKey Key;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileList) + L"\\" + FSid).c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, Key.put(), nullptr),
            ERROR_SUCCESS);
        const std::wstring Folder = FFolder.wstring();
        EXPECT_EQ(RegSetValueExW(Key.get(), L"ProfileImagePath", 0, REG_EXPAND_SZ,
                      reinterpret_cast<const BYTE*>(Folder.c_str()), static_cast<DWORD>((Folder.size() + 1) * 2)),
            ERROR_SUCCESS);
    }
    ~TTestProfile()
    {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileList) + L"\\" + FSid).c_str(), KEY_WOW64_64KEY, 0);
        std::error_code Ignored;
        fs::remove_all(FFolder, Ignored);
    }
    fs::path HiveFile() const { return FFolder / L"AppData\\Local\\Microsoft\\Windows\\UsrClass.dat"; }
    const std::wstring& Sid() const { return FSid; }

    // A hive file holding ".kelto" (its default value "kelto") and an unrelated key,
    // saved from a key made for it.
    void SaveHive() const
    {
        const std::wstring Source = L"Software\\KcHiveSource-" + std::to_wstring(GetCurrentProcessId());
        for (const wchar_t* Sub : {L"\\.kelto", L"\\OtherVendor.Viewer"}) {
            UniqueRegKey Key;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (Source + Sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          Key.put(), nullptr),
                ERROR_SUCCESS);
            const wchar_t Value[] = L"kelto";
            RegSetValueExW(Key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value), sizeof Value);
        }
        {
            UniqueRegKey Key;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Source.c_str(), 0, KEY_READ, Key.put()), ERROR_SUCCESS);
            ASSERT_EQ(RegSaveKeyW(Key.get(), HiveFile().wstring().c_str(), nullptr), ERROR_SUCCESS);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, Source.c_str());
    }

private:
    std::wstring FSid;
    fs::path FFolder;
};

// The removal's operating system for keys only: the real deletion.
class TKeysOnly : public TRemovalSystem {
public:
    bool FileExists(const std::wstring&) override { return false; }
    TRefusal RefusalReason(const std::wstring&) override { return {}; }
    TUnregisterOutcome UnregisterServer(const std::wstring&) override { return {}; }
    std::uint32_t DeleteFoundFile(const std::wstring&) override { return 0; }
    TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) override
    {
        return DeleteRegistryKeyWithOutcome(AKey, ARoot, AView);
    }
    TUninstallerRun RunUninstaller(const std::wstring&, const std::wstring&) override { return {}; }
    void ProcessMessages() override { }
    void Log(TRemovalLogLevel, const std::wstring&) override { }
};

} // namespace

TEST(UserClassHivesWine, AProfileNobodyIsLoggedOnToIsCleanedAndPutBackAndAnUnloadableOneIsReported)
{
    ASSERT_TRUE(EnablePrivilege(L"SeBackupPrivilege"));
    ASSERT_TRUE(EnablePrivilege(L"SeRestorePrivilege"));
    const fs::path Root = kc::test::ProcessTempFolder("kc-profiles");
    struct TRemoveAtEnd {
        fs::path Folder;
        ~TRemoveAtEnd()
        {
            std::error_code Ignored;
            fs::remove_all(Folder, Ignored);
        }
    } const RootGoes{Root};
    const std::wstring Stamp = std::to_wstring(GetCurrentProcessId());
    const TTestProfile Good(L"S-1-5-21-4242-" + Stamp + L"-3001", Root / L"good");
    const TTestProfile Damaged(L"S-1-5-21-4242-" + Stamp + L"-3002", Root / L"damaged");
    const TTestProfile Missing(L"S-1-5-21-4242-" + Stamp + L"-3003", Root / L"missing");
    Good.SaveHive();
    std::ofstream(Damaged.HiveFile(), std::ios::binary) << "this is no registry hive\r\n";
    const std::wstring GoodKey = Good.Sid() + L"_Classes\\.kelto";
    const std::wstring Mount = MountedHiveName(Good.Sid());
    const bool Is64 = Is64BitWindows();
    const std::uint8_t View = Is64 ? View64 : ProcessView;

    std::vector<TRegKey> Saved;
    std::vector<TJsonAction> Actions;
    {
        const TUserClassHives Hives(TUserClassHives::TMode::LoadProfiles, {Good.Sid(), Damaged.Sid(), Missing.Sid()});
        ASSERT_EQ(Hives.Places().size(), 3u);
        EXPECT_TRUE(KeyExists(HKEY_USERS, Mount + L"\\.kelto")) << "the hive is loaded under the cleaner's name";
        EXPECT_EQ(ActiveUserClasses(), Hives.Places());

        // The backup names the key by the profile, never by the cleaner's name for its hive.
        const TKeyExportResult Export = ExportRegistryKey(GoodKey, TRegistryRoot::Users, View);
        ASSERT_EQ(Export.Result, TKeyExport::Exported) << Narrow(Export.Error);
        ASSERT_EQ(Export.Keys.size(), 1u);
        EXPECT_EQ(Export.Keys.front().Path, L"HKEY_USERS\\" + GoodKey);
        Saved = Export.Keys;

        TRemovalPlan Plan{{{TRemovalStep::DeleteKey, L".kelto", TRegistryRoot::ClassesRoot}}};
        AddEveryClassesKey(Plan, Hives.Places(), Is64);
        TKeysOnly System;
        TRemovalReport Report(L"report.txt", std::make_unique<std::ostringstream>());
        ExecuteRemoval(Plan, System, [&](const TRemovalAction& AAction, const TActionOutcome& AOutcome) {
            if (const auto Entry = ReportEntryOf(AAction, AOutcome, std::nullopt, SystemErrorText))
                Report.Add(*Entry);
        });
        Actions = Report.Actions();
        EXPECT_FALSE(KeyExists(HKEY_USERS, Mount + L"\\.kelto")) << "deleted in the loaded hive";
        EXPECT_TRUE(KeyExists(HKEY_USERS, Mount + L"\\OtherVendor.Viewer")) << "another program's key stays";
        EXPECT_EQ(Report.Counts().KeysDeleted, 1);
        EXPECT_EQ(Report.Counts().Failed, 2);
        EXPECT_EQ(Report.ExitCode(), 1);

        // The undo writes the key back into the loaded hive, by the profile's name.
        std::vector<TRestoreEntry> Restored;
        ImportRegistryKeys(Saved, [&](const TRestoreEntry& AEntry) { Restored.push_back(AEntry); });
        ASSERT_EQ(Restored.size(), 1u);
        EXPECT_EQ(Restored.front().Action, TRestoreAction::KeyRestored) << Narrow(Restored.front().Detail);
        EXPECT_TRUE(KeyExists(HKEY_USERS, Mount + L"\\.kelto"));
    }
    EXPECT_FALSE(KeyExists(HKEY_USERS, Mount)) << "unloaded when the removal is over";
    EXPECT_TRUE(ActiveUserClasses().empty());

    const auto Find = [&](const std::wstring& AKind, const std::wstring& ATarget) {
        return std::find_if(Actions.begin(), Actions.end(),
            [&](const TJsonAction& A) { return A.Kind == AKind && A.Target.rfind(ATarget, 0) == 0; });
    };
    const auto Deleted = Find(L"key", L"HKEY_USERS\\" + GoodKey + L" (");
    ASSERT_NE(Deleted, Actions.end());
    EXPECT_EQ(Deleted->Outcome, L"done");
    for (const TTestProfile* Unloadable : {&Damaged, &Missing}) {
        const auto Reported = Find(L"profile", Unloadable->Sid());
        ASSERT_NE(Reported, Actions.end()) << Narrow(Unloadable->Sid());
        EXPECT_EQ(Reported->Outcome, L"failed");
        EXPECT_NE(Reported->Detail.find(Unloadable->HiveFile().wstring()), std::wstring::npos)
            << Narrow(Reported->Detail);
    }

    // With no hive loaded, a key of an unloaded profile is not written back, and no hive
    // of that name is made below HKEY_USERS.
    std::vector<TRestoreEntry> Outside;
    ImportRegistryKeys(Saved, [&](const TRestoreEntry& AEntry) { Outside.push_back(AEntry); });
    ASSERT_EQ(Outside.size(), 1u);
    EXPECT_EQ(Outside.front().Action, TRestoreAction::KeyFailed);
    EXPECT_FALSE(KeyExists(HKEY_USERS, Good.Sid() + L"_Classes"));

    // What Wine does with the changes made to a loaded hive: a key deleted in the loaded
    // hive, the hive unloaded and loaded again (Windows writes the change back to the file;
    // Wine 8 keeps the file as it was).
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"KcLookAgain", Good.HiveFile().wstring().c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_USERS, L"KcLookAgain\\.kelto"), ERROR_SUCCESS);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"KcLookAgain"), ERROR_SUCCESS);
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, L"KcLookAgain", Good.HiveFile().wstring().c_str()), ERROR_SUCCESS);
    std::printf("  a key deleted in a loaded hive is %s its file after the unload\n",
        KeyExists(HKEY_USERS, L"KcLookAgain\\.kelto") ? "still in" : "gone from");
    EXPECT_TRUE(KeyExists(HKEY_USERS, L"KcLookAgain\\OtherVendor.Viewer"));
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, L"KcLookAgain"), ERROR_SUCCESS);
}
