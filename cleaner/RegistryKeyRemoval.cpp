#include "cleaner/RegistryKeyRemoval.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "cleaner/UserClassHives.h"
#include "platform/win32/Handles.h"

using kclog::win32::OpenKeyItself;
#endif

namespace kc::cleaner {

std::uint32_t RegistryViewAccess(std::uint8_t AView)
{
    switch (AView) {
    case View64: return KeyWow64_64Key;
    case View32: return KeyWow64_32Key;
    default: return 0;
    }
}

void DeleteClassIDs(std::wstring_view AGUID, bool AIs64BitSystem, const TDeleteRegistryKey& ADelete)
{
    for (const TClassIDKey& Row : ClassIDKeySet) {
        std::wstring Key(Row.Prefix);
        Key += AGUID;
        ADelete(Key, Row.Root, Row.FirstView);
        if (AIs64BitSystem)
            ADelete(Key, Row.Root, Row.SecondView);
    }
}

void DeleteClassIDs(const TGUID& AGUID, bool AIs64BitSystem, const TDeleteRegistryKey& ADelete)
{
    DeleteClassIDs(GUIDToString(AGUID), AIs64BitSystem, ADelete);
}

#ifdef _WIN32

namespace {

HKEY RootHandle(TRegistryRoot ARoot)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(ARoot))));
}

// Deletes the key behind an open handle (opened with DELETE access). The Win32 deletion
// calls take a name and open it again following links; the native call deletes what the
// handle holds, so a link goes as the link and its target stays. Returns ERROR_SUCCESS,
// or the Windows error that the native status stands for.
LONG DeleteOpenKey(HKEY AKey)
{
    using TNtDeleteKey = LONG(NTAPI*)(HANDLE);
    using TRtlNtStatusToDosError = ULONG(NTAPI*)(LONG);
    static const HMODULE NtDll = GetModuleHandleW(L"ntdll.dll");
    static const auto NtDeleteKey =
        reinterpret_cast<TNtDeleteKey>(reinterpret_cast<void*>(GetProcAddress(NtDll, "NtDeleteKey")));
    static const auto RtlNtStatusToDosError = reinterpret_cast<TRtlNtStatusToDosError>(
        reinterpret_cast<void*>(GetProcAddress(NtDll, "RtlNtStatusToDosError")));
    if (!NtDeleteKey)
        return ERROR_PROC_NOT_FOUND;
    const LONG Status = NtDeleteKey(AKey);
    if (Status == 0)
        return ERROR_SUCCESS;
    const ULONG Error = RtlNtStatusToDosError ? RtlNtStatusToDosError(Status) : ERROR_ACCESS_DENIED;
    return Error == ERROR_SUCCESS ? static_cast<LONG>(ERROR_ACCESS_DENIED) : static_cast<LONG>(Error);
}

// Names of the values (AValues) or of the sub-keys of an open key, in enumeration order.
std::vector<std::wstring> ReadNames(HKEY AKey, bool AValues)
{
    std::vector<std::wstring> Names;
    DWORD MaxLength = 0;
    LONG Status = AValues ? RegQueryInfoKeyW(AKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &MaxLength, nullptr, nullptr, nullptr)
                          : RegQueryInfoKeyW(AKey, nullptr, nullptr, nullptr, nullptr, &MaxLength, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
    if (Status != ERROR_SUCCESS)
        return Names;
    std::vector<wchar_t> Buffer(MaxLength + 2);
    for (DWORD Index = 0;; ++Index) {
        DWORD Length = static_cast<DWORD>(Buffer.size());
        Status = AValues ? RegEnumValueW(AKey, Index, Buffer.data(), &Length, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExW(AKey, Index, Buffer.data(), &Length, nullptr, nullptr, nullptr, nullptr);
        if (Status == ERROR_MORE_DATA) {
            // A name grew since the key was measured: widen the buffer and read it again.
            Buffer.resize(Buffer.size() * 2);
            --Index;
            continue;
        }
        if (Status != ERROR_SUCCESS)
            break;
        Names.emplace_back(Buffer.data(), Length);
    }
    return Names;
}

// Deletes AName below AParent with its sub-tree, children before parents and the
// sub-keys of each key from the last to the first. A sub-key that cannot be deleted is
// skipped. A link has no sub-keys of its own: it goes alone. ERROR_SUCCESS when AName
// itself was deleted, else the Windows error that refused it.
LONG DeleteTree(HKEY AParent, const std::wstring& AName, REGSAM AViewFlag)
{
    {
        const auto [Key, Error] = OpenKeyItself(AParent, AName, KEY_READ | AViewFlag);
        if (Key) {
            const std::vector<std::wstring> SubKeys = ReadNames(Key.get(), false);
            for (auto It = SubKeys.rbegin(); It != SubKeys.rend(); ++It)
                DeleteTree(Key.get(), *It, AViewFlag);
        }
    }
    const auto [Key, Error] = OpenKeyItself(AParent, AName, DELETE | AViewFlag);
    return Key ? DeleteOpenKey(Key.get()) : Error;
}

} // namespace

bool DeleteRegistryKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    return DeleteRegistryKeyWithOutcome(AKey, ARoot, AView).Result == TKeyDeletionResult::Deleted;
}

TKeyDeletion DeleteRegistryKeyWithOutcome(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    // A profile's classes hive the cleaner loaded is found under the name it loaded it as.
    const std::wstring KeyName = ARoot == TRegistryRoot::Users ? MountedKey(AKey) : AKey;
    auto Failed = [](LONG AError) {
        return TKeyDeletion{TKeyDeletionResult::Failed, static_cast<std::uint32_t>(AError)};
    };
    if (KeyName.empty() || ARoot == TRegistryRoot::None)
        return Failed(ERROR_INVALID_PARAMETER);
    try {
        const HKEY Root = RootHandle(ARoot);
        const REGSAM ViewFlag = RegistryViewAccess(AView);

        // The key's own values first; deleting them needs the right to set values.
        {
            const auto [Key, Error] = OpenKeyItself(Root, KeyName, KEY_READ | KEY_SET_VALUE | ViewFlag);
            if (Key) {
                for (const std::wstring& Name : ReadNames(Key.get(), true))
                    RegDeleteValueW(Key.get(), Name.c_str());
            }
        }

        {
            const auto [Key, Error] = OpenKeyItself(Root, KeyName, KEY_READ | ViewFlag);
            if (!Key)
                return Error == ERROR_FILE_NOT_FOUND ? TKeyDeletion{TKeyDeletionResult::Absent, 0} : Failed(Error);
        }
        const LONG Status = DeleteTree(Root, KeyName, ViewFlag);
        return Status == ERROR_SUCCESS ? TKeyDeletion{TKeyDeletionResult::Deleted, 0} : Failed(Status);
    } catch (...) {
        // Only the name lists' allocations can throw here.
        return Failed(ERROR_NOT_ENOUGH_MEMORY);
    }
}

#endif

} // namespace kc::cleaner
