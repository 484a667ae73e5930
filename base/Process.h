// Facts about the running process: thread identifier, computer name, program path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kclog {

// ---------------------------------------------------------------------------------------
// The running process

// The operating system's identifier of the calling thread (Windows thread id, Linux tid).
std::int32_t GetThreadIdentifier();
// The computer name as the operating system reports it, unchanged; nothing on failure.
std::optional<std::string> GetOSComputerName();
// The full path of the running executable.
std::string GetProgramPath();
// The executable's file name without directory and extension.
std::string GetProgramName();

} // namespace kclog
