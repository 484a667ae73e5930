/*
 * Reads the four-part file version from a file's version resource, either of a named file or of
 * the running program. GetBuildInfo only chooses the file name and leaves the reading to
 * GetFileBuildInfo. Every output is zeroed first, so any failure along the way leaves 0.0.0.0.
 */
#include "GenericUtilities.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace kc::cleaner {

void GetFileBuildInfo(const std::wstring& AFileName, std::uint16_t& AMajor, std::uint16_t& AMinor,
                      std::uint16_t& ARelease, std::uint16_t& ABuild)
{
    AMajor = AMinor = ARelease = ABuild = 0;
    DWORD Handle = 0;
    // The Handle argument is not used by the call; a size of zero means there is no version
    // resource or the file cannot be read.
    const DWORD Size = GetFileVersionInfoSizeW(AFileName.c_str(), &Handle);
    if (Size == 0)
        return;
    std::vector<std::byte> Data(Size);
    if (!GetFileVersionInfoW(AFileName.c_str(), 0, Size, Data.data()))
        return;
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    // "\\" asks for the root block, the fixed VS_FIXEDFILEINFO; the length check keeps a short
    // block from being read past its end.
    if (!VerQueryValueW(Data.data(), L"\\", reinterpret_cast<void**>(&Fixed), &Length) || !Fixed
        || Length < sizeof(VS_FIXEDFILEINFO))
        return;
    // Each DWORD packs two 16-bit parts: a dwFileVersionMS of 0x00030002 gives major 3 and minor
    // 2.
    AMajor = HIWORD(Fixed->dwFileVersionMS);
    AMinor = LOWORD(Fixed->dwFileVersionMS);
    ARelease = HIWORD(Fixed->dwFileVersionLS);
    ABuild = LOWORD(Fixed->dwFileVersionLS);
}

void GetBuildInfo(std::uint16_t& AMajor, std::uint16_t& AMinor, std::uint16_t& ARelease,
                  std::uint16_t& ABuild, bool AUseModuleName)
{
    AMajor = AMinor = ARelease = ABuild = 0;
    std::wstring FileName;
    if (AUseModuleName) {
        wchar_t Buffer[MAX_PATH] = {};
        const DWORD Length = GetModuleFileNameW(nullptr, Buffer, MAX_PATH);
        // The returned length excludes the null; a length of zero leaves FileName empty and the
        // outputs at zero.
        FileName.assign(Buffer, Length);
    } else {
        int Count = 0;
        // The first parsed argument names the program as it was started; the array is freed with
        // LocalFree.
        if (LPWSTR* Arguments = CommandLineToArgvW(GetCommandLineW(), &Count)) {
            if (Count > 0)
                FileName = Arguments[0];
            LocalFree(Arguments);
        }
    }
    if (!FileName.empty())
        GetFileBuildInfo(FileName, AMajor, AMinor, ARelease, ABuild);
}

} // namespace kc::cleaner
