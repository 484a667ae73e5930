/*
 * Finds where each user profile keeps its per-user classes, translates key names between their
 * plan form and the temporary names of hives loaded from files, and widens a removal plan to every
 * such place. LocateUserClasses ranks the places and AddEveryClassesKey turns each classes-root
 * deletion into machine and per-user deletions. On Windows, the TUserClassHives constructor reads
 * HKEY_USERS and ProfileList, loads the hive files it needs, and then publishes its places and
 * mounted identifiers to one mutex-guarded process-wide state. MountedKey, UnmountedKey and
 * ActiveUserClasses read that state until the destructor clears it and unloads the hives.
 */
#include "cleaner/UserClassHives.h"

#include <algorithm>
#include <cwctype>
#include <set>

#ifdef _WIN32
#include <windows.h>

#include <mutex>

#include "cleaner/FileBackup.h"
#include "platform/win32/Handles.h"
#endif

namespace kc::cleaner {

namespace {

constexpr std::wstring_view ClassesSuffix = L"_Classes";
constexpr std::wstring_view MountPrefix = L"KeltoCleaner-";
// The trailing backslash lets a substr after this prefix start directly at the hive name.
constexpr std::wstring_view UsersRoot = L"HKEY_USERS\\";

// Upper-cases one wchar_t at a time with towupper, so the length never changes; every
// case-insensitive comparison here compares the upper-cased forms.
std::wstring Upper(std::wstring_view AText)
{
    std::wstring Result(AText);
    for (wchar_t& C : Result)
        C = static_cast<wchar_t>(std::towupper(C));
    return Result;
}

bool SameText(std::wstring_view A, std::wstring_view B)
{
    return A.size() == B.size() && Upper(A) == Upper(B);
}

bool StartsWithText(std::wstring_view AText, std::wstring_view APrefix)
{
    return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

// "S-1-5-18" passes, while ".DEFAULT" and "S-1-5-21-9_Classes" fail, the last because of its
// underscore; "S-1-" alone fails the length test.
bool IsSid(std::wstring_view AName)
{
    return StartsWithText(AName, L"S-1-") && AName.size() > 4 && AName.find_first_of(L"\\_") == std::wstring_view::npos;
}

// The identifier of a classes hive's name ("S-1-...-1001_Classes"); empty for any other.
std::wstring ClassesHiveSid(std::wstring_view AName)
{
    // "S-1-5-21-9_Classes" drops its 8-character suffix and gives "S-1-5-21-9"; a bare "_Classes"
    // fails the length test, and a prefix that is no identifier gives empty.
    if (AName.size() <= ClassesSuffix.size() ||
        !SameText(AName.substr(AName.size() - ClassesSuffix.size()), ClassesSuffix))
        return {};
    const std::wstring_view Sid = AName.substr(0, AName.size() - ClassesSuffix.size());
    return IsSid(Sid) ? std::wstring(Sid) : std::wstring();
}

// The key's first part (below its root) and the rest, with the separator.
std::pair<std::wstring_view, std::wstring_view> FirstPart(std::wstring_view AKey)
{
    // Rest keeps its leading backslash so callers can append it to another hive name:
    // "S-1-5-18_Classes\CLSID\x" gives "S-1-5-18_Classes" and "\CLSID\x"; a name with no backslash
    // gives an empty rest.
    const std::size_t Slash = AKey.find(L'\\');
    if (Slash == std::wstring_view::npos)
        return {AKey, {}};
    return {AKey.substr(0, Slash), AKey.substr(Slash)};
}

bool HasSid(const std::vector<std::wstring>& ASids, std::wstring_view ASid)
{
    return std::any_of(ASids.begin(), ASids.end(), [&](const std::wstring& S) { return SameText(S, ASid); });
}

} // namespace

std::wstring UsrClassFile(std::wstring_view AProfileFolder)
{
    // An empty result later stands for a missing file: the constructor reports
    // ERROR_PATH_NOT_FOUND for it.
    if (AProfileFolder.empty())
        return {};
    std::wstring File(AProfileFolder);
    if (File.back() != L'\\')
        File += L'\\';
    return File + L"AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
}

std::vector<TUserClasses> LocateUserClasses(
    const std::vector<std::wstring>& ALoadedHives, const std::vector<TProfileListEntry>& AProfiles)
{
    std::vector<TUserClasses> Places;
    std::vector<std::wstring> Seen;
    // Three passes give each identifier its best place, ignoring case: a loaded classes hive wins
    // over a loaded user hive, which wins over the profile's hive file.
    for (const std::wstring& Name : ALoadedHives) {
        const std::wstring Sid = ClassesHiveSid(Name);
        if (!Sid.empty() && !HasSid(Seen, Sid)) {
            Seen.push_back(Sid);
            Places.push_back({Sid, TUserClassesPlace::ClassesHive, {}, {}});
        }
    }
    for (const std::wstring& Name : ALoadedHives) {
        if (IsSid(Name) && !HasSid(Seen, Name)) {
            Seen.push_back(Name);
            Places.push_back({Name, TUserClassesPlace::UserHive, {}, {}});
        }
    }
    for (const TProfileListEntry& Profile : AProfiles) {
        if (IsSid(Profile.Sid) && !HasSid(Seen, Profile.Sid)) {
            Seen.push_back(Profile.Sid);
            Places.push_back({Profile.Sid, TUserClassesPlace::HiveFile, UsrClassFile(Profile.Folder), {}});
        }
    }
    return Places;
}

std::wstring MountedHiveName(std::wstring_view ASid)
{
    return std::wstring(MountPrefix) + std::wstring(ASid);
}

std::wstring ToMountedKey(std::wstring_view AKey, const std::vector<std::wstring>& AMounted)
{
    // The mounted name is built from the identifier as stored in AMounted, not as spelled in AKey:
    // "s-1-5-21-9_Classes\CLSID" with mounted "S-1-5-21-9" gives MountPrefix + "S-1-5-21-9\CLSID".
    const auto [Hive, Rest] = FirstPart(AKey);
    const std::wstring Sid = ClassesHiveSid(Hive);
    const auto Mounted =
        std::find_if(AMounted.begin(), AMounted.end(), [&](const std::wstring& S) { return SameText(S, Sid); });
    if (Sid.empty() || Mounted == AMounted.end())
        return std::wstring(AKey);
    return MountedHiveName(*Mounted) + std::wstring(Rest);
}

std::wstring FromMountedKey(std::wstring_view AKeyPath, const std::vector<std::wstring>& AMounted)
{
    // A mounted name whose identifier is not in AMounted, such as a hive left from an earlier run,
    // stays untranslated.
    if (!StartsWithText(AKeyPath, UsersRoot))
        return std::wstring(AKeyPath);
    const auto [Hive, Rest] = FirstPart(AKeyPath.substr(UsersRoot.size()));
    if (!StartsWithText(Hive, MountPrefix))
        return std::wstring(AKeyPath);
    const std::wstring_view Sid = Hive.substr(MountPrefix.size());
    if (!HasSid(AMounted, Sid))
        return std::wstring(AKeyPath);
    return std::wstring(UsersRoot) + std::wstring(Sid) + std::wstring(ClassesSuffix) + std::wstring(Rest);
}

std::wstring ClassesHiveSidOf(std::wstring_view AKeyPath)
{
    if (!StartsWithText(AKeyPath, UsersRoot))
        return {};
    return ClassesHiveSid(FirstPart(AKeyPath.substr(UsersRoot.size())).first);
}

void AddEveryClassesKey(TRemovalPlan& APlan, const std::vector<TUserClasses>& AUsers, bool AIs64BitSystem)
{
    std::vector<std::wstring> Names;
    std::set<std::wstring> Known;
    // Joins step, root, view and upper-cased target with "|" so that Known treats actions that
    // differ only in the target's case as one.
    auto Identity = [](const TRemovalAction& A) {
        return std::to_wstring(static_cast<int>(A.Step)) + L"|" + std::to_wstring(static_cast<std::uint32_t>(A.Root)) +
            L"|" + std::to_wstring(A.View) + L"|" + Upper(A.Target);
    };
    // Ends one past the last DeleteKey or ProfileNotLoaded action, so new rows follow every key
    // row and precede later steps; with no such row they go first.
    std::size_t AfterKeys = 0;
    for (std::size_t Index = 0; Index < APlan.Actions.size(); ++Index) {
        const TRemovalAction& Action = APlan.Actions[Index];
        Known.insert(Identity(Action));
        if (Action.Step == TRemovalStep::DeleteKey || Action.Step == TRemovalStep::ProfileNotLoaded)
            AfterKeys = Index + 1;
        // Names keeps each classes-root target once, ignoring case, in plan order.
        if (Action.Step == TRemovalStep::DeleteKey && Action.Root == TRegistryRoot::ClassesRoot &&
            !Action.Target.empty() &&
            std::none_of(Names.begin(), Names.end(), [&](const std::wstring& N) { return SameText(N, Action.Target); }))
            Names.push_back(Action.Target);
    }

    std::vector<TRemovalAction> Added;
    auto Add = [&](TRemovalAction AAction) {
        if (Known.insert(Identity(AAction)).second)
            Added.push_back(std::move(AAction));
    };
    // On a 64-bit system user keys are addressed in the 64-bit view, where "Wow6432Node\..." is an
    // ordinary subkey.
    const std::uint8_t UserView = AIs64BitSystem ? View64 : ProcessView;
    for (const std::wstring& Name : Names) {
        // This skip applies to the machine rows only; the user loop below still adds
        // "Wow6432Node\..." names.
        if (StartsWithText(Name, L"Wow6432Node\\"))
            continue;
        const std::wstring Key = L"SOFTWARE\\Classes\\" + Name;
        if (AIs64BitSystem) {
            Add({TRemovalStep::DeleteKey, Key, TRegistryRoot::LocalMachine, View64});
            Add({TRemovalStep::DeleteKey, Key, TRegistryRoot::LocalMachine, View32});
        } else {
            Add({TRemovalStep::DeleteKey, Key, TRegistryRoot::LocalMachine, ProcessView});
        }
    }
    for (const TUserClasses& User : AUsers) {
        // A hive file that failed to load gets one ProfileNotLoaded row, with the file (or the
        // identifier when there is no file) and the error as its parameters, and no key rows.
        if (User.Place == TUserClassesPlace::HiveFile && !User.LoadError.empty()) {
            Add({TRemovalStep::ProfileNotLoaded, User.Sid, TRegistryRoot::None, ProcessView,
                (User.File.empty() ? User.Sid : User.File) + L": " + User.LoadError});
            continue;
        }
        // "S-1-5-18" as a user hive gives "S-1-5-18\Software\Classes\"; a classes hive or a
        // mounted file gives "S-1-5-18_Classes\", which MountedKey translates when the registry is
        // called.
        const std::wstring Prefix = User.Sid +
            (User.Place == TUserClassesPlace::UserHive ? std::wstring(L"\\Software\\Classes\\")
                                                       : std::wstring(ClassesSuffix) + L"\\");
        for (const std::wstring& Name : Names)
            Add({TRemovalStep::DeleteKey, Prefix + Name, TRegistryRoot::Users, UserView});
    }
    APlan.Actions.insert(APlan.Actions.begin() + static_cast<std::ptrdiff_t>(AfterKeys), Added.begin(), Added.end());
}

#ifdef _WIN32

namespace {

// The living TUserClassHives's places and mounted identifiers, copied so that free functions can
// reach them; every member is read or written under Lock.
struct TActiveHives {
    std::mutex Lock;
    bool Alive = false;
    std::vector<TUserClasses> Places;
    std::vector<std::wstring> Mounted;
};

TActiveHives& Active()
{
    static TActiveHives State;
    return State;
}

// Returns a copy so that callers can use it after the lock is released.
std::vector<std::wstring> MountedNow()
{
    TActiveHives& State = Active();
    const std::lock_guard<std::mutex> Guard(State.Lock);
    return State.Mounted;
}

// Enables the privileges RegLoadKeyW and RegUnLoadKeyW need; the error when the token
// does not hold them (ERROR_NOT_ALL_ASSIGNED), or 0.
DWORD EnableHivePrivileges()
{
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &Token))
        return GetLastError();
    // Closes the token on every return below.
    const kclog::win32::UniqueKernelHandle Owner(Token);
    for (const wchar_t* Name : {L"SeBackupPrivilege", L"SeRestorePrivilege"}) {
        TOKEN_PRIVILEGES Privileges{};
        Privileges.PrivilegeCount = 1;
        Privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, Name, &Privileges.Privileges[0].Luid))
            return GetLastError();
        if (!AdjustTokenPrivileges(Token, FALSE, &Privileges, 0, nullptr, nullptr))
            return GetLastError();
        // AdjustTokenPrivileges succeeds even when the token lacks the privilege; only the last
        // error reveals ERROR_NOT_ALL_ASSIGNED.
        if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
            return ERROR_NOT_ALL_ASSIGNED;
    }
    return 0;
}

std::vector<std::wstring> SubKeyNames(HKEY AKey)
{
    std::vector<std::wstring> Names;
    wchar_t Name[256];
    // Length goes in as the buffer size in characters and comes back without the terminator;
    // ERROR_NO_MORE_ITEMS or any other failure ends the list with the names read so far.
    for (DWORD Index = 0;; ++Index) {
        DWORD Length = static_cast<DWORD>(std::size(Name));
        const LONG Status = RegEnumKeyExW(AKey, Index, Name, &Length, nullptr, nullptr, nullptr, nullptr);
        if (Status == ERROR_MORE_DATA)
            continue; // no hive or profile name is that long
        if (Status != ERROR_SUCCESS)
            break;
        Names.emplace_back(Name, Length);
    }
    return Names;
}

std::vector<TProfileListEntry> ReadProfileList()
{
    std::vector<TProfileListEntry> Profiles;
    HKEY List = nullptr;
    // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit ProfileList; if the key cannot be
    // opened, the result is empty.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
            KEY_READ | KEY_WOW64_64KEY, &List) != ERROR_SUCCESS)
        return Profiles;
    const kclog::win32::UniqueRegKey Owner(List);
    for (const std::wstring& Sid : SubKeyNames(List)) {
        TProfileListEntry Entry{Sid, {}};
        DWORD Size = 0;
        // Without RRF_NOEXPAND, RegGetValueW takes a REG_EXPAND_SZ ("%SystemDrive%\Users\ann")
        // as REG_SZ and expands it.
        constexpr DWORD Flags = RRF_RT_REG_SZ;
        if (RegGetValueW(List, Sid.c_str(), L"ProfileImagePath", Flags, nullptr, nullptr, &Size) == ERROR_SUCCESS &&
            Size > 0) {
            // Size is in bytes and includes the terminator; one spare character guards an odd
            // size, and the resize below trims at the first null.
            std::wstring Folder(Size / sizeof(wchar_t) + 1, L'\0');
            Size = static_cast<DWORD>(Folder.size() * sizeof(wchar_t));
            if (RegGetValueW(List, Sid.c_str(), L"ProfileImagePath", Flags, nullptr, Folder.data(), &Size) ==
                ERROR_SUCCESS) {
                Folder.resize(wcsnlen(Folder.c_str(), Folder.size()));
                Entry.Folder = std::move(Folder);
            }
        }
        Profiles.push_back(std::move(Entry));
    }
    return Profiles;
}

} // namespace

TUserClassHives::TUserClassHives(TMode AMode, const std::vector<std::wstring>& AOnly)
{
    // Our own leftover mounts are removed before locating the places, and the AOnly and mode
    // filters come before any hive is loaded.
    std::vector<std::wstring> Loaded = SubKeyNames(HKEY_USERS);
    // A hive of ours left from a run that could not unload it is not a profile.
    std::erase_if(Loaded, [](const std::wstring& N) { return StartsWithText(N, MountPrefix); });
    std::vector<TUserClasses> Places = LocateUserClasses(Loaded, ReadProfileList());
    if (!AOnly.empty())
        std::erase_if(Places, [&](const TUserClasses& P) { return !HasSid(AOnly, P.Sid); });
    if (AMode == TMode::LoadedOnly)
        std::erase_if(Places, [](const TUserClasses& P) { return P.Place == TUserClassesPlace::HiveFile; });

    const bool Needed = std::any_of(
        Places.begin(), Places.end(), [](const TUserClasses& P) { return P.Place == TUserClassesPlace::HiveFile; });
    // Privileges are requested only when a hive file remains; if they fail, that error becomes
    // every file's LoadError and RegLoadKeyW is never tried.
    const DWORD PrivilegeError = Needed ? EnableHivePrivileges() : 0;
    for (TUserClasses& Place : Places) {
        if (Place.Place != TUserClassesPlace::HiveFile)
            continue;
        DWORD Error = ERROR_PATH_NOT_FOUND;
        if (!Place.File.empty())
            Error = PrivilegeError != 0
                ? PrivilegeError
                : static_cast<DWORD>(RegLoadKeyW(HKEY_USERS, MountedHiveName(Place.Sid).c_str(), Place.File.c_str()));
        // Only successful loads enter FMounted, so the destructor unloads nothing it did not load.
        if (Error == ERROR_SUCCESS)
            FMounted.push_back(Place.Sid);
        else
            Place.LoadError = SystemErrorText(Error);
    }
    FPlaces = std::move(Places);

    // The state is published only after all loading, so readers never see a partial set.
    TActiveHives& State = Active();
    const std::lock_guard<std::mutex> Guard(State.Lock);
    State.Alive = true;
    State.Places = FPlaces;
    State.Mounted = FMounted;
}

TUserClassHives::~TUserClassHives()
{
    {
        // The state is cleared before unloading, so MountedKey stops producing names that are
        // about to vanish.
        TActiveHives& State = Active();
        const std::lock_guard<std::mutex> Guard(State.Lock);
        State.Alive = false;
        State.Places.clear();
        State.Mounted.clear();
    }
    for (const std::wstring& Sid : FMounted) {
        // A handle still open in the hive keeps it loaded: a few tries while it closes.
        for (int Try = 0; Try < 20; ++Try) {
            // At most 20 tries 50 ms apart, about one second per hive; after that the hive stays
            // loaded and the loop moves on.
            if (RegUnLoadKeyW(HKEY_USERS, MountedHiveName(Sid).c_str()) == ERROR_SUCCESS)
                break;
            Sleep(50);
        }
    }
}

// Empty when no object lives, because the destructor clears Places.
std::vector<TUserClasses> ActiveUserClasses()
{
    TActiveHives& State = Active();
    const std::lock_guard<std::mutex> Guard(State.Lock);
    return State.Places;
}

std::wstring MountedKey(std::wstring_view AKey)
{
    return ToMountedKey(AKey, MountedNow());
}

std::wstring UnmountedKey(std::wstring_view AKeyPath)
{
    return FromMountedKey(AKeyPath, MountedNow());
}

bool Is64BitWindows()
{
    // True only for a 32-bit process running on 64-bit Windows; if the call fails, the answer is
    // false.
    BOOL Wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &Wow64) && Wow64;
}

#endif

} // namespace kc::cleaner
