#include "cleaner/VersionInfo.h"

#include <windows.h>

#include <vector>

namespace kc::cleaner {

void GetFileBuildInfo(const std::wstring& AFileName, std::uint16_t& AMajor, std::uint16_t& AMinor,
    std::uint16_t& ARelease, std::uint16_t& ABuild)
{
    AMajor = AMinor = ARelease = ABuild = 0;
    DWORD Handle = 0;
    const DWORD Size = GetFileVersionInfoSizeW(AFileName.c_str(), &Handle);
    if (Size == 0)
        return;
    std::vector<std::byte> Data(Size);
    if (!GetFileVersionInfoW(AFileName.c_str(), 0, Size, Data.data()))
        return;
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    if (!VerQueryValueW(Data.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Length) || !Fixed ||
        Length < sizeof(VS_FIXEDFILEINFO))
        return;
    AMajor = HIWORD(Fixed->dwFileVersionMS);
    AMinor = LOWORD(Fixed->dwFileVersionMS);
    ARelease = HIWORD(Fixed->dwFileVersionLS);
    ABuild = LOWORD(Fixed->dwFileVersionLS);
}

namespace {

// The file of a module, whatever the length of its path.
std::wstring ModuleFileName(HMODULE AModule)
{
    std::wstring Buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameW(AModule, Buffer.data(), static_cast<DWORD>(Buffer.size()));
        if (Length == 0)
            return {};
        if (Length < Buffer.size()) {
            Buffer.resize(Length);
            return Buffer;
        }
        Buffer.resize(Buffer.size() * 2);
    }
}

} // namespace

std::wstring ProgramFileName()
{
    return ModuleFileName(nullptr);
}

void GetBuildInfo(
    std::uint16_t& AMajor, std::uint16_t& AMinor, std::uint16_t& ARelease, std::uint16_t& ABuild, bool AUseModuleName)
{
    AMajor = AMinor = ARelease = ABuild = 0;
    // Never the command line's first word: a starter puts there what it likes (a bare
    // name, a shortcut's text, its own name), and a wrong version would make the removal
    // delete another version's ProgID.
    HMODULE Module = nullptr;
    if (AUseModuleName)
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&GetBuildInfo), &Module);
    const std::wstring FileName = ModuleFileName(Module);
    if (!FileName.empty())
        GetFileBuildInfo(FileName, AMajor, AMinor, ARelease, ABuild);
}

} // namespace kc::cleaner
