// A control's unregistration, done in a process of its own. The control's code runs in a
// child process (this very program, started with a switch that only this unit uses), in a
// job object, with a time limit: a control that crashes or never returns takes only the
// child with it, and the removal goes on with its next step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cleaner/FileTrust.h"

namespace kc::cleaner {

// How long a control's unregistration may take before its process is ended.
inline constexpr unsigned DefaultUnregisterTimeLimitMs = 30000;

enum class TUnregisterResult {
    Unregistered, // DllUnregisterServer ran and returned 0
    Failed,       // it returned something else (Code holds what)
    NotLoadable,  // the library cannot be loaded into a 32-bit process
    NoEntryPoint, // the library has no DllUnregisterServer
    Crashed,      // the child ended through an unhandled exception (Code holds it)
    TimedOut,     // the child was ended at the time limit
    NotStarted,   // the child process could not be started (Code holds the Windows error)
    Refused,      // the child would not load it: not handed over by this process, or not trusted
    NoExitCode,   // the child ended, but its exit code cannot be read (Code holds the error)
};

// The exit code with which the child refuses a control (Refused).
inline constexpr std::uint32_t UnregisterRefusedExitCode = 0x2000C004;

struct TUnregisterOutcome {
    TUnregisterResult Result = TUnregisterResult::NotStarted;
    std::uint32_t Code = 0;
    // Refused before any process started: why (the file opened to hand over failed its
    // checks); Text() says it then.
    std::wstring Reason;
    // A short account of what happened, for the log ("crashed with exception C0000005").
    std::wstring Text() const;
};

// Unregisters the control at AControl in a child process started from AHelperProgram (by
// default the running program's own file), allowing it ATimeLimitMs. APump is called
// about every 50 ms while the child runs, so that a window stays alive.
//
// The control is opened once first (CheckedFile.h): no reparse point, the identity
// AFound when given, trusted (FileTrust.h) on the path its handle leads to; otherwise the
// outcome is Refused with the Reason and no process starts. That handle stays open, with
// no write or delete sharing, until the child has ended. The child runs in System32, gets
// the checked path and its identity (through a mapping in the global namespace named by a
// one-time random token, which only administrators can make), opens the file itself and
// checks it again the same way, identity included, just before it loads it, and finds
// the libraries the control needs only in the control's folder and System32.
TUnregisterOutcome UnregisterControlIsolated(const std::wstring& AControl, unsigned ATimeLimitMs,
    const std::function<void()>& APump = {}, const std::wstring& AHelperProgram = {},
    const std::optional<TFileIdentity>& AFound = std::nullopt);

// The child's side: when the process was started with the unregistration switch, does the
// unregistration of the path handed over and returns the process's exit code (a refusal,
// UnregisterRefusedExitCode, when the path was not handed over by UnregisterControlIsolated
// or is not trusted); otherwise returns nothing. Call it first thing in the program's entry
// point.
std::optional<int> RunUnregistrationChild();

} // namespace kc::cleaner
