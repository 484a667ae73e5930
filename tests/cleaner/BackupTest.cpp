// The removal's backup and its undo on the real Win32 registry and file system (under Wine,
// in the 64-bit and the 32-bit prefix): keys of both views exported, deleted and imported
// back value for value; files copied, deleted and copied back, never over newer ones; the
// removal's folder; the undo of a whole folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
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

#include "cleaner/Catalogue.h"
#include "cleaner/FileBackup.h"
#include "cleaner/FileTrust.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RegFile.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RegistryKeyRemoval.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalManifest.h"
#include "cleaner/RemovalReport.h"
#include "cleaner/RemovalRestore.h"
#include "cleaner/Sha256.h"
#include "platform/win32/Handles.h"
#include "tests/support/OpenToEveryone.h"

using namespace kc::cleaner;
using namespace kclog::win32;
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
    UniqueRegKey Key;
    ASSERT_EQ(RegCreateKeyExW(Handle(ASeed.Root), ASeed.Key.c_str(), 0, nullptr, 0,
                  KEY_ALL_ACCESS | RegistryViewAccess(ASeed.View), nullptr, Key.put(), nullptr),
        ERROR_SUCCESS)
        << Narrow(ASeed.Key);
    for (const TRegValue& Value : ASeed.Values)
        EXPECT_EQ(RegSetValueExW(Key.get(), Value.Name.empty() ? nullptr : Value.Name.c_str(), 0, Value.Type,
                      Value.Data.data(), static_cast<DWORD>(Value.Data.size())),
            ERROR_SUCCESS);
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
        UniqueRegKey Sub;
        if (RegOpenKeyExW(AKey, Name, 0, KEY_READ, Sub.put()) == ERROR_SUCCESS)
            ReadInto(Sub.get(), APath + L"\\" + Name, AOut);
    }
}

TSnapshot Snapshot(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    TSnapshot Out;
    UniqueRegKey Key;
    if (RegOpenKeyExW(Handle(ARoot), AKey.c_str(), 0, KEY_READ | RegistryViewAccess(AView), Key.put()) != ERROR_SUCCESS)
        return Out;
    ReadInto(Key.get(), L"", Out);
    return Out;
}

bool KeyExists(TRegistryRoot ARoot, const std::wstring& AKey, std::uint8_t AView)
{
    return OpenKeyItself(Handle(ARoot), AKey, KEY_READ | RegistryViewAccess(AView)).Error == ERROR_SUCCESS;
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
    UniqueKernelHandle Token;
    BYTE Buffer[256];
    DWORD Size = sizeof Buffer;
    UniqueLocalMemory<wchar_t*> Text;
    std::wstring Sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, Token.put()) &&
        GetTokenInformation(Token.get(), TokenUser, Buffer, Size, &Size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, Text.put()))
        Sid = Text.get();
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
    UniqueRegKey Link;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KcBackupTestLinks\\Target\\Planted", 0, nullptr,
                  REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, Link.put(),
                  nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(Link.get(), L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(DecoyPath.data()),
            static_cast<DWORD>(DecoyPath.size() * sizeof(wchar_t))),
        ERROR_SUCCESS);
    Link.reset();
    ASSERT_FALSE(Snapshot(CU, L"Software\\KcBackupTestLinks\\Target\\Planted\\Secret", ProcessView).empty())
        << "the fixture is a real link";

    const TKeyExportResult Result = Backup.Add(L"Software\\KcBackupTestLinks", CU, ProcessView);
    EXPECT_EQ(Result.Result, TKeyExport::Exported);
    ASSERT_EQ(Result.Keys.size(), 2u) << "the key and Target, not the link";
    const std::string Text = Upper(RegText(File));
    EXPECT_EQ(CountOf(Text, "PLANTED"), 0u);
    EXPECT_EQ(CountOf(Text, "SECRET"), 0u);
    EXPECT_EQ(CountOf(Text, "DECOY"), 0u);

    // Written back, a key whose way passes the link is refused; the link's target is left as
    // it was, and a key beside the link still goes back.
    const std::wstring Base = L"HKEY_USERS\\" + Sid + L"\\Software\\KcBackupTestLinks\\Target";
    std::vector<TRestoreEntry> Entries;
    ImportRegistryKeys({{Base + L"\\Planted\\Secret", {TRegValue::Text(L"", L"overwritten")}},
                           {Base + L"\\Planted\\New", {TRegValue::Dword(L"Made", 1)}},
                           {Base + L"\\Beside", {TRegValue::Dword(L"Made", 1)}}},
        [&](const TRestoreEntry& E) { Entries.push_back(E); });
    ASSERT_EQ(Entries.size(), 3u);
    EXPECT_EQ(Entries[0].Action, TRestoreAction::Refused) << Narrow(Entries[0].Detail);
    EXPECT_EQ(Entries[1].Action, TRestoreAction::Refused) << Narrow(Entries[1].Detail);
    EXPECT_EQ(Entries[2].Action, TRestoreAction::KeyRestored) << Narrow(Entries[2].Detail);
    EXPECT_EQ(Snapshot(CU, L"Software\\KcBackupTestDecoy\\Secret", ProcessView).at(L""),
        (std::vector<TRegValue>{TRegValue::Text(L"", L"decoy")}));
    EXPECT_FALSE(KeyExists(CU, L"Software\\KcBackupTestDecoy\\New", ProcessView));
    EXPECT_TRUE(KeyExists(CU, L"Software\\KcBackupTestLinks\\Target\\Beside", ProcessView));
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
        const TRemovalFolder Made =
            CreateRemovalFolder((Work / "KeltoCleaner" / "Removals").wstring(), TLocalTime{2025, 3, 7, 9, 5, 2});
        ASSERT_EQ(Made.Error, L"");
        Removal = Made.Path;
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
        const UniqueFileHandle H(CreateFileW(AFile.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(H);
        FILETIME Now;
        GetSystemTimeAsFileTime(&Now);
        ULARGE_INTEGER T{{Now.dwLowDateTime, Now.dwHighDateTime}};
        T.QuadPart += static_cast<long long>(ADays) * 24 * 3600 * 10000000LL;
        const FILETIME When{T.LowPart, T.HighPart};
        ASSERT_TRUE(SetFileTime(H.get(), nullptr, nullptr, &When));
    }

    static FILETIME WriteTime(const fs::path& AFile)
    {
        WIN32_FILE_ATTRIBUTE_DATA Data{};
        GetFileAttributesExW(AFile.c_str(), GetFileExInfoStandard, &Data);
        return Data.ftLastWriteTime;
    }

    // Backs the file up and records it in the manifest, as the removal does.
    TFileBackupOutcome BackUp(const fs::path& AFile)
    {
        TFileBackupOutcome Outcome = BackUpFile(Removal.wstring(), AFile.wstring());
        if (Outcome.Saved)
            Manifest += ManifestLine(TManifestFile{Outcome.Relative, AFile.wstring(), Outcome.Size, Outcome.Sha256});
        return Outcome;
    }

    // The undo by the manifest the backups wrote, its entries sorted by item.
    std::vector<TRestoreEntry> Restore()
    {
        std::ofstream(Removal / "manifest.txt", std::ios::binary | std::ios::trunc) << Manifest;
        std::vector<TRestoreEntry> Entries;
        RestoreFromManifest(Removal.wstring(), {}, [&](const TRestoreEntry& E) { Entries.push_back(E); });
        std::sort(Entries.begin(), Entries.end(),
            [](const TRestoreEntry& A, const TRestoreEntry& B) { return A.Item < B.Item; });
        return Entries;
    }

    fs::path Work, Removal, Found;
    std::string Manifest = ManifestHeader();
};

} // namespace

// A found file's copy keeps its contents, time and attributes under files\<drive>\<path>,
// with its size and SHA-256; once the file and its folder are gone, the undo puts both back.
TEST_F(FileBackup, ACopyUnderItsDrivePathAndBack)
{
    const fs::path Ocx = Found / "Sub" / "KTWebCAppOCX.ocx";
    const fs::path Exe = Found / "KTWebComponentsApp.exe";
    Write(Ocx, std::string("MZ\0\x01 control", 12));
    Write(Exe, "program");
    SetAge(Ocx, -30);
    ASSERT_TRUE(SetFileAttributesW(Ocx.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    for (const fs::path& F : {Ocx, Exe}) {
        const TFileBackupOutcome Outcome = BackUp(F);
        ASSERT_TRUE(Outcome.Saved) << Narrow(Outcome.Error);
        EXPECT_EQ(Outcome.Relative, BackupRelativePath(F.wstring()));
        EXPECT_EQ(Outcome.Copy, Removal.wstring() + L"\\" + Outcome.Relative);
        EXPECT_EQ(Outcome.Copy.find(Removal.wstring() + L"\\files\\"), 0u);
        EXPECT_EQ(ReadBytes(Outcome.Copy), ReadBytes(F));
        EXPECT_EQ(Outcome.Size, ReadBytes(F).size());
        EXPECT_EQ(Outcome.Sha256, Sha256Hex(ReadBytes(F)));
    }
    const fs::path OcxCopy = Removal.wstring() + L"\\" + BackupRelativePath(Ocx.wstring());
    const FILETIME Time = WriteTime(Ocx);
    const FILETIME CopyTime = WriteTime(OcxCopy);
    EXPECT_EQ(CompareFileTime(&CopyTime, &Time), 0) << "the copy keeps the time";
    EXPECT_EQ(GetFileAttributesW(OcxCopy.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
        DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Backing up again (a file listed twice) never replaces the first copy: the second
    // gets a name of its own. Two files whose paths map to one place (here the same path
    // in another case) keep a copy each.
    const TFileBackupOutcome Again = BackUpFile(Removal.wstring(), Ocx.wstring());
    EXPECT_TRUE(Again.Saved);
    EXPECT_EQ(Again.Copy, OcxCopy.wstring() + L" (2)");
    EXPECT_EQ(ReadBytes(Again.Copy), ReadBytes(Ocx));
    fs::path Upper = Ocx;
    Upper.replace_filename(L"KTWEBCAPPOCX.OCX");
    const TFileBackupOutcome Third = BackUpFile(Removal.wstring(), Upper.wstring());
    EXPECT_EQ(lstrcmpiW(Third.Copy.c_str(), (OcxCopy.wstring() + L" (3)").c_str()), 0) << Narrow(Third.Copy);
    const FILETIME FirstTime = WriteTime(OcxCopy);
    EXPECT_EQ(CompareFileTime(&FirstTime, &Time), 0) << "the first copy is as it was";

    for (const std::wstring& Extra : {Again.Copy, Third.Copy}) {
        SetFileAttributesW(Extra.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(Extra); // not in this manifest: the undo would refuse them
    }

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
    ASSERT_TRUE(BackUp(Newer).Saved);
    ASSERT_TRUE(BackUp(Older).Saved);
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

// What the manifest does not vouch for is not put back, each with its own refusal: a copy
// changed or gone since the removal, a file under files\ that the manifest does not name,
// the bytes of keys.reg after those the manifest covers, and a key outside the suite's
// keys. What it does vouch for comes back.
TEST_F(FileBackup, ATamperedRemovalFolderRestoresOnlyWhatItsManifestVouchesFor)
{
    const fs::path Good = Found / "good.ocx", Changed = Found / "changed.ocx", Gone = Found / "gone.ocx";
    for (const fs::path& F : {Good, Changed, Gone}) {
        Write(F, "backed up " + F.filename().string());
        ASSERT_TRUE(BackUp(F).Saved);
    }
    fs::remove_all(Found);
    Write(Removal / BackupRelativePath(Changed.wstring()), "changed after the removal");
    fs::remove(Removal / BackupRelativePath(Gone.wstring()));
    const fs::path Planted = Found / "planted.dll";
    Write(Removal / BackupRelativePath(Planted.wstring()), "never removed");

    // keys.reg: a suite key and one of elsewhere within what the manifest covers, and one
    // more of elsewhere appended after.
    const std::wstring Suite = L"Software\\Classes\\CLSID\\" + GUIDToString(ReaderTypeLibraryGUIDs[1]);
    const std::wstring Elsewhere = L"Software\\KcBackupTestNotTheSuite";
    {
        UniqueRegKey Key;
        ASSERT_EQ(RegCreateKeyExW(
                      HKEY_CURRENT_USER, Suite.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, Key.put(), nullptr),
            ERROR_SUCCESS);
    }
    const TKeyExportResult Export = ExportRegistryKey(Suite, TRegistryRoot::CurrentUser, ProcessView);
    ASSERT_EQ(Export.Result, TKeyExport::Exported);
    DeleteRegistryKey(Suite, TRegistryRoot::CurrentUser, ProcessView);
    const std::wstring SuitePath = Export.Keys.front().Path;
    const std::wstring UserHive = SuitePath.substr(0, SuitePath.find(L'\\', 11)); // HKEY_USERS\<user>
    const std::string Covered = RegFileHeader() + RegKeyText({SuitePath, {TRegValue::Dword(L"Back", 2)}}) +
        RegKeyText({UserHive + L"\\" + Elsewhere, {TRegValue::Dword(L"Planted", 1)}});
    const std::string Appended = RegKeyText({UserHive + L"\\" + Elsewhere + L"Too", {TRegValue::Dword(L"Planted", 1)}});
    std::ofstream(Removal / "keys.reg", std::ios::binary) << Covered << Appended;
    Manifest += ManifestLine(TManifestKeys{Covered.size(), Sha256Hex(Covered)});

    TRemovalPlan SuitePlan;
    SuitePlan.Actions.push_back(
        {TRemovalStep::DeleteKey, L"CLSID\\" + GUIDToString(ReaderTypeLibraryGUIDs[1]), TRegistryRoot::ClassesRoot});
    std::ofstream(Removal / "manifest.txt", std::ios::binary | std::ios::trunc) << Manifest;
    std::vector<TRestoreEntry> Entries;
    RestoreFromManifest(Removal.wstring(), SuitePlan, [&](const TRestoreEntry& E) { Entries.push_back(E); });

    std::map<std::wstring, TRestoreAction> Outcome;
    for (const TRestoreEntry& E : Entries)
        Outcome[E.Item] = E.Action;
    EXPECT_EQ(Outcome[Good.wstring()], TRestoreAction::FileRestored);
    EXPECT_EQ(Outcome[Changed.wstring()], TRestoreAction::Refused);
    EXPECT_EQ(Outcome[Gone.wstring()], TRestoreAction::Refused);
    EXPECT_EQ(Outcome[(Removal / BackupRelativePath(Planted.wstring())).wstring()], TRestoreAction::Refused);
    EXPECT_EQ(Outcome[(Removal / "keys.reg").wstring()], TRestoreAction::Refused) << "the appended bytes";
    EXPECT_EQ(Outcome[SuitePath], TRestoreAction::KeyRestored);
    EXPECT_EQ(Outcome[UserHive + L"\\" + Elsewhere], TRestoreAction::Refused);
    EXPECT_EQ(Entries.size(), 7u);

    EXPECT_EQ(ReadBytes(Good), "backed up good.ocx");
    EXPECT_FALSE(fs::exists(Changed));
    EXPECT_FALSE(fs::exists(Gone));
    EXPECT_FALSE(fs::exists(Planted));
    EXPECT_TRUE(KeyExists(TRegistryRoot::CurrentUser, Suite, ProcessView));
    EXPECT_FALSE(KeyExists(TRegistryRoot::CurrentUser, Elsewhere, ProcessView));
    EXPECT_FALSE(KeyExists(TRegistryRoot::CurrentUser, Elsewhere + L"Too", ProcessView));
    DeleteRegistryKey(Suite, TRegistryRoot::CurrentUser, ProcessView);

    // keys.reg changed within what the manifest covers: no key at all comes back.
    std::string Edited = Covered;
    Edited[Edited.size() - 4] ^= 1;
    std::ofstream(Removal / "keys.reg", std::ios::binary | std::ios::trunc) << Edited;
    Entries.clear();
    RestoreFromManifest(Removal.wstring(), SuitePlan, [&](const TRestoreEntry& E) { Entries.push_back(E); });
    EXPECT_FALSE(KeyExists(TRegistryRoot::CurrentUser, Suite, ProcessView));
    EXPECT_TRUE(std::any_of(Entries.begin(), Entries.end(), [&](const TRestoreEntry& E) {
        return E.Item == (Removal / "keys.reg").wstring() && E.Action == TRestoreAction::Refused;
    }));
}

// A file that cannot be copied is reported with the system's reason, so the removal can
// leave it in place.
TEST_F(FileBackup, AFileThatCannotBeCopiedIsReported)
{
    const fs::path Locked = Found / "locked.ocx";
    Write(Locked, "in use");
    UniqueFileHandle Held(CreateFileW(Locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(Held);
    const TFileBackupOutcome Outcome = BackUpFile(Removal.wstring(), Locked.wstring());
    Held.reset();
    EXPECT_FALSE(Outcome.Saved);
    EXPECT_NE(Outcome.Error.find(L"(32)"), std::wstring::npos) << Narrow(Outcome.Error) << ": a sharing violation";

    for (const wchar_t* Path : {L"relative\\x.ocx", L"C:\\no\\such\\file.ocx"}) {
        const TFileBackupOutcome Missing = BackUpFile(Removal.wstring(), Path);
        EXPECT_FALSE(Missing.Saved) << Narrow(Path);
        EXPECT_FALSE(Missing.Error.empty());
    }
}

// Each removal gets a folder of its own, also when two start in the same second, below a
// root that is made when missing; the default root is the machine's application data.
TEST(RemovalFolder, OneNewFolderPerRemoval)
{
    const fs::path Work = NewTempFolder("kc-removal-folders");
    const std::wstring Root = (Work / "Data" / "KeltoCleaner" / "Removals").wstring();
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

    wchar_t Data[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, Data)));
    EXPECT_EQ(RemovalsRoot(), std::wstring(Data) + L"\\KeltoCleaner\\Removals");

    // The newest removal: by the time in the name, then its number; other names are not
    // removals.
    EXPECT_EQ(LatestRemovalFolder(Root), Third.Path);
    fs::create_directories(fs::path(Root) / "2025-03-07_09-05-02-10");
    fs::create_directories(fs::path(Root) / "2099-99-99_xx");
    fs::create_directories(fs::path(Root) / "zzz");
    EXPECT_EQ(LatestRemovalFolder(Root), Root + L"\\2025-03-07_09-05-02-10");
    EXPECT_TRUE(CreateRemovalFolder(Root, TLocalTime{2025, 3, 7, 9, 5, 3}).Error.empty());
    EXPECT_EQ(LatestRemovalFolder(Root), Root + L"\\2025-03-07_09-05-03");
    EXPECT_EQ(LatestRemovalFolder((Work / "none").wstring()), L"");
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}

// The folders are made with an access list of their own: SYSTEM and the Administrators
// group, nothing inherited. A folder of the program's own that someone else may write to
// is not used, and the undo refuses a removal folder that someone else may write to.
TEST(RemovalFolder, OnlySystemAndAdministratorsMayWrite)
{
    const fs::path Work = NewTempFolder("kc-removal-access");
    const std::wstring Root = (Work / "KeltoCleaner" / "Removals").wstring();
    const TRemovalFolder Made = CreateRemovalFolder(Root, TLocalTime{2025, 3, 7, 9, 5, 2});
    ASSERT_EQ(Made.Error, L"");
    // Under Wine a descriptor stands for the Unix mode (see FileTrustTest.cpp): the flag and
    // the two entries are kept by Windows alone; what both show is that nobody else may write.
    for (const std::wstring& Folder : {(Work / "KeltoCleaner").wstring(), Root, Made.Path})
        EXPECT_EQ(FolderWriteProblem(Folder), L"") << Narrow(Folder);

    // Everyone may write to this one.
    const fs::path Loose = Work / "Loose" / "KeltoCleaner";
    fs::create_directories(Loose);
    ASSERT_EQ(kc::test::OpenToEveryone(Loose.wstring()), DWORD(ERROR_SUCCESS));
    ASSERT_NE(FolderWriteProblem(Loose.wstring()), L"");
    const TRemovalFolder Refused = CreateRemovalFolder((Loose / "Removals").wstring(), TLocalTime{2025, 3, 7, 9, 5, 2});
    EXPECT_NE(Refused.Error.find(Loose.wstring()), std::wstring::npos) << Narrow(Refused.Error);
    EXPECT_FALSE(fs::exists(Loose / "Removals"));

    // A removal folder below it (made by hand, with its manifest) is not restored from:
    // whoever may write to a folder above could have put it there.
    fs::create_directories(Loose / "2025-03-07_09-05-02" / "files" / "C");
    std::ofstream(Loose / "2025-03-07_09-05-02" / "manifest.txt", std::ios::binary) << ManifestHeader();
    std::ofstream(Loose / "2025-03-07_09-05-02" / "files" / "C" / "x.ocx") << "x";
    std::vector<TRestoreEntry> Entries;
    RestoreFromManifest(
        (Loose / "2025-03-07_09-05-02").wstring(), {}, [&](const TRestoreEntry& E) { Entries.push_back(E); });
    ASSERT_EQ(Entries.size(), 1u) << "one refusal, nothing else looked at";
    EXPECT_EQ(Entries[0].Action, TRestoreAction::Refused);
    EXPECT_EQ(Entries[0].Item, (Loose / "2025-03-07_09-05-02").wstring());
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}

// The undo of a whole removal: what the removal's backup recorded comes back, files first,
// then keys, each in restore.txt. A folder of an earlier version (no manifest) is still a
// removal folder, but holds nothing the undo trusts.
TEST(RemovalFolder, RestoreRemovalPutsBackFilesAndKeys)
{
    const fs::path Work = NewTempFolder("kc-restore-removal");
    const TRemovalFolder Made =
        CreateRemovalFolder((Work / "KeltoCleaner" / "Removals").wstring(), TLocalTime{2025, 3, 7, 9, 5, 2});
    ASSERT_EQ(Made.Error, L"");
    const fs::path Removal = Made.Path;
    EXPECT_FALSE(IsRemovalFolder(Removal.wstring()));
    const fs::path File = Work / "Kelto" / "KeltoReader.ocx";
    fs::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary) << "control";
    const std::wstring Clsid = L"CLSID\\" + GUIDToString(ReaderTypeLibraryGUIDs[0]);
    Seed({TRegistryRoot::CurrentUser, L"Software\\Classes\\" + Clsid, ProcessView, {TRegValue::Dword(L"Back", 1)}});
    {
        TFolderRemovalBackup Backup(Removal.wstring());
        EXPECT_TRUE(HasManifest(Removal.wstring()));
        EXPECT_EQ(Backup.BackUpFile(File.wstring()), L"");
        EXPECT_EQ(Backup.BackUpKey(L"Software\\Classes\\" + Clsid, TRegistryRoot::CurrentUser, ProcessView), L"");
    }
    fs::remove(File);
    DeleteRegistryKey(L"Software\\Classes\\" + Clsid, TRegistryRoot::CurrentUser, ProcessView);
    EXPECT_TRUE(IsRemovalFolder(Removal.wstring() + L"\\"));

    {
        TRestoreReport Report(Removal / "restore.txt");
        RestoreRemoval(Removal.wstring() + L"\\", Report);
        EXPECT_EQ(Report.Counts().FilesRestored, 1);
        EXPECT_EQ(Report.Counts().KeysRestored, 1);
        EXPECT_EQ(Report.ExitCode(), 0);
    }
    EXPECT_EQ(ReadBytes(File), "control");
    EXPECT_EQ(Snapshot(TRegistryRoot::CurrentUser, L"Software\\Classes\\" + Clsid, ProcessView).at(L""),
        (std::vector<TRegValue>{TRegValue::Dword(L"Back", 1)}));
    // One line each, the file's before the key's, whatever the language.
    const std::string Report = ReadBytes(Removal / "restore.txt");
    const std::string FileName = File.string();
    ASSERT_NE(Report.find(FileName), std::string::npos) << Report;
    EXPECT_LT(Report.find(FileName), Report.find(Narrow(Clsid)));
    DeleteRegistryKey(L"Software\\Classes\\" + Clsid, TRegistryRoot::CurrentUser, ProcessView);
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
}
