// Carries out a removal plan (RemovalPlan.h) over the operating system as the removal
// sees it (TRemovalSystem), and says what became of every action.
//
// What can only be known when an action's turn comes is decided here, then: a found
// file that is no longer there is skipped (a file listed twice is gone the second time);
// a control or uninstaller that may not be executed (TRemovalSystem::RefusalReason) is
// not loaded or started, but a refused control is still deleted by its own delete
// action. Nothing stops the run: a failed action is reported and the next one runs.
//
// A found file another process holds open cannot be deleted now; when it passes the same
// guards as a file to execute (RefusalReason) and the system can leave its deletion to the
// next restart, it is Scheduled instead of Failed, with the processes that hold it named
// where the system can tell.
//
// The window stays alive through the file actions: messages are pumped after every
// unregistration and every deletion of a file that was there. The keys and the
// uninstallers follow without pumping.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cleaner/ControlUnregistration.h"
#include "cleaner/Refusal.h"
#include "cleaner/RegistryKeyRemoval.h"
#include "cleaner/RemovalPlan.h"

namespace kc::cleaner {

// What became of an uninstaller the removal ran and waited for.
struct TUninstallerRun {
    // 0 when it was started; otherwise the Windows error that kept it from starting (and
    // nothing below applies).
    std::uint32_t StartError = 0;
    // Its exit code, when it ended within the time limit, or the Windows error with which
    // the exit code could not be read (a failure, whatever the code would have been).
    std::uint32_t ExitCode = 0;
    std::uint32_t ExitCodeError = 0;
    // The time limit, in milliseconds, and what had to be ended there: the uninstaller
    // itself (TimedOut), or after it ended, processes it had started (LeftoversEnded).
    unsigned LimitMs = 0;
    bool TimedOut = false;
    bool LeftoversEnded = false;
    // The system would not start it: the file it opened to start was not the one that may
    // be executed (why; nothing above applies). Empty when it was started or failed to.
    std::wstring Refusal;
};

// What DeleteFoundFile returns for a file it left alone because the file it opened was not
// the one the search found (TakeDeletionRefusal says why; a code with the customer bit,
// never a system error).
inline constexpr std::uint32_t DeletionRefusedCode = 0x20000002u;

// Saves a copy of a found file before its deletion: 0, or the code DeleteFoundFileSaved
// returns instead of deleting. AOpenedFile is the file as the system opened it for the
// deletion (a Windows file handle, to read the copy from), or null for a system that acts
// by path.
using TSaveBeforeDeletion = std::function<std::uint32_t(void* AOpenedFile)>;

enum class TRemovalLogLevel {
    Info,
    Warn,
    Error
};

// The operating system as the removal needs it. The program's implementation is
// TWin32RemovalSystem (RemovalSystemWin32.h); tests use a recording one.
class TRemovalSystem {
public:
    virtual ~TRemovalSystem() = default;

    // A file (not a folder) exists at the path, links followed.
    virtual bool FileExists(const std::wstring& APath) = 0;
    // Why the found file at APath must not be executed; a refusal of kind None when it may.
    virtual TRefusal RefusalReason(const std::wstring& APath) = 0;
    // Runs the control's own unregistration (the window is kept alive while it runs).
    virtual TUnregisterOutcome UnregisterServer(const std::wstring& APath) = 0;
    // Deletes a file: 0, or the Windows error code that refused it.
    virtual std::uint32_t DeleteFoundFile(const std::wstring& APath) = 0;
    // Deletes a file after ASave has copied it, from the very file that is deleted where the
    // system can tell; by default ASave gets no opened file and DeleteFoundFile follows.
    virtual std::uint32_t DeleteFoundFileSaved(const std::wstring& APath, const TSaveBeforeDeletion& ASave)
    {
        if (const std::uint32_t Error = ASave ? ASave(nullptr) : 0; Error != 0)
            return Error;
        return DeleteFoundFile(APath);
    }
    // Why the last deletion returned DeletionRefusedCode, once; nothing otherwise.
    virtual std::optional<std::wstring> TakeDeletionRefusal() { return std::nullopt; }
    // Whether a deletion that failed with AError failed because a process holds the file
    // open, so that it would succeed once nothing does. A system that cannot tell says no.
    virtual bool HeldOpen(const std::wstring& /*APath*/, std::uint32_t /*AError*/) { return false; }
    // Leaves the deletion of the file to the next restart of the machine: 0, or the Windows
    // error code that refused it (by default ERROR_NOT_SUPPORTED: nothing is left to it).
    virtual std::uint32_t DeleteAtRestart(const std::wstring& /*APath*/) { return 50; }
    // The processes that hold the file open, in words ("notepad.exe (1234)"); empty when
    // the system cannot say.
    virtual std::wstring FileHolders(const std::wstring& /*APath*/) { return {}; }
    // Deletes a key with its sub-tree under ARoot in view AView.
    virtual TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) = 0;
    // Runs an uninstaller with parameters and waits for it, and for whatever it starts, up
    // to a time limit; what is still running then is ended.
    virtual TUninstallerRun RunUninstaller(const std::wstring& APath, const std::wstring& AParameters) = 0;
    // Handles the window messages that are waiting.
    virtual void ProcessMessages() = 0;
    // One line of the removal's log.
    virtual void Log(TRemovalLogLevel ALevel, const std::wstring& AText) = 0;
};

enum class TActionResult {
    Done,    // the action was carried out
    Absent,  // nothing to act on: the file or key was not there
    Refused, // the file may not be executed (Reason says why); nothing was run
    Failed,  // the system refused or the action went wrong (Error, Reason)
    // A found file held open by another process: its deletion is left to the next restart
    // (Error: why it could not go now; Reason: who holds it, when the system can say).
    Scheduled,
};

struct TActionOutcome {
    TActionResult Result = TActionResult::Done;
    // Failed: the Windows error code, or what a control's unregistration returned or
    // crashed with; 0 when there is no code (a control that cannot be loaded, a time limit).
    std::uint32_t Error = 0;
    // Refused: why. Scheduled: the processes that hold the file, or empty. Failed unregistration, uninstaller that failed or was ended: what
    // happened, in words.
    std::wstring Reason;
    // An uninstaller that ran to its end: its exit code (anything but 0 is a failure).
    std::optional<std::uint32_t> ExitCode;
    // Refused: the kind of the refusal, which the report gives as a short text.
    TRefusalKind Refusal = TRefusalKind::None;
    bool operator==(const TActionOutcome&) const = default;
};

// Told about every action of the plan, in order, once it has been dealt with.
using TRemovalObserver = std::function<void(const TRemovalAction& AAction, const TActionOutcome& AOutcome)>;

// Runs every action of APlan in order on ASystem and reports each outcome to AObserver
// (when given). The removal's log gets one line per unregistration (INFO when it
// succeeded, WARN when it failed or the control cannot be loaded, ERROR for a crash, a
// hang or a helper that could not start), per refusal (WARN) and per uninstaller (INFO
// when it ended with exit code 0, WARN when it could not be started or ended with another
// code, ERROR when it or what it started had to be ended at the time limit).
void ExecuteRemoval(const TRemovalPlan& APlan, TRemovalSystem& ASystem, const TRemovalObserver& AObserver = {});

} // namespace kc::cleaner
