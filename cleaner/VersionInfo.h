// Small services of the Windows program that are not tied to the wizard form.
#pragma once

#include <cstdint>
#include <string>

namespace kc::cleaner {

// The program's own version from the fixed block of its version resource: major and
// minor from the high and low halves of the file version's most significant 32 bits,
// release and build from the high and low halves of its least significant 32 bits.
// With AUseModuleName the file of the module that holds this code is read, otherwise the
// file of the running program (the same file in KeltoCleaner.exe, which is one module).
// Both are found through the loader, never through the command line. All four are zero
// when the file has no version information.
void GetBuildInfo(
    std::uint16_t& AMajor, std::uint16_t& AMinor, std::uint16_t& ARelease, std::uint16_t& ABuild, bool AUseModuleName);

// The full path of the running program's file, as the loader knows it, whatever its
// length; empty when the loader cannot say.
std::wstring ProgramFileName();

// The same for any file named by AFileName.
void GetFileBuildInfo(const std::wstring& AFileName, std::uint16_t& AMajor, std::uint16_t& AMinor,
    std::uint16_t& ARelease, std::uint16_t& ABuild);

} // namespace kc::cleaner
