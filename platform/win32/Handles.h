// The owners of Win32 handles (base/UniqueHandle.h over each kind's close call), and the
// two ways the cleaner opens what a link must not redirect: a registry key as itself and a
// folder for a handle of its own. Windows build only; nothing here is installed.
#pragma once

#include <windows.h>

#include <string>

#include "base/UniqueHandle.h"

namespace kclog::win32 {

// A kernel object whose API reports failure as a null handle: processes, threads, jobs,
// events, tokens, file mappings.
struct KernelHandleTraits {
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE AHandle) noexcept { ::CloseHandle(AHandle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// A file or folder from CreateFileW, which reports failure as INVALID_HANDLE_VALUE. A null
// handle is no file either.
struct FileHandleTraits {
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE AHandle) noexcept { return AHandle != INVALID_HANDLE_VALUE && AHandle != nullptr; }
    static void close(HANDLE AHandle) noexcept { ::CloseHandle(AHandle); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

// An enumeration from FindFirstFileW.
struct FindHandleTraits {
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE AHandle) noexcept { return AHandle != INVALID_HANDLE_VALUE && AHandle != nullptr; }
    static void close(HANDLE AHandle) noexcept { ::FindClose(AHandle); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// An open registry key. The predefined roots (HKEY_LOCAL_MACHINE, ...) are never handed to
// an owner: they are not closed.
struct RegKeyTraits {
    using handle_type = HKEY;
    static HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY AKey) noexcept { ::RegCloseKey(AKey); }
};
using UniqueRegKey = UniqueHandle<RegKeyTraits>;

// A library loaded with LoadLibraryW.
struct ModuleTraits {
    using handle_type = HMODULE;
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE AModule) noexcept { ::FreeLibrary(AModule); }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

// A view of a file mapping from MapViewOfFile.
struct MappedViewTraits {
    using handle_type = void*;
    static void* invalid() noexcept { return nullptr; }
    static void close(void* AView) noexcept { ::UnmapViewOfFile(AView); }
};
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

// An event source from RegisterEventSourceW (the Windows event log), which reports failure
// as a null handle.
struct EventSourceTraits {
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE ASource) noexcept { ::DeregisterEventSource(ASource); }
};
using UniqueEventSource = UniqueHandle<EventSourceTraits>;

// Memory the system allocated for the caller and hands back to LocalFree: FormatMessageW's
// buffers, CommandLineToArgvW's array, SIDs and security descriptors. TPointer is the
// pointer type the API gives.
template <class TPointer> struct LocalMemoryTraits {
    using handle_type = TPointer;
    static TPointer invalid() noexcept { return nullptr; }
    static void close(TPointer AMemory) noexcept { ::LocalFree(reinterpret_cast<HLOCAL>(AMemory)); }
};
template <class TPointer> using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits<TPointer>>;

// A registry key and why it did not open: ERROR_SUCCESS with the key, or the Windows error
// (ERROR_FILE_NOT_FOUND when there is no such key) with an empty owner.
struct OpenedRegKey {
    UniqueRegKey Key;
    LONG Error = ERROR_SUCCESS;
};

// Opens AName below AParent as itself: when the name is a registry link, the handle is
// the link's, never the key it points to (REG_OPTION_OPEN_LINK). Keys the cleaner reads
// and removes lie partly in hives their users may write, and a link planted there must
// not send an elevated program anywhere else. AAccess carries the registry view's flag.
inline OpenedRegKey OpenKeyItself(HKEY AParent, const std::wstring& AName, REGSAM AAccess)
{
    HKEY Key = nullptr;
    const LONG Error = ::RegOpenKeyExW(AParent, AName.c_str(), REG_OPTION_OPEN_LINK, AAccess, &Key);
    return {UniqueRegKey(Error == ERROR_SUCCESS ? Key : nullptr), Error};
}

// Opens an existing folder (or file) for a handle of its own with AAccess (0 for its
// identity, FILE_READ_ATTRIBUTES, FILE_LIST_DIRECTORY), sharing everything, so no one else
// is kept from using or removing it. A link on the way is followed. Empty on failure, with
// the reason in GetLastError().
inline UniqueFileHandle OpenFolder(const std::wstring& APath, DWORD AAccess)
{
    return UniqueFileHandle(
        ::CreateFileW(APath.c_str(), AAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Opens an existing folder (or file) as OpenFolder does, but as itself: when the name is a
// reparse point (junction, symbolic link, mount point), the handle is the link's, never
// what it leads to (FILE_FLAG_OPEN_REPARSE_POINT).
inline UniqueFileHandle OpenItself(const std::wstring& APath, DWORD AAccess)
{
    return UniqueFileHandle(
        ::CreateFileW(APath.c_str(), AAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

} // namespace kclog::win32
