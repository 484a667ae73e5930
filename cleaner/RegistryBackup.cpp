#include "cleaner/RegistryBackup.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cleaner/FileBackup.h"
#include "cleaner/UserClassHives.h"
#include "base/Utf.h"
#include "platform/win32/Handles.h"

using namespace kclog;
using namespace kclog::win32;

namespace kc::cleaner {

namespace {

HKEY RootHandle(TRegistryRoot ARoot)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(ARoot))));
}

std::wstring Upper(std::wstring AText)
{
    for (wchar_t& C : AText)
        if (C >= L'a' && C <= L'z')
            C = static_cast<wchar_t>(C - L'a' + L'A');
    return AText;
}

bool StartsWithText(const std::wstring& AText, const std::wstring& APrefix)
{
    return AText.size() >= APrefix.size() && Upper(AText.substr(0, APrefix.size())) == Upper(APrefix);
}

// The key's name as the system knows it, such as
// "\REGISTRY\MACHINE\SOFTWARE\Classes\Wow6432Node\CLSID\{...}": where the key really is, whatever root, view or redirection led to it.
bool SystemKeyName(HKEY AKey, std::wstring& AName)
{
    using TNtQueryKey = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto NtQueryKey = reinterpret_cast<TNtQueryKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    constexpr int KeyNameInformation = 3;
    if (!NtQueryKey)
        return false;
    std::vector<BYTE> Buffer(1024);
    for (;;) {
        ULONG Needed = 0;
        const LONG Status =
            NtQueryKey(AKey, KeyNameInformation, Buffer.data(), static_cast<ULONG>(Buffer.size()), &Needed);
        if (Status == 0) {
            ULONG Length = 0;
            std::memcpy(&Length, Buffer.data(), sizeof Length);
            AName.assign(reinterpret_cast<const wchar_t*>(Buffer.data() + sizeof(ULONG)), Length / sizeof(wchar_t));
            return true;
        }
        // Buffer too small or overflow: grow to what the call asked for, once in a while.
        if ((Status == static_cast<LONG>(0xC0000023) || Status == static_cast<LONG>(0x80000005)) &&
            Needed > Buffer.size() && Buffer.size() < 65536 * 2) {
            Buffer.resize(Needed);
            continue;
        }
        return false;
    }
}

// The system's name of a key as a registry file names it: HKEY_LOCAL_MACHINE for the
// machine's keys, HKEY_USERS and the user's identifier for a user's (the running user's
// HKEY_CURRENT_USER, its classes included), so that the key goes back to the same user's
// hive whoever runs the undo. Empty for a key elsewhere.
std::wstring FilePathOf(const std::wstring& ASystemName)
{
    for (const auto& [Prefix, Root] :
        {std::pair<std::wstring, std::wstring>{L"\\REGISTRY\\MACHINE", L"HKEY_LOCAL_MACHINE"},
            std::pair<std::wstring, std::wstring>{L"\\REGISTRY\\USER", L"HKEY_USERS"}}) {
        if (StartsWithText(ASystemName, Prefix) && ASystemName.size() > Prefix.size() + 1 &&
            ASystemName[Prefix.size()] == L'\\')
            return UnmountedKey(Root + ASystemName.substr(Prefix.size()));
    }
    return {};
}

// The names of the sub-keys of an open key, in enumeration order; false when the listing
// fails.
bool SubKeyNames(HKEY AKey, std::vector<std::wstring>& ANames, LONG& AError)
{
    DWORD MaxLength = 0;
    AError = RegQueryInfoKeyW(
        AKey, nullptr, nullptr, nullptr, nullptr, &MaxLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (AError != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> Buffer(MaxLength + 2);
    for (DWORD Index = 0;; ++Index) {
        DWORD Length = static_cast<DWORD>(Buffer.size());
        AError = RegEnumKeyExW(AKey, Index, Buffer.data(), &Length, nullptr, nullptr, nullptr, nullptr);
        if (AError == ERROR_NO_MORE_ITEMS)
            return true;
        if (AError == ERROR_MORE_DATA) {
            Buffer.resize(Buffer.size() * 2);
            --Index;
            continue;
        }
        if (AError != ERROR_SUCCESS)
            return false;
        ANames.emplace_back(Buffer.data(), Length);
    }
}

// The values of an open key, in enumeration order; false when the listing fails.
bool ReadValues(HKEY AKey, std::vector<TRegValue>& AValues, LONG& AError)
{
    DWORD MaxName = 0, MaxData = 0;
    AError = RegQueryInfoKeyW(
        AKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &MaxName, &MaxData, nullptr, nullptr);
    if (AError != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> Name(MaxName + 2);
    std::vector<BYTE> Data(MaxData + 2);
    for (DWORD Index = 0;; ++Index) {
        DWORD NameLength = static_cast<DWORD>(Name.size());
        DWORD DataLength = static_cast<DWORD>(Data.size());
        DWORD Type = 0;
        AError = RegEnumValueW(AKey, Index, Name.data(), &NameLength, nullptr, &Type, Data.data(), &DataLength);
        if (AError == ERROR_NO_MORE_ITEMS)
            return true;
        if (AError == ERROR_MORE_DATA) {
            // A value grew since the key was measured: widen and read it again.
            Name.resize(Name.size() * 2);
            Data.resize(std::max<std::size_t>(Data.size() * 2, DataLength + 2));
            --Index;
            continue;
        }
        if (AError != ERROR_SUCCESS)
            return false;
        AValues.push_back({std::wstring(Name.data(), NameLength), Type,
            std::vector<std::uint8_t>(Data.begin(), Data.begin() + DataLength)});
    }
}

bool IsLink(const std::vector<TRegValue>& AValues)
{
    for (const TRegValue& Value : AValues)
        if (Value.Type == REG_LINK && Upper(Value.Name) == L"SYMBOLICLINKVALUE")
            return true;
    return false;
}

// Reads the key AName below AParent and its sub-tree into AResult.Keys; false with
// AResult.Error set when some part cannot be read.
bool ReadTree(HKEY AParent, const std::wstring& AName, REGSAM AView, TKeyExportResult& AResult, bool ATop)
{
    // Opened as itself: a link is read as the link, never as what it points to.
    const auto [Key, OpenError] = OpenKeyItself(AParent, AName, KEY_READ | AView);
    if (OpenError != ERROR_SUCCESS) {
        if (ATop && (OpenError == ERROR_FILE_NOT_FOUND || OpenError == ERROR_PATH_NOT_FOUND)) {
            AResult.Result = TKeyExport::Absent;
            return true;
        }
        AResult.Error = AName + L": " + SystemErrorText(static_cast<std::uint32_t>(OpenError));
        return false;
    }
    TRegKey Section;
    std::wstring SystemName;
    if (!SystemKeyName(Key.get(), SystemName) || (Section.Path = FilePathOf(SystemName)).empty()) {
        AResult.Error = AName + L": the key's place in the registry cannot be read";
        return false;
    }
    LONG Error = ERROR_SUCCESS;
    if (!ReadValues(Key.get(), Section.Values, Error)) {
        AResult.Error = Section.Path + L": " + SystemErrorText(static_cast<std::uint32_t>(Error));
        return false;
    }
    if (IsLink(Section.Values))
        return true; // the removal deletes the link alone; there is nothing of it to keep
    std::vector<std::wstring> SubKeys;
    if (!SubKeyNames(Key.get(), SubKeys, Error)) {
        AResult.Error = Section.Path + L": " + SystemErrorText(static_cast<std::uint32_t>(Error));
        return false;
    }
    AResult.Keys.push_back(std::move(Section));
    for (const std::wstring& SubKey : SubKeys)
        if (!ReadTree(Key.get(), SubKey, AView, AResult, false))
            return false;
    return true;
}

// Writes bytes at the end of a file (created when ACreate); 0 or the Windows error code.
// A write that fails part-way is cut off again, so the sections already in the file stay
// a file the undo can read.
std::uint32_t AppendToFile(const std::wstring& AFile, const std::string& ABytes, bool ACreate)
{
    const UniqueFileHandle Owner(CreateFileW(AFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
        ACreate ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Owner)
        return GetLastError();
    const HANDLE File = Owner.get();
    std::uint32_t Error = 0;
    LARGE_INTEGER End{};
    if (!SetFilePointerEx(File, LARGE_INTEGER{}, &End, FILE_END))
        Error = GetLastError();
    DWORD Written = 0;
    if (!Error &&
        (!WriteFile(File, ABytes.data(), static_cast<DWORD>(ABytes.size()), &Written, nullptr) ||
            Written != ABytes.size()))
        Error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    if (!Error && !FlushFileBuffers(File))
        Error = GetLastError();
    if (Error && End.QuadPart >= 0 && SetFilePointerEx(File, End, nullptr, FILE_BEGIN))
        SetEndOfFile(File);
    return Error;
}

HKEY RootByName(const std::wstring& AName)
{
    const std::wstring Name = Upper(AName);
    if (Name == L"HKEY_LOCAL_MACHINE")
        return HKEY_LOCAL_MACHINE;
    if (Name == L"HKEY_CURRENT_USER")
        return HKEY_CURRENT_USER;
    if (Name == L"HKEY_CLASSES_ROOT")
        return HKEY_CLASSES_ROOT;
    if (Name == L"HKEY_USERS")
        return HKEY_USERS;
    if (Name == L"HKEY_CURRENT_CONFIG")
        return HKEY_CURRENT_CONFIG;
    return nullptr;
}

} // namespace

TKeyExportResult ExportRegistryKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    TKeyExportResult Result;
    if (AKey.empty() || ARoot == TRegistryRoot::None)
        return Result;
    Result.Result = TKeyExport::Exported;
    const std::wstring Key = ARoot == TRegistryRoot::Users ? MountedKey(AKey) : AKey;
    if (!ReadTree(RootHandle(ARoot), Key, RegistryViewAccess(AView), Result, true)) {
        Result.Result = TKeyExport::Failed;
        Result.Keys.clear();
    }
    return Result;
}

TRegistryBackup::TRegistryBackup(std::wstring AFile)
    : FFile(std::move(AFile))
{
}

TKeyExportResult TRegistryBackup::Add(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    TKeyExportResult Result = ExportRegistryKey(AKey, ARoot, AView);
    if (Result.Result != TKeyExport::Exported || Result.Keys.empty() || FSaved.count(Upper(Result.Keys.front().Path)))
        return Result;
    std::string Bytes = FStarted ? std::string() : RegFileHeader();
    try {
        for (const TRegKey& Key : Result.Keys)
            Bytes += RegKeyText(Key);
    } catch (const Exception& E) {
        Result.Result = TKeyExport::Failed;
        Result.Error = Utf8ToWide(E.Message());
        return Result;
    }
    if (const std::uint32_t Error = AppendToFile(FFile, Bytes, !FStarted); Error != 0) {
        Result.Result = TKeyExport::Failed;
        Result.Error = FFile + L": " + SystemErrorText(Error);
        return Result;
    }
    FStarted = true;
    FSize += Bytes.size();
    FHash.Add(Bytes);
    for (const TRegKey& Key : Result.Keys)
        FSaved.insert(Upper(Key.Path));
    return Result;
}

std::wstring TRegistryBackup::Digest() const
{
    TSha256 Copy = FHash;
    return Copy.FinishHex();
}

namespace {

bool IsRegistryLink(HKEY AKey)
{
    DWORD Type = 0;
    const LONG Result = RegQueryValueExW(AKey, L"SymbolicLinkValue", nullptr, &Type, nullptr, nullptr);
    return (Result == ERROR_SUCCESS || Result == ERROR_MORE_DATA) && Type == REG_LINK;
}

// Opens or creates the key below ARoot part by part, each existing part opened as itself:
// a registry link on the way is refused (ALink), never followed. In the 64-bit view, so
// WOW6432Node paths reach the 32-bit view; a 32-bit system ignores the flag.
UniqueRegKey OpenOrCreateKey(HKEY ARoot, const std::wstring& APath, std::wstring& AProblem, bool& ALink)
{
    // Below HKEY_USERS the first part is a user's hive: it is loaded or it is not there,
    // and is never made.
    const bool HiveFirst = ARoot == HKEY_USERS;
    constexpr REGSAM Access = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY;
    UniqueRegKey Current;
    std::size_t Start = 0;
    while (Start < APath.size()) {
        std::size_t End = APath.find(L'\\', Start);
        if (End == std::wstring::npos)
            End = APath.size();
        const std::wstring Name = APath.substr(Start, End - Start);
        const std::wstring Reached = APath.substr(0, End);
        Start = End + 1;
        if (Name.empty())
            continue;
        const HKEY Parent = Current ? Current.get() : ARoot;
        OpenedRegKey Opened = OpenKeyItself(Parent, Name, Access);
        if (Opened.Error == ERROR_SUCCESS) {
            if (IsRegistryLink(Opened.Key.get())) {
                ALink = true;
                AProblem = Reached + L" is a registry link";
                return {};
            }
            Current = std::move(Opened.Key);
            continue;
        }
        if (Opened.Error != ERROR_FILE_NOT_FOUND || (HiveFirst && !Current)) {
            AProblem = SystemErrorText(static_cast<std::uint32_t>(Opened.Error));
            return {};
        }
        HKEY Created = nullptr;
        const LONG Error = RegCreateKeyExW(
            Parent, Name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, Access, nullptr, &Created, nullptr);
        if (Error != ERROR_SUCCESS) {
            AProblem = SystemErrorText(static_cast<std::uint32_t>(Error));
            return {};
        }
        Current.reset(Created);
    }
    if (!Current)
        AProblem = SystemErrorText(ERROR_BAD_PATHNAME);
    return Current;
}

} // namespace

void ImportRegistryKeys(const std::vector<TRegKey>& AKeys, const std::function<void(const TRestoreEntry&)>& AEach)
{
    for (const TRegKey& Key : AKeys) {
        const std::size_t Slash = Key.Path.find(L'\\');
        const HKEY Root = RootByName(Key.Path.substr(0, Slash));
        std::wstring SubKey = Slash == std::wstring::npos ? std::wstring() : Key.Path.substr(Slash + 1);
        if (Root == HKEY_USERS)
            SubKey = MountedKey(SubKey);
        if (!Root) {
            AEach({TRestoreAction::KeyFailed, Key.Path, SystemErrorText(ERROR_BAD_PATHNAME)});
            continue;
        }
        std::wstring Failure;
        bool Link = false;
        const UniqueRegKey Handle = OpenOrCreateKey(Root, SubKey, Failure, Link);
        if (Link) {
            AEach({TRestoreAction::Refused, Key.Path, Failure});
            continue;
        }
        if (Handle) {
            for (const TRegValue& Value : Key.Values) {
                const LONG Error = RegSetValueExW(Handle.get(), Value.Name.empty() ? nullptr : Value.Name.c_str(), 0,
                    Value.Type, Value.Data.data(), static_cast<DWORD>(Value.Data.size()));
                if (Error != ERROR_SUCCESS && Failure.empty())
                    Failure = (Value.Name.empty() ? std::wstring(L"@") : L"\"" + Value.Name + L"\"") + L": " +
                        SystemErrorText(static_cast<std::uint32_t>(Error));
            }
        }
        if (Failure.empty())
            AEach({TRestoreAction::KeyRestored, Key.Path, {}});
        else
            AEach({TRestoreAction::KeyFailed, Key.Path, Failure});
    }
}

void ImportRegistryFile(const std::wstring& AFile, const std::function<void(const TRestoreEntry&)>& AEach)
{
    std::ifstream In(std::filesystem::path(AFile), std::ios::binary);
    if (!In) {
        AEach({TRestoreAction::BackupUnreadable, AFile, SystemErrorText(ERROR_FILE_NOT_FOUND)});
        return;
    }
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<TRegKey> Keys;
    try {
        Keys = ParseRegFile(Bytes);
    } catch (const ERegFileError& E) {
        AEach({TRestoreAction::BackupUnreadable, AFile, Utf8ToWide(E.Message())});
        return;
    }
    ImportRegistryKeys(Keys, AEach);
}

} // namespace kc::cleaner

#endif
