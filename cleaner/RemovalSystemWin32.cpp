#include "cleaner/RemovalSystemWin32.h"

#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cleaner/CheckedFile.h"
#include "cleaner/FileBackup.h"
#include "cleaner/FileTrust.h"
#include "base/Utf.h"
#include "platform/win32/Handles.h"
#include "logging/api/LogLibrary.h"
#include "logging/event/LogLibraryFunctions.h"

using namespace kclog;

namespace kc::cleaner {

TWin32RemovalSystem::TWin32RemovalSystem(void* AOwnerWindow, std::function<void()> APump)
    : FOwnerWindow(AOwnerWindow)
    , FPump(std::move(APump))
{
    if (TLogLibrary::GetCurrentLogger())
        return;
    const std::string Name = "KeltoCleaner.properties";
    const std::wstring Path = Utf8ToWide(TLogLibraryFunctions::GetCurrentWorkDirectory() + Name);
    const DWORD Attributes = GetFileAttributesW(Path.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    TLogLibrary::LoadConfigurationFromFile(Name, "");
    FLogConfigured = true;
}

TWin32RemovalSystem::~TWin32RemovalSystem()
{
    if (FLogConfigured)
        TLogLibrary::FreeAll();
}

bool TWin32RemovalSystem::FileExists(const std::wstring& APath)
{
    return FileExistsFollowingLinks(APath);
}

TRefusal TWin32RemovalSystem::RefusalReason(const std::wstring& APath)
{
    return FoundFileRefusal(APath);
}

TUnregisterOutcome TWin32RemovalSystem::UnregisterServer(const std::wstring& APath)
{
    const std::optional<TFileIdentity> Found = TFoundFileIdentities::Recorded(APath);
    if (!Found) {
        TUnregisterOutcome Outcome{TUnregisterResult::Refused, 0};
        Outcome.Reason = L"the search could not identify " + APath;
        return Outcome;
    }
    return UnregisterControlIsolated(
        APath, UnregisterTimeLimitMs(), [this] { ProcessMessages(); }, {}, Found);
}

std::uint32_t TWin32RemovalSystem::DeleteFoundFile(const std::wstring& APath)
{
    return DeleteFoundFileSaved(APath, {});
}

std::uint32_t TWin32RemovalSystem::DeleteFoundFileSaved(const std::wstring& APath, const TSaveBeforeDeletion& ASave)
{
    FDeletionRefusal.reset();
    // Read sharing only: nobody writes to the file between its copy and its deletion.
    TCheckedFile File = OpenFoundFile(APath, {GENERIC_READ | DELETE, FILE_SHARE_READ, false});
    DWORD HeldError = 0;
    if (!File && File.Refusal.empty() &&
        (File.OpenError == ERROR_SHARING_VIOLATION || File.OpenError == ERROR_ACCESS_DENIED)) {
        // Held by another process, or not to be deleted by us: checked and copied through a
        // handle for reading, and the error goes back (the deletion may be left to the next
        // restart, HeldOpen).
        HeldError = File.OpenError;
        File = OpenFoundFile(APath, {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false});
    }
    if (!File.Refusal.empty()) {
        FDeletionRefusal = std::move(File.Refusal);
        return DeletionRefusedCode;
    }
    if (!File) {
        // Not even readable: the copy by path fails as the open did (a file whose copy
        // fails is never deleted), and nothing is deleted here.
        if (ASave)
            if (const std::uint32_t Error = ASave(nullptr); Error != 0)
                return Error;
        return HeldError ? HeldError : File.OpenError;
    }
    if (ASave)
        if (const std::uint32_t Error = ASave(File.Handle.get()); Error != 0)
            return Error;
    if (HeldError)
        return HeldError;
    return DeleteThroughHandle(File.Handle.get());
}

std::optional<std::wstring> TWin32RemovalSystem::TakeDeletionRefusal()
{
    return std::exchange(FDeletionRefusal, std::nullopt);
}

bool TWin32RemovalSystem::HeldOpen(const std::wstring& APath, std::uint32_t AError)
{
    if (AError == ERROR_SHARING_VIOLATION)
        return true;
    if (AError != ERROR_ACCESS_DENIED)
        return false;
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    const kclog::win32::UniqueFileHandle File(
        CreateFileW(APath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return static_cast<bool>(File) || GetLastError() == ERROR_SHARING_VIOLATION;
}

std::uint32_t TWin32RemovalSystem::DeleteAtRestart(const std::wstring& APath)
{
    return MoveFileExW(APath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 0 : GetLastError();
}

namespace {

// A Restart Manager session, ended with its owner.
class TRestartManagerSession {
public:
    TRestartManagerSession()
    {
        WCHAR Key[CCH_RM_SESSION_KEY + 1] = {};
        FStarted = RmStartSession(&FHandle, 0, Key) == ERROR_SUCCESS;
    }
    ~TRestartManagerSession()
    {
        if (FStarted)
            RmEndSession(FHandle);
    }
    TRestartManagerSession(const TRestartManagerSession&) = delete;
    TRestartManagerSession& operator=(const TRestartManagerSession&) = delete;

    bool Started() const { return FStarted; }
    DWORD Handle() const { return FHandle; }

private:
    DWORD FHandle = 0;
    bool FStarted = false;
};

} // namespace

std::wstring TWin32RemovalSystem::FileHolders(const std::wstring& APath)
{
    const TRestartManagerSession Session;
    if (!Session.Started())
        return {};
    LPCWSTR Files[] = {APath.c_str()};
    if (RmRegisterResources(Session.Handle(), 1, Files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
        return {};
    std::vector<RM_PROCESS_INFO> Processes(4);
    DWORD Result = ERROR_MORE_DATA;
    UINT Count = 0;
    // The list can grow between two calls: a few tries.
    for (int Try = 0; Try < 3 && Result == ERROR_MORE_DATA; ++Try) {
        UINT Needed = 0;
        Count = static_cast<UINT>(Processes.size());
        DWORD Reasons = RmRebootReasonNone;
        Result = RmGetList(Session.Handle(), &Needed, &Count, Processes.data(), &Reasons);
        if (Result == ERROR_MORE_DATA)
            Processes.resize(Needed + 2);
    }
    if (Result != ERROR_SUCCESS)
        return {};
    std::wstring Holders;
    for (UINT Index = 0; Index < Count && Index < Processes.size(); ++Index) {
        const RM_PROCESS_INFO& Process = Processes[Index];
        if (!Holders.empty())
            Holders += L", ";
        Holders += std::wstring(Process.strAppName) + L" (" + std::to_wstring(Process.Process.dwProcessId) + L")";
    }
    return Holders;
}

TKeyDeletion TWin32RemovalSystem::DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    return DeleteRegistryKeyWithOutcome(AKey, ARoot, AView);
}

namespace {

// The number of processes still running in AJob; 0 when it cannot be told.
DWORD ActiveProcesses(HANDLE AJob)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting{};
    if (!QueryInformationJobObject(AJob, JobObjectBasicAccountingInformation, &Accounting, sizeof Accounting, nullptr))
        return 0;
    return Accounting.ActiveProcesses;
}

} // namespace

TUninstallerRun TWin32RemovalSystem::RunUninstaller(const std::wstring& APath, const std::wstring& AParameters)
{
    using namespace kclog::win32;
    TUninstallerRun Run;
    Run.LimitMs = UninstallerTimeLimitMs();

    // Everything the uninstaller starts stays in its job, so that the limit can end it all,
    // and so does the job's end when this program ends first.
    const UniqueKernelHandle Job(CreateJobObjectW(nullptr, nullptr));
    if (!Job) {
        Run.StartError = GetLastError();
        return Run;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limits{};
    Limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(Job.get(), JobObjectExtendedLimitInformation, &Limits, sizeof Limits)) {
        Run.StartError = GetLastError();
        return Run;
    }

    // Checked on the handle, which stays open with read sharing only until the process has
    // been created: what starts is the file checked, at the path its handle leads to. It
    // goes then, so that an uninstaller that deletes its own file (through a copy of
    // itself) still can.
    TCheckedFile Checked = OpenFoundFile(APath, {GENERIC_READ, FILE_SHARE_READ, true});
    if (!Checked) {
        if (!Checked.Refusal.empty())
            Run.Refusal = Checked.Refusal;
        else
            Run.StartError = Checked.OpenError;
        return Run;
    }
    const std::wstring& Program = Checked.FinalPath;
    std::wstring CommandLine = L"\"" + Program + L"\"";
    if (!AParameters.empty())
        CommandLine += L" " + AParameters;
    const std::size_t Slash = Program.find_last_of(L'\\');
    const std::wstring Folder = Slash == std::wstring::npos ? std::wstring() : Program.substr(0, Slash + 1);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(LongPath(Program).c_str(), CommandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
            nullptr, Folder.empty() ? nullptr : Folder.c_str(), &Startup, &Process)) {
        Run.StartError = GetLastError();
        return Run;
    }
    const UniqueKernelHandle ProcessHandle(Process.hProcess);
    const UniqueKernelHandle ThreadHandle(Process.hThread);
    Checked.Handle.reset();
    if (!AssignProcessToJobObject(Job.get(), Process.hProcess)) {
        // Not run at all rather than run beyond the job's reach.
        Run.StartError = GetLastError();
        TerminateProcess(Process.hProcess, ERROR_CANCELLED);
        return Run;
    }
    ResumeThread(Process.hThread);

    // The uninstaller, then whatever it left running, up to the one limit.
    const ULONGLONG Deadline = GetTickCount64() + Run.LimitMs;
    bool Ended = false;
    for (;;) {
        const ULONGLONG Now = GetTickCount64();
        const DWORD Slice = Now >= Deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(Deadline - Now, 50));
        if (!Ended)
            Ended = WaitForSingleObject(Process.hProcess, Slice) == WAIT_OBJECT_0;
        else
            Sleep(Slice);
        if (Ended && ActiveProcesses(Job.get()) == 0)
            break;
        if (GetTickCount64() >= Deadline) {
            TerminateJobObject(Job.get(), ERROR_TIMEOUT);
            // Until the job is empty (ten seconds at most): what was ended lets go of its files.
            for (int Wait = 0; Wait < 200 && ActiveProcesses(Job.get()) != 0; ++Wait)
                Sleep(50);
            if (!Ended) {
                WaitForSingleObject(Process.hProcess, 10000);
                Run.TimedOut = true;
                return Run;
            }
            Run.LeftoversEnded = true;
            break;
        }
        ProcessMessages();
    }
    DWORD ExitCode = 0;
    if (!GetExitCodeProcess(Process.hProcess, &ExitCode))
        Run.ExitCodeError = GetLastError();
    else
        Run.ExitCode = ExitCode;
    return Run;
}

void TWin32RemovalSystem::ProcessMessages()
{
    if (FPump)
        FPump();
}

void TWin32RemovalSystem::Log(TRemovalLogLevel ALevel, const std::wstring& AText)
{
    switch (ALevel) {
    case TRemovalLogLevel::Info: TLogLibrary::Info(WideToUtf8(AText)); break;
    case TRemovalLogLevel::Warn: TLogLibrary::Warn(WideToUtf8(AText)); break;
    case TRemovalLogLevel::Error: TLogLibrary::Error(WideToUtf8(AText)); break;
    }
}

unsigned UnregisterTimeLimitMs()
{
    unsigned Limit = DefaultUnregisterTimeLimitMs;
    if (const wchar_t* Text = _wgetenv(L"KC_UNREGISTER_TIME_LIMIT_MS")) {
        const unsigned long Value = std::wcstoul(Text, nullptr, 10);
        if (Value > 0 && Value < Limit)
            Limit = static_cast<unsigned>(Value);
    }
    return Limit;
}

unsigned UninstallerTimeLimitMs()
{
    unsigned Limit = DefaultUninstallerTimeLimitMs;
    // The process's environment as it is now (the C library's copy misses later changes).
    wchar_t Text[32] = {};
    if (const DWORD Length = GetEnvironmentVariableW(L"KC_UNINSTALLER_TIME_LIMIT_MS", Text, 32);
        Length > 0 && Length < 32) {
        const unsigned long Value = std::wcstoul(Text, nullptr, 10);
        if (Value > 0 && Value < Limit)
            Limit = static_cast<unsigned>(Value);
    }
    return Limit;
}

bool SameFileName(const std::wstring& A, const std::wstring& B)
{
    return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
        CSTR_EQUAL;
}

} // namespace kc::cleaner
