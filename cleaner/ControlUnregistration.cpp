#include "cleaner/ControlUnregistration.h"

#include <cstdio>

#ifdef _WIN32
#include "cleaner/VersionInfo.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/win32/Handles.h"
#endif

namespace kc::cleaner {

namespace {

std::wstring Hex(std::uint32_t AValue)
{
    wchar_t Buffer[16];
    std::swprintf(Buffer, 16, L"%08X", AValue);
    return Buffer;
}

} // namespace

// The outcome's words are portable: the removal's executor, tested natively, logs them.
std::wstring TUnregisterOutcome::Text() const
{
    switch (Result) {
    case TUnregisterResult::Unregistered: return L"unregistered";
    case TUnregisterResult::Failed: return L"DllUnregisterServer failed with " + Hex(Code);
    case TUnregisterResult::NotLoadable: return L"cannot be loaded into a 32-bit process";
    case TUnregisterResult::NoEntryPoint: return L"has no DllUnregisterServer";
    case TUnregisterResult::Crashed: return L"crashed with exception " + Hex(Code);
    case TUnregisterResult::TimedOut: return L"did not finish within " + std::to_wstring(Code) + L" ms and was ended";
    case TUnregisterResult::NotStarted:
        return L"the unregistration process could not be started (error " + std::to_wstring(Code) + L")";
    }
    return {};
}

#ifdef _WIN32

namespace {

// The switch that makes the program a one-shot unregistration process.
constexpr const wchar_t* ChildSwitch = L"--kc-unregister-control";

// Exit codes of the child besides the entry point's own result (customer-defined codes,
// which no HRESULT and no exception code uses).
constexpr DWORD ExitNotLoadable = 0x2000C001;
constexpr DWORD ExitNoEntryPoint = 0x2000C002;
constexpr DWORD ExitTimedOut = 0x2000C003;

using namespace kclog::win32;

// A crash in the control ends the child at once with the exception's code: no error box,
// no debugger (Wine starts one for an unhandled exception otherwise, and it would hold
// the process open until the time limit).
LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS* AException)
{
    const DWORD Code = AException && AException->ExceptionRecord ? AException->ExceptionRecord->ExceptionCode
                                                                 : DWORD(EXCEPTION_NONCONTINUABLE_EXCEPTION);
    TerminateProcess(GetCurrentProcess(), Code);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD UnregisterInThisProcess(const std::wstring& AControl)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnUnhandledException);
    // Controls expect what a registration tool gives them: an initialised single-threaded
    // COM apartment.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD Result = ExitNotLoadable;
    if (UniqueModule Library(LoadLibraryW(AControl.c_str())); Library) {
        using TEntry = HRESULT(WINAPI*)();
        auto Entry =
            reinterpret_cast<TEntry>(reinterpret_cast<void*>(GetProcAddress(Library.get(), "DllUnregisterServer")));
        Result = Entry ? static_cast<DWORD>(Entry()) : ExitNoEntryPoint;
        Library.reset(); // the control is unloaded before its apartment is left
    }
    if (SUCCEEDED(Com))
        CoUninitialize();
    return Result;
}

TUnregisterOutcome FromExitCode(DWORD ACode)
{
    if (ACode == 0)
        return {TUnregisterResult::Unregistered, 0};
    if (ACode == ExitNotLoadable)
        return {TUnregisterResult::NotLoadable, 0};
    if (ACode == ExitNoEntryPoint)
        return {TUnregisterResult::NoEntryPoint, 0};
    // Unhandled exceptions carry error-severity status codes (C0000005 and the like).
    if ((ACode & 0xF0000000u) == 0xC0000000u)
        return {TUnregisterResult::Crashed, ACode};
    return {TUnregisterResult::Failed, ACode};
}

} // namespace

TUnregisterOutcome UnregisterControlIsolated(const std::wstring& AControl, unsigned ATimeLimitMs,
    const std::function<void()>& APump, const std::wstring& AHelperProgram)
{
    const std::wstring Helper = AHelperProgram.empty() ? ProgramFileName() : AHelperProgram;
    std::wstring CommandLine = L"\"" + Helper + L"\" " + ChildSwitch + L" \"" + AControl + L"\"";

    // The job holds the child and whatever it starts, so that the time limit ends them all.
    const UniqueKernelHandle Job(CreateJobObjectW(nullptr, nullptr));
    if (Job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limits{};
        Limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        SetInformationJobObject(Job.get(), JobObjectExtendedLimitInformation, &Limits, sizeof Limits);
    }

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(Helper.c_str(), CommandLine.data(), nullptr, nullptr, FALSE,
            CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &Startup, &Process))
        return {TUnregisterResult::NotStarted, GetLastError()};
    const UniqueKernelHandle ProcessHandle(Process.hProcess);
    const UniqueKernelHandle ThreadHandle(Process.hThread);
    const bool InJob = Job && AssignProcessToJobObject(Job.get(), Process.hProcess);
    ResumeThread(Process.hThread);

    const ULONGLONG Deadline = GetTickCount64() + ATimeLimitMs;
    for (;;) {
        const ULONGLONG Now = GetTickCount64();
        const DWORD Slice = Now >= Deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(Deadline - Now, 50));
        if (WaitForSingleObject(Process.hProcess, Slice) == WAIT_OBJECT_0)
            break;
        if (GetTickCount64() >= Deadline) {
            if (!InJob || !TerminateJobObject(Job.get(), ExitTimedOut))
                TerminateProcess(Process.hProcess, ExitTimedOut);
            WaitForSingleObject(Process.hProcess, 10000);
            return {TUnregisterResult::TimedOut, ATimeLimitMs};
        }
        if (APump)
            APump();
    }
    DWORD ExitCode = 0;
    GetExitCodeProcess(Process.hProcess, &ExitCode);
    return FromExitCode(ExitCode);
}

std::optional<int> RunUnregistrationChild()
{
    int Count = 0;
    const UniqueLocalMemory<LPWSTR*> Arguments(CommandLineToArgvW(GetCommandLineW(), &Count));
    if (!Arguments)
        return std::nullopt;
    std::optional<int> ExitCode;
    if (Count == 3 && std::wstring(Arguments.get()[1]) == ChildSwitch)
        ExitCode = static_cast<int>(UnregisterInThisProcess(Arguments.get()[2]));
    return ExitCode;
}

#endif

} // namespace kc::cleaner
