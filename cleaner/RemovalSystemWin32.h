// The operating system as the removal sees it, on Windows: the found files' existence and
// trust (FileTrust.h), the controls' unregistration in a process of their own
// (ControlUnregistration.h), file deletion, the registry key removal in both views
// (RegistryKeyRemoval.h), the shell to start uninstallers, the window's message pump and
// the removal's log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cleaner/RemovalExecutor.h"

namespace kc::cleaner {

class TWin32RemovalSystem : public TRemovalSystem {
public:
    // AOwnerWindow is the removal's window (a window handle; null in the unattended run);
    // APump handles the window's waiting messages, also while an uninstaller runs.
    //
    // The removal's log: the program leaves the logging library unconfigured; an
    // administrator who wants a record of what the removal executed and refused puts a
    // configuration file named KeltoCleaner.properties beside the program (the library's
    // work directory). It is loaded here, when no logger is configured yet, and released
    // with this object. Without one the log lines go nowhere.
    TWin32RemovalSystem(void* AOwnerWindow, std::function<void()> APump);
    ~TWin32RemovalSystem() override;
    TWin32RemovalSystem(const TWin32RemovalSystem&) = delete;
    TWin32RemovalSystem& operator=(const TWin32RemovalSystem&) = delete;

    bool FileExists(const std::wstring& APath) override;
    // The path must still lead to the file the search found, and nobody but the trusted
    // accounts may be able to change it or the folders that lead to it.
    TRefusal RefusalReason(const std::wstring& APath) override;
    // In a child process with the time limit of UnregisterTimeLimitMs, pumping meanwhile.
    // The control is opened once (CheckedFile.h) and must still be the file the search
    // found, trusted on the path its handle leads to; that handle stays open, with no
    // write or delete sharing, until the child that loads it has ended.
    TUnregisterOutcome UnregisterServer(const std::wstring& APath) override;
    // DeleteFoundFileSaved without a copy.
    std::uint32_t DeleteFoundFile(const std::wstring& APath) override;
    // Opens the file once, as itself, with DELETE access and only read sharing, checks that
    // it is no reparse point, that it is the file the search found and that no reparse
    // point lies on its final path (otherwise DeletionRefusedCode: TakeDeletionRefusal says
    // why), lets ASave copy it through that handle and deletes it through the handle
    // (FileDispositionInfo). A file another process holds (ERROR_SHARING_VIOLATION), or
    // that may not be opened for deletion (ERROR_ACCESS_DENIED), is opened for reading
    // only, checked and saved the same way, and that error is returned (HeldOpen decides).
    std::uint32_t DeleteFoundFileSaved(const std::wstring& APath, const TSaveBeforeDeletion& ASave) override;
    std::optional<std::wstring> TakeDeletionRefusal() override;
    // ERROR_SHARING_VIOLATION: another process has the file open without delete sharing
    // (what Windows and Wine return then). ERROR_ACCESS_DENIED only when the file itself may
    // be deleted: it is not read-only and it opens for deletion with every sharing mode (a
    // running program or a loaded library, which Windows keeps while it is mapped); an
    // access control list that denies the deletion is not a file in use.
    bool HeldOpen(const std::wstring& APath, std::uint32_t AError) override;
    // MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT: the file joins the machine's
    // PendingFileRenameOperations (needs administrator rights).
    std::uint32_t DeleteAtRestart(const std::wstring& APath) override;
    // The Restart Manager's list of the processes that use the file: "name (process id)",
    // separated by commas. Empty when the Restart Manager names none (Wine's names none).
    std::wstring FileHolders(const std::wstring& APath) override;
    TKeyDeletion DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) override;
    // Opened once first (CheckedFile.h): it must still be the file the search found, and
    // trusted on the path its handle leads to; otherwise Refusal says why and nothing
    // starts. That handle, with no write or delete sharing, stays open while the path it
    // leads to is started with CreateProcessW (never through the shell, which would
    // pick a program by the file's extension), in the uninstaller's folder, inside a job
    // object that ends everything in it when the job is closed. The removal waits, pumping,
    // until every process of the job has ended or UninstallerTimeLimitMs has passed; then
    // the job is ended with whatever is still in it.
    TUninstallerRun RunUninstaller(const std::wstring& APath, const std::wstring& AParameters) override;
    void ProcessMessages() override;
    void Log(TRemovalLogLevel ALevel, const std::wstring& AText) override;

private:
    void* FOwnerWindow;
    std::function<void()> FPump;
    bool FLogConfigured = false;
    std::optional<std::wstring> FDeletionRefusal;
};

// How long one control's unregistration may take: DefaultUnregisterTimeLimitMs, shortened
// (never lengthened) by the environment variable KC_UNREGISTER_TIME_LIMIT_MS, so that the
// tests' control that never returns costs them seconds rather than half a minute.
unsigned UnregisterTimeLimitMs();

// How long an uninstaller, with whatever it starts, may run before it is ended: ten
// minutes, shortened (never lengthened) by the environment variable
// KC_UNINSTALLER_TIME_LIMIT_MS, which the tests set so that their uninstaller that never
// ends costs them seconds.
inline constexpr unsigned DefaultUninstallerTimeLimitMs = 10 * 60 * 1000;
unsigned UninstallerTimeLimitMs();

// Whether two paths name the same file as Windows compares file names: ordinal, with
// the system's upper-case table (what the removal plan uses to start an uninstaller once).
bool SameFileName(const std::wstring& A, const std::wstring& B);

} // namespace kc::cleaner
