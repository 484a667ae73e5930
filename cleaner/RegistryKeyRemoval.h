// Removal of registry keys: one key with its whole sub-tree in a chosen registry view,
// and every key COM keeps for one class identifier.
//
// The cleaner runs as a 32-bit program. View 0 is the program's own view; views 1 and 2
// name the 64-bit and the 32-bit view explicitly. This header stays free of Windows
// headers: roots are the predefined root handles' numeric values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cleaner/Catalogue.h"

namespace kc::cleaner {

// The predefined registry roots the cleaner touches, by their handle values.
enum class TRegistryRoot : std::uint32_t {
    None = 0,
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    // Every user's hives; a key names the hive first ("S-1-5-21-...-1001_Classes\\...").
    Users = 0x80000003u,
};

inline constexpr std::uint8_t ProcessView = 0;
inline constexpr std::uint8_t View64 = 1;
inline constexpr std::uint8_t View32 = 2;

inline constexpr std::uint32_t KeyWow64_64Key = 0x0100; // KEY_WOW64_64KEY
inline constexpr std::uint32_t KeyWow64_32Key = 0x0200; // KEY_WOW64_32KEY

// The access flag a view adds to every key opened in it: 1 names the 64-bit view, 2 the
// 32-bit view, anything else the process's own view (no flag).
std::uint32_t RegistryViewAccess(std::uint8_t AView);

// One key COM keeps for a class identifier: Prefix + identifier under Root, deleted in
// FirstView and, on a 64-bit system, again in SecondView.
struct TClassIDKey {
    TRegistryRoot Root;
    std::wstring_view Prefix;
    std::uint8_t FirstView;
    std::uint8_t SecondView;
};

// Every identifier is tried under all seven keys, whatever kind of identifier it is.
inline constexpr std::array<TClassIDKey, 7> ClassIDKeySet{{
    {TRegistryRoot::ClassesRoot, L"CLSID\\", ProcessView, View32},
    {TRegistryRoot::ClassesRoot, L"Interface\\", ProcessView, View32},
    {TRegistryRoot::ClassesRoot, L"TypeLib\\", ProcessView, View32},
    {TRegistryRoot::ClassesRoot, L"Wow6432Node\\CLSID\\", View32, View64},
    {TRegistryRoot::LocalMachine, L"SOFTWARE\\Classes\\CLSID\\", ProcessView, View32},
    {TRegistryRoot::LocalMachine, L"SOFTWARE\\Classes\\Interface\\", ProcessView, View32},
    {TRegistryRoot::LocalMachine, L"SOFTWARE\\Classes\\TypeLib\\", ProcessView, View32},
}};

// Deletes one key: the signature of DeleteRegistryKey, so callers can route the class
// identifier removal through any implementation of it.
using TDeleteRegistryKey = std::function<bool(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)>;

// Deletes every key of ClassIDKeySet for the identifier AGUID (38-character text form),
// in the table's order: each key in its first view and, when AIs64BitSystem, again in its
// second view. Results are ignored: keys that are not there are simply skipped.
void DeleteClassIDs(std::wstring_view AGUID, bool AIs64BitSystem, const TDeleteRegistryKey& ADelete);
void DeleteClassIDs(const TGUID& AGUID, bool AIs64BitSystem, const TDeleteRegistryKey& ADelete);

// What one key deletion came to: the key was deleted, it was not there, or it (or opening
// it) was refused, with the Windows error code that said so.
enum class TKeyDeletionResult {
    Deleted,
    Absent,
    Failed
};
struct TKeyDeletion {
    TKeyDeletionResult Result = TKeyDeletionResult::Absent;
    std::uint32_t Error = 0;
    bool operator==(const TKeyDeletion&) const = default;
};

#ifdef _WIN32
// Deletes AKey under ARoot in view AView with everything below it: first the key's own
// values, then its sub-keys depth-first (last to first), then the key itself. True when
// the key itself was deleted; False for an empty name, root None, a key that does not
// open, or a key whose deletion was refused (what could be deleted below it is gone).
// Registry links are never followed: a link met on the way (or named by AKey itself) is
// deleted as the link, and the key it points to is left as it is.
bool DeleteRegistryKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView);

// The same deletion, saying what it came to: Absent when the key does not exist, Failed
// with the Windows error when it cannot be opened or its own deletion is refused (an
// empty name or root None fail with ERROR_INVALID_PARAMETER). Under root Users a key of a
// profile's classes hive the cleaner loaded is reached by its loaded name (UserClassHives.h).
TKeyDeletion DeleteRegistryKeyWithOutcome(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView);
#endif

} // namespace kc::cleaner
