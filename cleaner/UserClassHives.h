// The classes of every user profile on the machine, for a removal run by an administrator
// (or SYSTEM): where each profile keeps its per-user classes, the removal's keys there, and
// (Windows program) the loading of the classes hive of a profile nobody is logged on to.
//
// A profile's classes are found in one of three places:
//  - its classes hive is loaded (a logged-on user): HKEY_USERS\<SID>_Classes;
//  - its user hive is loaded without a classes hive of its own (a service account, or a
//    system that keeps the classes inside the user hive): HKEY_USERS\<SID>\Software\Classes;
//  - neither: the profile's folder (ProfileList\<SID>\ProfileImagePath) holds the hive file
//    AppData\Local\Microsoft\Windows\UsrClass.dat, loaded for the time of the removal under
//    a name of the cleaner's own below HKEY_USERS (MountedHiveName). Its keys are still
//    named HKEY_USERS\<SID>_Classes\... in the plan, the report and keys.reg: only the
//    registry calls see the temporary name.
// A profile whose hive file cannot be loaded (missing, damaged, refused) becomes a
// ProfileNotLoaded action: the removal reports it as failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cleaner/RemovalPlan.h"

namespace kc::cleaner {

// One profile of ProfileList: its identifier and its folder (environment variables
// expanded); an empty folder when the profile names none.
struct TProfileListEntry {
    std::wstring Sid;
    std::wstring Folder;
};

enum class TUserClassesPlace {
    ClassesHive, // HKEY_USERS\<SID>_Classes is loaded
    UserHive,    // HKEY_USERS\<SID> is loaded, with no classes hive: its Software\Classes
    HiveFile,    // neither: File is to be loaded (or could not be: LoadError)
};

struct TUserClasses {
    std::wstring Sid;
    TUserClassesPlace Place = TUserClassesPlace::ClassesHive;
    std::wstring File;      // HiveFile: the profile's UsrClass.dat; empty when it has no folder
    std::wstring LoadError; // HiveFile: why the file could not be loaded; empty when it was
    bool operator==(const TUserClasses&) const = default;
};

// The classes hive file of a profile folder ("C:\Users\ann" gives
// "C:\Users\ann\AppData\Local\Microsoft\Windows\UsrClass.dat"); empty for an empty folder.
std::wstring UsrClassFile(std::wstring_view AProfileFolder);

// Where every profile's classes are, from the names of the hives loaded under HKEY_USERS
// (in their order) and ProfileList: first the loaded classes hives, then the loaded user
// hives without one, then the profiles of ProfileList with neither (in its order).
// Identifiers are compared without regard to case; a name that is not a security
// identifier ("S-1-...", such as ".DEFAULT") is not a profile.
std::vector<TUserClasses> LocateUserClasses(
    const std::vector<std::wstring>& ALoadedHives, const std::vector<TProfileListEntry>& AProfiles);

// The name below HKEY_USERS under which the cleaner loads the classes hive of ASid.
std::wstring MountedHiveName(std::wstring_view ASid);

// A key below HKEY_USERS as the registry calls must name it while the hives of AMounted
// (identifiers) are loaded by the cleaner: "<SID>_Classes\..." of a mounted profile becomes
// "<MountedHiveName>\..."; any other key stays as it is.
std::wstring ToMountedKey(std::wstring_view AKey, const std::vector<std::wstring>& AMounted);
// The other way, for a key's full name as a registry file writes it:
// "HKEY_USERS\<MountedHiveName>\..." becomes "HKEY_USERS\<SID>_Classes\...".
std::wstring FromMountedKey(std::wstring_view AKeyPath, const std::vector<std::wstring>& AMounted);

// The identifier of the classes hive a registry file's key lies in
// ("HKEY_USERS\S-1-5-21-...-1001_Classes\..." gives "S-1-5-21-...-1001"); empty for any
// other key.
std::wstring ClassesHiveSidOf(std::wstring_view AKeyPath);

// Adds to APlan, after its last key (before the uninstallers), every classes key the plan
// deletes through the classes root (root ClassesRoot) once more in each place that can
// hold it on its own:
//  - the machine's: HKEY_LOCAL_MACHINE\SOFTWARE\Classes\<key> in the 64-bit and in the
//    32-bit view (the process's view on a 32-bit system), so that a user's key of the same
//    name, which the classes root shows first, cannot stand in for it; "Wow6432Node\..."
//    keys are the 32-bit view's and need no row of their own;
//  - every user's of AUsers: "<SID>_Classes\<key>" or "<SID>\Software\Classes\<key>" under
//    HKEY_USERS, in the 64-bit view on a 64-bit system (where "Wow6432Node\..." is the
//    32-bit key itself); a profile whose hive file was not loaded gets one ProfileNotLoaded
//    action instead (Parameters: "<file>: <why>").
// An action the plan already holds (same step, root, view, and key in any case) is not
// added again, so the call can be repeated.
void AddEveryClassesKey(TRemovalPlan& APlan, const std::vector<TUserClasses>& AUsers, bool AIs64BitSystem);

#ifdef _WIN32
// The classes places of this machine's profiles, held for the object's life. With
// LoadProfiles the classes hive of every profile that is not loaded (of AOnly, when not
// empty) is loaded under MountedHiveName, after the backup and restore privileges are
// enabled on the process's token, and unloaded again when the object goes, on every path;
// with LoadedOnly nothing is loaded and the profiles that are not are left out. While the
// object lives, the registry calls of the removal, its backup and its undo find the loaded
// hives under their cleaner's names (MountedKey, UnmountedKey). One at a time per process.
class TUserClassHives {
public:
    enum class TMode {
        LoadProfiles,
        LoadedOnly
    };
    explicit TUserClassHives(TMode AMode, const std::vector<std::wstring>& AOnly = {});
    ~TUserClassHives();
    TUserClassHives(const TUserClassHives&) = delete;
    TUserClassHives& operator=(const TUserClassHives&) = delete;

    const std::vector<TUserClasses>& Places() const { return FPlaces; }

private:
    std::vector<TUserClasses> FPlaces;
    std::vector<std::wstring> FMounted; // identifiers loaded here, to unload
};

// The places of the TUserClassHives that lives now; none when there is none.
std::vector<TUserClasses> ActiveUserClasses();
// ToMountedKey and FromMountedKey with the hives loaded now.
std::wstring MountedKey(std::wstring_view AKey);
std::wstring UnmountedKey(std::wstring_view AKeyPath);
// Whether Windows runs 64-bit (the cleaner itself is a 32-bit program).
bool Is64BitWindows();
#endif

} // namespace kc::cleaner
