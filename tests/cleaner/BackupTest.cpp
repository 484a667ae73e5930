// The removal's backup and its undo on the real Win32 registry and file system (under Wine,
// in the 64-bit and the 32-bit prefix): keys of both views exported, deleted and imported
// back value for value; files copied, deleted and copied back, never over newer ones; the
// removal's folder; the undo of a whole folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cleaner/FileBackup.h"
#include "cleaner/RegFile.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RegistryKeyRemoval.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalReport.h"

using namespace kc::cleaner;
namespace fs = std::filesystem;

namespace {

HKEY Handle(TRegistryRoot ARoot)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(ARoot))));
}

bool Is64BitSystem()
{
    wchar_t System[MAX_PATH] = {}, System86[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, System);
    SHGetFolderPathW(nullptr, CSIDL_SYSTEMX86, nullptr, 0, System86);
    return lstrcmpiW(System, System86) != 0;
}

std::string Narrow(const std::wstring& AText)
{
    std::string Out;
    for (const wchar_t C : AText)
        Out += C < 128 ? static_cast<char>(C) : '?';
    return Out;
}

// A key to seed: where, in which view, and its values.
struct TSeed {
    TRegistryRoot Root;
    std::wstring Key;
    std::uint8_t View;
    std::vector<TRegValue> Values;
};

void Seed(const TSeed& ASeed)
{
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(Handle(ASeed.Root), ASeed.Key.c_str(), 0, nullptr, 0,
                  KEY_ALL_ACCESS | RegistryViewAccess(ASeed.View), nullptr, &Key, nullptr),
        ERROR_SUCCESS)
        << Narrow(ASeed.Key);
    for (const TRegValue& Value : ASeed.Values)
        EXPECT_EQ(RegSetValueExW(Key, Value.Name.empty() ? nullptr : Value.Name.c_str(), 0, Value.Type,
                      Value.Data.data(), static_cast<DWORD>(Value.Data.size())),
            ERROR_SUCCESS);
    RegCloseKey(Key);
}

// What a key holds, read independently of the code under test: every key of the sub-tree
// by its path below the key, with its values (name, type, data), sorted.
using TSnapshot = std::map<std::wstring, std::vector<TRegValue>>;

void ReadInto(HKEY AKey, const std::wstring& APath, TSnapshot& AOut)
{
    std::vector<TRegValue>& Values = AOut[APath];
    for (DWORD Index = 0;; ++Index) {
        wchar_t Name[256];
        std::vector<BYTE> Data(4096);
        DWORD NameLength = 256, DataLength = static_cast<DWORD>(Data.size()), Type = 0;
        if (RegEnumValueW(AKey, Index, Name, &NameLength, nullptr, &Type, Data.data(), &DataLength) != ERROR_SUCCESS)
            break;
        Values.push_back(
            {std::wstring(Name, NameLength), Type, std::vector<std::uint8_t>(Data.begin(), Data.begin() + DataLength)});
    }
    std::sort(Values.begin(), Values.end(), [](const TRegValue& A, const TRegValue& B) { return A.Name < B.Name; });
    for (DWORD Index = 0;; ++Index) {
        wchar_t Name[256];
        DWORD NameLength = 256;
        if (RegEnumKeyExW(AKey, Index, Name, &NameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY Sub = nullptr;
        if (RegOpenKeyExW(AKey, Name, 0, KEY_READ, &Sub) == ERROR_SUCCESS) {
            ReadInto(Sub, APath + L"\\" + Name, AOut);
            RegCloseKey(Sub);
        }
    }
}

TSnapshot Snapshot(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    TSnapshot Out;
    HKEY Key = nullptr;
    if (RegOpenKeyExW(Handle(ARoot), AKey.c_str(), 0, KEY_READ | RegistryViewAccess(AView), &Key) != ERROR_SUCCESS)
        return Out;
    ReadInto(Key, L"", Out);
    RegCloseKey(Key);
    return Out;
}

bool KeyExists(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    HKEY Key = nullptr;
    if (RegOpenKeyExW(Handle(ARoot), AKey.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | RegistryViewAccess(AView), &Key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(Key);
    return true;
}

std::vector<std::uint8_t> Counting(std::size_t ACount)
{
    std::vector<std::uint8_t> Out;
    for (std::size_t Index = 0; Index < ACount; ++Index)
        Out.push_back(static_cast<std::uint8_t>(Index * 7));
    return Out;
}

// A value of every type, some with data the plain forms cannot carry.
std::vector<TRegValue> EveryKind(const std::wstring& ATag)
{
    return {
        TRegValue::Text(L"", L"default " + ATag),
        TRegValue::Text(L"Path \"q\"", L"C:\\Program Files\\Kelto\\" + ATag),
        TRegValue::Text(L"Lines", L"one\r\ntwo"),
        TRegValue::Text(L"Expand", L"%SystemRoot%\\" + ATag, RegExpandSz),
        TRegValue::MultiText(L"Multi", {L"a", ATag, L"\u00e8\u4e2d"}),
        {L"Binary", RegBinary, Counting(300)},
        TRegValue::Dword(L"Dword", 0xDEADBEEF),
        TRegValue::Qword(L"Qword", 0x0102030405060708ull),
        {L"None", RegNone, {}},
        {L"Odd type", 0x12345, Counting(5)},
        {L"No terminator", RegSz, {0x61, 0x00}},
    };
}

const std::wstring Guid = L"{4B43C1EA-7E57-4000-8000-0000000BAC0F}";
const std::wstring Software = L"SOFTWARE\\KcBackupTest";
const std::wstring ProgID = L"SOFTWARE\\classes\\KcBackupTest.ProgID";

fs::path NewTempFolder(const char* AName)
{
    const fs::path Folder =
        fs::temp_directory_path() / (std::string(AName) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(Folder);
    return Folder;
}

std::string ReadBytes(const fs::path& AFile)
{
    std::ifstream In(AFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The file's text with the byte-order mark dropped and the UTF-16 units narrowed (the
// keys these tests look for are ASCII).
std::string RegText(const fs::path& AFile)
{
    const std::string Bytes = ReadBytes(AFile);
    std::string Text;
    for (std::size_t Index = 2; Index + 1 < Bytes.size(); Index += 2)
        Text += Bytes[Index + 1] == 0 ? Bytes[Index] : '?';
    return Text;
}

std::size_t CountOf(const std::string& AText, const std::string& AWhat)
{
    std::size_t N = 0;
    for (std::size_t At = AText.find(AWhat); At != std::string::npos; At = AText.find(AWhat, At + 1))
        ++N;
    return N;
}

// The running user's security identifier ("S-1-5-21-...").
std::wstring UserSid()
{
    HANDLE Token = nullptr;
    BYTE Buffer[256];
    DWORD Size = sizeof Buffer;
    wchar_t* Text = nullptr;
    std::wstring Sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
        if (GetTokenInformation(Token, TokenUser, Buffer, Size, &Size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, &Text)) {
            Sid = Text;
            LocalFree(Text);
        }
        CloseHandle(Token);
    }
    return Sid;
}

std::string Upper(std::string AText)
{
    for (char& C : AText)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return AText;
}

class RegistryBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clean();
        Folder = NewTempFolder("kc-registry-backup");
    }
    void TearDown() override
    {
        Clean();
        std::error_code Ignored;
        fs::remove_all(Folder, Ignored);
    }
    static void Clean()
    {
        for (const std::uint8_t View : {View64, View32}) {
            DeleteRegistryKey(Software, TRegistryRoot::LocalMachine, View);
            DeleteRegistryKey(L"SOFTWARE\\Classes\\CLSID\\" + Guid, TRegistryRoot::LocalMachine, View);
            DeleteRegistryKey(L"SOFTWARE\\Classes\\TypeLib\\" + Guid, TRegistryRoot::LocalMachine, View);
        }
        DeleteRegistryKey(ProgID, TRegistryRoot::CurrentUser, ProcessView);
        DeleteRegistryKey(L"Software\\KcBackupTestLinks", TRegistryRoot::CurrentUser, ProcessView);
        DeleteRegistryKey(L"Software\\KcBackupTestDecoy", TRegistryRoot::CurrentUser, ProcessView);
    }
    fs::path Folder;
};

} // namespace

// The keys the removal deletes, where it deletes them: a key in each view with values of
// every type and sub-keys, a class identifier of the 32-bit view, a type library shared by
// both views, a ProgID of the user's classes (written under the user's own hive). Backed up, deleted, imported: every key is
// back in its own view with the same values, types and bytes, and nothing more.
TEST_F(RegistryBackup, KeysOfBothViewsComeBackValueForValue)
{
    const auto LM = TRegistryRoot::LocalMachine;
    const bool Is64 = Is64BitSystem();
    const std::vector<TSeed> Seeds = {
        {LM, Software, View64, EveryKind(L"64")},
        {LM, Software + L"\\Sub\\Deep", View64, {TRegValue::Dword(L"Depth", 2)}},
        {LM, Software + L"\\Empty", View64, {}},
        {LM, Software, View32, EveryKind(L"32")},
        {LM, Software + L"\\Only32", View32, {TRegValue::Text(L"", L"thirty-two")}},
        {LM, L"SOFTWARE\\Classes\\CLSID\\" + Guid + L"\\InprocServer32", View32,
            {TRegValue::Text(L"", L"C:\\windows\\system32\\KeltoReader.ocx"),
                TRegValue::Text(L"ThreadingModel", L"Apartment")}},
        {LM, L"SOFTWARE\\Classes\\TypeLib\\" + Guid + L"\\1.0\\0\\win32", ProcessView,
            {TRegValue::Text(L"", L"C:\\windows\\system32\\KeltoReader.ocx")}},
        {TRegistryRoot::CurrentUser, ProgID + L"\\CLSID", ProcessView, {TRegValue::Text(L"", Guid)}},
    };
    for (const TSeed& S : Seeds)
        Seed(S);

    // What the removal deletes, in its order; the class identifier is named twice, as the
    // removal names it through the classes root too.
    struct TTarget {
        TRegistryRoot Root;
        std::wstring Key;
        std::uint8_t View;
    };
    const std::vector<TTarget> Targets = {
        {LM, Software, View64},
        {LM, Software, View32},
        {LM, L"SOFTWARE\\Classes\\CLSID\\" + Guid, View32},
        {TRegistryRoot::ClassesRoot, L"CLSID\\" + Guid, ProcessView},
        {TRegistryRoot::ClassesRoot, L"TypeLib\\" + Guid, ProcessView},
        {TRegistryRoot::CurrentUser, ProgID, ProcessView},
    };
    std::vector<TSnapshot> Before;
    for (const TTarget& T : Targets)
        Before.push_back(Snapshot(T.Root, T.Key, T.View));
    ASSERT_EQ(Before[0].at(L"").size(), 11u) << "the seeding worked";
    if (Is64) {
        ASSERT_NE(Before[0], Before[1]) << "the two views hold different keys";
    }

    const fs::path File = Folder / "keys.reg";
    TRegistryBackup Backup(File.wstring());
    for (const TTarget& T : Targets) {
        const TKeyExportResult Result = Backup.Add(T.Key, T.Root, T.View);
        // On a 32-bit system both views are the one key: the second time it is gone.
        if (KeyExists(T.Root, T.Key, T.View)) {
            EXPECT_EQ(Result.Result, TKeyExport::Exported) << Narrow(T.Key) << " " << Narrow(Result.Error);
        }
        DeleteRegistryKey(T.Key, T.Root, T.View);
    }
    for (const TTarget& T : Targets)
        ASSERT_FALSE(KeyExists(T.Root, T.Key, T.View)) << Narrow(T.Key);

    // Where the keys were written: the real place of each, 32-bit view under WOW6432Node.
    const std::string Text = Upper(RegText(File));
    EXPECT_EQ(Text.rfind("WINDOWS REGISTRY EDITOR VERSION 5.00\r\n\r\n[", 0), 0u);
    const std::string Clsid = Upper(Narrow(L"\\CLSID\\" + Guid + L"]"));
    EXPECT_EQ(CountOf(Text, Clsid), 1u) << "a key named twice is written once";
    EXPECT_EQ(CountOf(Text, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE\\KCBACKUPTEST]"), Is64 ? 1u : 0u);
    EXPECT_EQ(CountOf(Text, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KCBACKUPTEST]"), 1u);
    EXPECT_EQ(CountOf(Text,
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\" + std::string(Is64 ? "WOW6432NODE\\" : "") + "CLSID\\"),
        2u)
        << "the class identifier and its InprocServer32";
    EXPECT_EQ(
        CountOf(Text, Upper("[HKEY_USERS\\" + Narrow(UserSid()) + "\\SOFTWARE\\CLASSES\\KCBACKUPTEST.PROGID]")), 1u)
        << "the user's key under the user's own hive";
    EXPECT_EQ(CountOf(Text, "WOW6432NODE\\TYPELIB"), 0u) << "a key both views share has one path";

    std::vector<TRestoreEntry> Entries;
    ImportRegistryFile(File.wstring(), [&](const TRestoreEntry& E) { Entries.push_back(E); });
    ASSERT_FALSE(Entries.empty());
    for (const TRestoreEntry& E : Entries)
        EXPECT_EQ(E.Action, TRestoreAction::KeyRestored) << Narrow(E.Item) << " " << Narrow(E.Detail);

    for (std::size_t Index = 0; Index < Targets.size(); ++Index) {
        const TTarget& T = Targets[Index];
        EXPECT_EQ(Snapshot(T.Root, T.Key, T.View), Before[Index]) << Narrow(T.Key) << " view " << int(T.View);
    }
}

// A key that is not there gives nothing to back up and no file; a link below a backed-up
// key is left out (the removal deletes only the link), and its target is not copied in.
TEST_F(RegistryBackup, AbsentKeysAndLinks)
{
    const auto CU = TRegistryRoot::CurrentUser;
    const fs::path File = Folder / "keys.reg";
    TRegistryBackup Backup(File.wstring());
    EXPECT_EQ(Backup.Add(L"Software\\KcBackupTestNothing", CU, ProcessView).Result, TKeyExport::Absent);
    EXPECT_EQ(Backup.Add(L"", CU, ProcessView).Result, TKeyExport::Absent);
    EXPECT_FALSE(fs::exists(File)) << "the file comes with the first key";

    Seed({CU, L"Software\\KcBackupTestDecoy\\Secret", ProcessView, {TRegValue::Text(L"", L"decoy")}});
    Seed({CU, L"Software\\KcBackupTestLinks\\Target", ProcessView, {TRegValue::Dword(L"Kept", 1)}});
    const std::wstring Sid = UserSid();
    ASSERT_FALSE(Sid.empty());
    const std::wstring DecoyPath = L"\\Registry\\User\\" + Sid + L"\\Software\\KcBackupTestDecoy";
    HKEY Link = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KcBackupTestLinks\\Target\\Planted", 0, nullptr,
            REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &Link, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(Link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(DecoyPath.data()),
                  static_cast<DWORD>(DecoyPath.size() * sizeof(wchar_t))),
        ERROR_SUCCESS);
    RegCloseKey(Link);
    ASSERT_FALSE(Snapshot(CU, L"Software\\KcBackupTestLinks\\Target\\Planted\\Secret", ProcessView).empty())
        << "the fixture is a real link";

    const TKeyExportResult Result = Backup.Add(L"Software\\KcBackupTestLinks", CU, ProcessView);
    EXPECT_EQ(Result.Result, TKeyExport::Exported);
    ASSERT_EQ(Result.Keys.size(), 2u) << "the key and Target, not the link";
    const std::string Text = Upper(RegText(File));
    EXPECT_EQ(CountOf(Text, "PLANTED"), 0u);
    EXPECT_EQ(CountOf(Text, "SECRET"), 0u);
    EXPECT_EQ(CountOf(Text, "DECOY"), 0u);
}

// Files the reader does not accept are reported whole, and nothing of them is imported.
TEST_F(RegistryBackup, AnUnreadableFileIsReportedAndNothingImported)
{
    const fs::path File = Folder / "keys.reg";
    std::ofstream(File, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KcBackupTest]\r\n\"a\"=dword:1\r\n"
           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n";
    std::vector<TRestoreEntry> Entries;
    ImportRegistryFile(File.wstring(), [&](const TRestoreEntry& E) { Entries.push_back(E); });
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Action, TRestoreAction::BackupUnreadable);
    EXPECT_EQ(Entries[0].Item, File.wstring());
    EXPECT_EQ(Narrow(Entries[0].Detail), "line 5: key deletions ([-key]) are not supported");
    EXPECT_FALSE(KeyExists(TRegistryRoot::LocalMachine, Software, View64));
    EXPECT_FALSE(KeyExists(TRegistryRoot::LocalMachine, Software, View32));
}

namespace {

class FileBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        Work = NewTempFolder("kc-file-backup");
        Removal = Work / "removal";
        fs::create_directories(Removal);
        Found = Work / "Program Files" / "Kelto";
    }
    void TearDown() override
    {
        for (const auto& Entry : fs::recursive_directory_iterator(Work))
            SetFileAttributesW(Entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code Ignored;
        fs::remove_all(Work, Ignored);
    }

    static void Write(const fs::path& AFile, const std::string& ABytes)
    {
        fs::create_directories(AFile.parent_path());
        SetFileAttributesW(AFile.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::ofstream(AFile, std::ios::binary | std::ios::trunc) << ABytes;
    }

    // Sets the file's last write time ADays days from now.
    static void SetAge(const fs::path& AFile, int ADays)
    {
        const HANDLE H = CreateFileW(AFile.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(H, INVALID_HANDLE_VALUE);
        FILETIME Now;
        GetSystemTimeAsFileTime(&Now);
        ULARGE_INTEGER T{{Now.dwLowDateTime, Now.dwHighDateTime}};
        T.QuadPart += static_cast<long long>(ADays) * 24 * 3600 * 10000000LL;
        const FILETIME When{T.LowPart, T.HighPart};
        ASSERT_TRUE(SetFileTime(H, nullptr, nullptr, &When));
        CloseHandle(H);
    }

    static FILETIME WriteTime(const fs::path& AFile)
    {
        WIN32_FILE_ATTRIBUTE_DATA Data{};
        GetFileAttributesExW(AFile.c_str(), GetFileExInfoStandard, &Data);
        return Data.ftLastWriteTime;
    }

    std::vector<TRestoreEntry> Restore()
    {
        std::vector<TRestoreEntry> Entries;
        RestoreFiles(Removal.wstring(), [&](const TRestoreEntry& E) { Entries.push_back(E); });
        std::sort(Entries.begin(), Entries.end(),
            [](const TRestoreEntry& A, const TRestoreEntry& B) { return A.Item < B.Item; });
        return Entries;
    }

    fs::path Work, Removal, Found;
};

} // namespace

// A found file's copy keeps its contents, time and attributes under files\<drive>\<path>;
// once the file and its folder are gone, the undo puts both back.
TEST_F(FileBackup, ACopyUnderItsDrivePathAndBack)
{
    const fs::path Ocx = Found / "Sub" / "KTWebCAppOCX.ocx";
    const fs::path Exe = Found / "KTWebComponentsApp.exe";
    Write(Ocx, std::string("MZ\0\x01 control", 12));
    Write(Exe, "program");
    SetAge(Ocx, -30);
    ASSERT_TRUE(SetFileAttributesW(Ocx.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    for (const fs::path& F : {Ocx, Exe}) {
        const TFileBackupOutcome Outcome = BackUpFile(Removal.wstring(), F.wstring());
        ASSERT_TRUE(Outcome.Saved) << Narrow(Outcome.Error);
        EXPECT_EQ(Outcome.Copy, Removal.wstring() + L"\\" + BackupRelativePath(F.wstring()));
        EXPECT_EQ(Outcome.Copy.find(Removal.wstring() + L"\\files\\"), 0u);
        EXPECT_EQ(ReadBytes(Outcome.Copy), ReadBytes(F));
    }
    const fs::path OcxCopy = Removal.wstring() + L"\\" + BackupRelativePath(Ocx.wstring());
    const FILETIME Time = WriteTime(Ocx);
    const FILETIME CopyTime = WriteTime(OcxCopy);
    EXPECT_EQ(CompareFileTime(&CopyTime, &Time), 0) << "the copy keeps the time";
    EXPECT_EQ(GetFileAttributesW(OcxCopy.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
        DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Backing up again (a file listed twice) replaces the read-only copy.
    EXPECT_TRUE(BackUpFile(Removal.wstring(), Ocx.wstring()).Saved);

    SetFileAttributesW(Ocx.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(Found);
    const std::vector<TRestoreEntry> Entries = Restore();
    ASSERT_EQ(Entries.size(), 2u);
    for (const TRestoreEntry& E : Entries)
        EXPECT_EQ(E.Action, TRestoreAction::FileRestored) << Narrow(E.Item) << " " << Narrow(E.Detail);
    EXPECT_EQ(fs::path(Entries[0].Item), Exe);
    EXPECT_EQ(fs::path(Entries[1].Item), Ocx);
    EXPECT_EQ(ReadBytes(Ocx), std::string("MZ\0\x01 control", 12));
    EXPECT_EQ(ReadBytes(Exe), "program");
    const FILETIME Restored = WriteTime(Ocx);
    EXPECT_EQ(CompareFileTime(&Restored, &Time), 0);
    EXPECT_EQ(GetFileAttributesW(Ocx.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
}

// The undo never writes over a file that is newer than its copy (a reinstalled file); an
// older one, read-only or not, is replaced.
TEST_F(FileBackup, NeverOverANewerFile)
{
    const fs::path Newer = Found / "newer.ocx";
    const fs::path Older = Found / "older.ocx";
    Write(Newer, "backed up");
    Write(Older, "backed up");
    SetAge(Newer, -10);
    SetAge(Older, -10);
    ASSERT_TRUE(BackUpFile(Removal.wstring(), Newer.wstring()).Saved);
    ASSERT_TRUE(BackUpFile(Removal.wstring(), Older.wstring()).Saved);
    Write(Newer, "reinstalled");
    Write(Older, "stale");
    SetAge(Older, -20);
    SetFileAttributesW(Older.c_str(), FILE_ATTRIBUTE_READONLY);

    const std::vector<TRestoreEntry> Entries = Restore();
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_EQ(fs::path(Entries[0].Item), Newer);
    EXPECT_EQ(Entries[0].Action, TRestoreAction::FileKeptNewer);
    EXPECT_EQ(ReadBytes(Newer), "reinstalled");
    EXPECT_EQ(fs::path(Entries[1].Item), Older);
    EXPECT_EQ(Entries[1].Action, TRestoreAction::FileRestored) << Narrow(Entries[1].Detail);
    EXPECT_EQ(ReadBytes(Older), "backed up");
}

// A file that cannot be copied is reported with the system's reason, so the removal can
// leave it in place.
TEST_F(FileBackup, AFileThatCannotBeCopiedIsReported)
{
    const fs::path Locked = Found / "locked.ocx";
    Write(Locked, "in use");
    const HANDLE Held = CreateFileW(Locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    const TFileBackupOutcome Outcome = BackUpFile(Removal.wstring(), Locked.wstring());
    CloseHandle(Held);
    EXPECT_FALSE(Outcome.Saved);
    EXPECT_NE(Outcome.Error.find(L"(32)"), std::wstring::npos) << Narrow(Outcome.Error) << ": a sharing violation";

    for (const wchar_t* Path : {L"relative\\x.ocx", L"C:\\no\\such\\file.ocx"}) {
        const TFileBackupOutcome Missing = BackUpFile(Removal.wstring(), Path);
        EXPECT_FALSE(Missing.Saved) << Narrow(Path);
        EXPECT_FALSE(Missing.Error.empty());
    }
}

// Each removal gets a folder of its own, also when two start in the same second, below a
// root that is made when missing; the default root is the user's local application data.
TEST(RemovalFolder, OneNewFolderPerRemoval)
{
    const fs::path Work = NewTempFolder("kc-removal-folders");
    const std::wstring Root = (Work / "Local" / "KeltoCleaner" / "Removals").wstring();
    const TLocalTime Time{2025, 3, 7, 9, 5, 2};
    const TRemovalFolder First = CreateRemovalFolder(Root, Time);
    const TRemovalFolder Second = CreateRemovalFolder(Root, Time);
    const TRemovalFolder Third = CreateRemovalFolder(Root, Time);
    EXPECT_EQ(First.Error + Second.Error + Third.Error, L"");
    EXPECT_EQ(First.Path, Root + L"\\2025-03-07_09-05-02");
    EXPECT_EQ(Second.Path, Root + L"\\2025-03-07_09-05-02-2");
    EXPECT_EQ(Third.Path, Root + L"\\2025-03-07_09-05-02-3");
    EXPECT_TRUE(fs::is_directory(Third.Path));
    EXPECT_TRUE(fs::is_empty(First.Path));

    std::ofstream(Work / "blocker") << "a file where a folder should be";
    EXPECT_FALSE(CreateRemovalFolder((Work / "blocker" / "Removals").wstring(), Time).Error.empty());

    wchar_t Local[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, Local)));
    EXPECT_EQ(RemovalsRoot(), std::wstring(Local) + L"\\KeltoCleaner\\Removals");
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}

// The undo of a whole removal folder: files first, then keys, each in restore.txt.
TEST(RemovalFolder, RestoreRemovalPutsBackFilesAndKeys)
{
    const fs::path Work = NewTempFolder("kc-restore-removal");
    const fs::path Removal = Work / "2025-03-07_09-05-02";
    fs::create_directories(Removal);
    EXPECT_FALSE(IsRemovalFolder(Removal.wstring()));
    const fs::path File = Work / "Kelto" / "KeltoReader.ocx";
    fs::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary) << "control";
    ASSERT_TRUE(BackUpFile(Removal.wstring(), File.wstring()).Saved);
    fs::remove(File);
    std::ofstream(Removal / "keys.reg", std::ios::binary)
        << RegFileText({{L"HKEY_CURRENT_USER\\Software\\KcBackupTestRestore", {TRegValue::Dword(L"Back", 1)}}});
    EXPECT_TRUE(IsRemovalFolder(Removal.wstring() + L"\\"));

    {
        TRestoreReport Report(Removal / "restore.txt");
        RestoreRemoval(Removal.wstring() + L"\\", Report);
        EXPECT_EQ(Report.Counts().FilesRestored, 1);
        EXPECT_EQ(Report.Counts().KeysRestored, 1);
        EXPECT_EQ(Report.ExitCode(), 0);
    }
    EXPECT_EQ(ReadBytes(File), "control");
    EXPECT_EQ(Snapshot(TRegistryRoot::CurrentUser, L"Software\\KcBackupTestRestore", ProcessView).at(L""),
        (std::vector<TRegValue>{TRegValue::Dword(L"Back", 1)}));
    // One line each, the file's before the key's, whatever the language.
    const std::string Report = ReadBytes(Removal / "restore.txt");
    const std::string FileName = File.string();
    ASSERT_NE(Report.find(FileName), std::string::npos) << Report;
    EXPECT_LT(Report.find(FileName), Report.find("HKEY_CURRENT_USER\\Software\\KcBackupTestRestore"));

    DeleteRegistryKey(L"Software\\KcBackupTestRestore", TRegistryRoot::CurrentUser, ProcessView);
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}
