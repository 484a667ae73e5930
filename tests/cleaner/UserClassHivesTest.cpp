// Where every profile's classes are found, the names a loaded hive goes by, and the keys a
// removal adds for the machine's classes and every profile's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/UserClassHives.h"

using namespace kc::cleaner;

namespace {

// These are two SIDs that differ only in their last number, used as the profiles Ann and Bob in
// the cases below.
constexpr const wchar_t* Ann = L"S-1-5-21-1-2-3-1001";
constexpr const wchar_t* Bob = L"S-1-5-21-1-2-3-1002";

// Narrow copies each wide character into a char for gtest's failure messages; the keys here are
// all ASCII.
std::string Narrow(const std::wstring& AText)
{
    return std::string(AText.begin(), AText.end());
}

} // namespace

TEST(UserClassHives, EveryProfileIsFoundInOnePlace)
{
    using enum TUserClassesPlace;
    // This is the file LocateUserClasses builds for a profile nobody is logged on to: the profile
    // folder followed by AppData\Local\Microsoft\Windows\UsrClass.dat, with a single separator
    // whether or not the folder ends in one.
    const std::wstring AnnFile = L"C:\\Users\\ann\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
    // Loaded holds the names below HKEY_USERS, and Profiles holds the ProfileList entries as a SID
    // and a folder. A SID with a loaded _Classes hive, matched in any case and kept as written, is
    // ClassesHive. A bare loaded SID is UserHive. A ProfileList SID without a loaded hive is
    // HiveFile. .DEFAULT and names that are no SID are skipped. Loaded hives come first in their
    // own order, then ProfileList, and each SID appears once.
    const struct {
        const char* Name;
        std::vector<std::wstring> Loaded;
        std::vector<TProfileListEntry> Profiles;
        std::vector<TUserClasses> Expected;
    } Cases[] = {
        {"a logged-on user: the classes hive, not the user hive nor the file",
            {L".DEFAULT", Ann, std::wstring(Ann) + L"_Classes"}, {{Ann, L"C:\\Users\\ann"}},
            {{Ann, ClassesHive, {}, {}}}},
        {"the hive names in any case", {L"s-1-5-21-1-2-3-1001_CLASSES"}, {{Ann, L"C:\\Users\\ann"}},
            {{L"s-1-5-21-1-2-3-1001", ClassesHive, {}, {}}}},
        {"a user hive without classes hive: its Software\\Classes", {L"S-1-5-18"}, {{L"S-1-5-18", L"C:\\x"}},
            {{L"S-1-5-18", UserHive, {}, {}}}},
        {"nobody logged on: the file in the profile folder, a trailing separator or not", {L".DEFAULT"},
            {{Ann, L"C:\\Users\\ann\\"}, {Bob, L"D:\\Profiles\\bob"}},
            {{Ann, HiveFile, AnnFile, {}},
                {Bob, HiveFile, L"D:\\Profiles\\bob\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat", {}}}},
        {"a profile without a folder has no file to load", {}, {{Ann, L""}}, {{Ann, HiveFile, L"", {}}}},
        {"loaded hives first, then ProfileList; each profile once",
            {std::wstring(Bob) + L"_Classes", L"S-1-5-19", L"S-1-5-19_Classes", L"S-1-5-20"},
            {{Ann, L"C:\\Users\\ann"}, {Bob, L"C:\\Users\\bob"}, {L"S-1-5-20", L"C:\\n"}},
            {{Bob, ClassesHive, {}, {}}, {L"S-1-5-19", ClassesHive, {}, {}}, {L"S-1-5-20", UserHive, {}, {}},
                {Ann, HiveFile, AnnFile, {}}}},
        {"names that are no profile: .DEFAULT, another program's hive, a bare suffix",
            {L".DEFAULT", L"Backup_Classes", L"_Classes", L"S-1-_Classes"}, {{L"NotASid", L"C:\\Users\\x"}}, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The vectors are compared whole, so the order of the found profiles is checked as well as
        // their places.
        EXPECT_EQ(LocateUserClasses(Case.Loaded, Case.Profiles), Case.Expected);
    }
}

TEST(UserClassHives, LoadedHivesGoByTheCleanersNameOnlyForTheRegistryCalls)
{
    // Mounted lists the SIDs whose classes hives the cleaner loaded itself; only those take the
    // name that MountedHiveName gives them.
    const std::vector<std::wstring> Mounted{Bob};
    const std::wstring BobMount = MountedHiveName(Bob);
    const struct {
        std::wstring Key, Registry;
    } Keys[] = {
        {std::wstring(Bob) + L"_Classes\\CLSID\\{X}", BobMount + L"\\CLSID\\{X}"},
        {L"s-1-5-21-1-2-3-1002_classes\\.kelto", BobMount + L"\\.kelto"},
        {std::wstring(Bob) + L"_Classes", BobMount},
        // Not loaded by the cleaner, or not a classes hive: as they are.
        {std::wstring(Ann) + L"_Classes\\.kelto", std::wstring(Ann) + L"_Classes\\.kelto"},
        {std::wstring(Bob) + L"\\Software\\Classes\\.kelto", std::wstring(Bob) + L"\\Software\\Classes\\.kelto"},
    };
    for (const auto& K : Keys) {
        // ToMountedKey replaces a leading <sid>_Classes, in any case, with the mount name only
        // when the SID is in Mounted, and keeps the rest of the path; with no mounted SID every
        // key comes back unchanged.
        EXPECT_EQ(ToMountedKey(K.Key, Mounted), K.Registry) << Narrow(K.Key);
        EXPECT_EQ(ToMountedKey(K.Key, {}), K.Key) << Narrow(K.Key);
    }
    // The registry file's names: the cleaner's name goes back to the profile's.
    const struct {
        std::wstring System, File;
    } Paths[] = {
        {L"HKEY_USERS\\" + BobMount + L"\\.kelto\\shell",
            L"HKEY_USERS\\" + std::wstring(Bob) + L"_Classes\\.kelto\\shell"},
        {L"HKEY_USERS\\" + MountedHiveName(Ann) + L"\\.kelto", L"HKEY_USERS\\" + MountedHiveName(Ann) + L"\\.kelto"},
        {L"HKEY_LOCAL_MACHINE\\" + BobMount + L"\\.kelto", L"HKEY_LOCAL_MACHINE\\" + BobMount + L"\\.kelto"},
    };
    // FromMountedKey goes the other way, only below HKEY_USERS and only for a mounted SID: Ann's
    // mount name stays as it is, and so does Bob's below HKEY_LOCAL_MACHINE.
    for (const auto& P : Paths)
        EXPECT_EQ(FromMountedKey(P.System, Mounted), P.File) << Narrow(P.System);

    // ClassesHiveSidOf returns the SID, as written, only for a HKEY_USERS\<sid>_Classes path in
    // any case; a user hive's Software\Classes, another root or a name that is no SID gives an
    // empty string.
    EXPECT_EQ(ClassesHiveSidOf(L"HKEY_USERS\\" + std::wstring(Bob) + L"_Classes\\.kelto"), Bob);
    EXPECT_EQ(ClassesHiveSidOf(L"hkey_users\\" + std::wstring(Bob) + L"_classes"), Bob);
    EXPECT_EQ(ClassesHiveSidOf(L"HKEY_USERS\\" + std::wstring(Bob) + L"\\Software\\Classes\\.kelto"), L"");
    EXPECT_EQ(ClassesHiveSidOf(L"HKEY_LOCAL_MACHINE\\" + std::wstring(Bob) + L"_Classes\\.kelto"), L"");
    EXPECT_EQ(ClassesHiveSidOf(L"HKEY_USERS\\Other_Classes\\.kelto"), L"");
}

TEST(UserClassHives, ClassesKeysAreAddedForTheMachineInBothViewsAndForEveryProfile)
{
    using S = TRemovalStep;
    using R = TRegistryRoot;
    const TRemovalAction Uninstaller{S::StartUninstaller, L"C:\\u.exe", R::None, ProcessView, L"/S"};
    // The ClassesRoot rows name three class keys: CLSID\{X}, which appears twice but is added
    // once, Wow6432Node\CLSID\{X} and kelto.
    TRemovalPlan Plan{{
        {S::DeleteFoundFile, L"C:\\a.ocx"},
        {S::DeleteKey, L"CLSID\\{X}", R::ClassesRoot, ProcessView},
        {S::DeleteKey, L"CLSID\\{X}", R::ClassesRoot, View32},
        {S::DeleteKey, L"Wow6432Node\\CLSID\\{X}", R::ClassesRoot, View64},
        {S::DeleteKey, L"SOFTWARE\\Classes\\CLSID\\{X}", R::LocalMachine, View32},
        {S::DeleteKey, L"kelto", R::ClassesRoot, ProcessView},
        {S::DeleteKey, L"SOFTWARE\\classes\\kelto", R::CurrentUser, ProcessView},
        Uninstaller,
    }};
    const std::vector<TUserClasses> Users{
        {Ann, TUserClassesPlace::ClassesHive, {}, {}},
        {L"S-1-5-18", TUserClassesPlace::UserHive, {}, {}},
        {Bob, TUserClassesPlace::HiveFile, L"C:\\Users\\bob\\UsrClass.dat", {}},
        {L"S-1-5-21-9", TUserClassesPlace::HiveFile, L"C:\\Users\\eve\\UsrClass.dat", L"The file is damaged."},
    };
    const std::size_t Before = Plan.Actions.size();
    AddEveryClassesKey(Plan, Users, true);
    // The first seven rows are the plan as given, and the slice stops before the last row, which
    // must still be the uninstaller.
    const std::vector<TRemovalAction> Added(Plan.Actions.begin() + 7, Plan.Actions.end() - 1);
    const std::wstring A(Ann), B(Bob);
    // For each profile the three class keys go under <sid>_Classes, or under
    // <sid>\Software\Classes for a UserHive, in the 64-bit view. A hive file with an error text
    // gets a single ProfileNotLoaded row reading "file: error" and no keys. The machine gets no
    // Wow6432Node row.
    const std::vector<TRemovalAction> Expected{
        // The machine's, in both views; the 32-bit one of CLSID\{X} was planned already.
        {S::DeleteKey, L"SOFTWARE\\Classes\\CLSID\\{X}", R::LocalMachine, View64},
        {S::DeleteKey, L"SOFTWARE\\Classes\\kelto", R::LocalMachine, View64},
        {S::DeleteKey, L"SOFTWARE\\Classes\\kelto", R::LocalMachine, View32},
        {S::DeleteKey, A + L"_Classes\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, A + L"_Classes\\Wow6432Node\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, A + L"_Classes\\kelto", R::Users, View64},
        {S::DeleteKey, L"S-1-5-18\\Software\\Classes\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, L"S-1-5-18\\Software\\Classes\\Wow6432Node\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, L"S-1-5-18\\Software\\Classes\\kelto", R::Users, View64},
        {S::DeleteKey, B + L"_Classes\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, B + L"_Classes\\Wow6432Node\\CLSID\\{X}", R::Users, View64},
        {S::DeleteKey, B + L"_Classes\\kelto", R::Users, View64},
        {S::ProfileNotLoaded, L"S-1-5-21-9", R::None, ProcessView,
            L"C:\\Users\\eve\\UsrClass.dat: The file is damaged."},
    };
    EXPECT_EQ(Added, Expected);
    // After the keys, before the uninstallers; a second call adds nothing.
    EXPECT_EQ(Plan.Actions.size(), Before + Expected.size());
    EXPECT_EQ(Plan.Actions.back(), Uninstaller);
    const std::vector<TRemovalAction> Once = Plan.Actions;
    AddEveryClassesKey(Plan, Users, true);
    EXPECT_EQ(Plan.Actions, Once);

    // A 32-bit system: one machine row in the process's view, users' keys in it too.
    TRemovalPlan Small{{{S::DeleteKey, L"kelto", R::ClassesRoot, ProcessView}}};
    // With false, the machine row and the profile's rows use ProcessView, and kelto gets one
    // machine row instead of one per view.
    AddEveryClassesKey(Small, {{Ann, TUserClassesPlace::ClassesHive, {}, {}}}, false);
    const std::vector<TRemovalAction> Expected32{
        {S::DeleteKey, L"kelto", R::ClassesRoot, ProcessView},
        {S::DeleteKey, L"SOFTWARE\\Classes\\kelto", R::LocalMachine, ProcessView},
        {S::DeleteKey, A + L"_Classes\\kelto", R::Users, ProcessView},
    };
    EXPECT_EQ(Small.Actions, Expected32);
}
