// A path in the temp folder that belongs to this test process alone: CTest runs the cases of
// one program side by side, and two test runs may share a machine.
#pragma once

#include <filesystem>
#include <string>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kc::test {

inline std::filesystem::path ProcessTempFolder(const std::string& AName)
{
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = static_cast<int>(getpid());
#endif
    return std::filesystem::temp_directory_path() / (AName + "-" + std::to_string(process));
}

} // namespace kc::test
