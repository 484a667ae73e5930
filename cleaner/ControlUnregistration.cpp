#include "cleaner/ControlUnregistration.h"

#include <cstdio>

#ifdef _WIN32
#include "cleaner/CheckedFile.h"
#include "cleaner/FileTrust.h"
#include "cleaner/VersionInfo.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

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
    case TUnregisterResult::Refused: return Reason.empty() ? L"the unregistration process refused to load it" : Reason;
    case TUnregisterResult::NoExitCode:
        return L"the unregistration process's exit code cannot be read (error " + std::to_wstring(Code) + L")";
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
static_assert(UnregisterRefusedExitCode == 0x2000C004);

using namespace kclog::win32;

// The hand-over of a path from the removal to its child. The removal puts the path into a
// file mapping in the global namespace, named by a fresh random token, that only SYSTEM
// and the Administrators group may open; the child gets the token and the path on its
// command line, and loads the path only when the mapping of that token holds exactly
// that path. It empties the mapping as it reads it, so a token serves once. Creating an
// object in the global namespace takes a privilege that only administrators and services
// hold, and the token cannot be guessed, so a process without those rights cannot make
// the program load a library of its choosing by starting it with the switch (for example
// through an elevation prompt an administrator accepts).
constexpr std::size_t TokenBytes = 16;
// The mapping holds the path's length, the file's identity (volume serial number, file
// index) and the path.
constexpr DWORD HandOverHeader = 2 * sizeof(std::uint32_t) + sizeof(std::uint64_t);
constexpr DWORD HandOverBytes = HandOverHeader + 32768 * sizeof(wchar_t);

std::wstring HandOverName(const std::wstring& AToken)
{
    return L"Global\\KeltoCleaner.Unregister." + AToken;
}

// A token is the random bytes in upper-case hexadecimal, nothing else.
bool IsToken(const std::wstring& AText)
{
    return AText.size() == TokenBytes * 2 && std::all_of(AText.begin(), AText.end(), [](wchar_t C) {
        return (C >= L'0' && C <= L'9') || (C >= L'A' && C <= L'F');
    });
}

std::wstring NewToken()
{
    unsigned char Bytes[TokenBytes] = {};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, Bytes, sizeof Bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    std::wstring Token;
    for (const unsigned char Byte : Bytes) {
        static const wchar_t Digits[] = L"0123456789ABCDEF";
        Token += Digits[Byte >> 4];
        Token += Digits[Byte & 15];
    }
    return Token;
}

// The removal's side: a fresh mapping holding APath and its identity. Empty (with
// GetLastError()) when it cannot be made, or when the name is taken already.
UniqueKernelHandle HandOverPath(const std::wstring& AToken, const std::wstring& APath, const TFileIdentity& AIdentity)
{
    if (APath.size() >= 32768) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    PSECURITY_DESCRIPTOR RawDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &RawDescriptor, nullptr))
        return {};
    const UniqueLocalMemory<PSECURITY_DESCRIPTOR> Descriptor(RawDescriptor);
    SECURITY_ATTRIBUTES Attributes{sizeof Attributes, Descriptor.get(), FALSE};
    UniqueKernelHandle Mapping(CreateFileMappingW(
        INVALID_HANDLE_VALUE, &Attributes, PAGE_READWRITE, 0, HandOverBytes, HandOverName(AToken).c_str()));
    if (!Mapping)
        return {};
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return {};
    }
    const UniqueMappedView View(MapViewOfFile(Mapping.get(), FILE_MAP_WRITE, 0, 0, HandOverBytes));
    if (!View)
        return {};
    const auto Length = static_cast<std::uint32_t>(APath.size());
    auto* Bytes = static_cast<char*>(View.get());
    std::memcpy(Bytes, &Length, sizeof Length);
    std::memcpy(Bytes + sizeof Length, &AIdentity.VolumeSerial, sizeof AIdentity.VolumeSerial);
    std::memcpy(Bytes + 2 * sizeof Length, &AIdentity.FileIndex, sizeof AIdentity.FileIndex);
    std::memcpy(Bytes + HandOverHeader, APath.data(), Length * sizeof(wchar_t));
    return Mapping;
}

// The child's side: the identity handed over with exactly APath in the mapping of AToken;
// nothing when the mapping holds another path or none. The mapping is emptied either way.
std::optional<TFileIdentity> PathWasHandedOver(const std::wstring& AToken, const std::wstring& APath)
{
    if (!IsToken(AToken))
        return std::nullopt;
    const UniqueKernelHandle Mapping(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, HandOverName(AToken).c_str()));
    if (!Mapping)
        return std::nullopt;
    const UniqueMappedView View(MapViewOfFile(Mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, HandOverBytes));
    if (!View)
        return std::nullopt;
    const auto* Bytes = static_cast<const char*>(View.get());
    std::uint32_t Length = 0;
    std::memcpy(&Length, Bytes, sizeof Length);
    std::optional<TFileIdentity> Identity;
    if (Length != 0 && Length < 32768) {
        std::wstring Handed(Length, L'\0');
        std::memcpy(Handed.data(), Bytes + HandOverHeader, Length * sizeof(wchar_t));
        if (Handed == APath) {
            Identity.emplace();
            std::memcpy(&Identity->VolumeSerial, Bytes + sizeof Length, sizeof Identity->VolumeSerial);
            std::memcpy(&Identity->FileIndex, Bytes + 2 * sizeof Length, sizeof Identity->FileIndex);
        }
    }
    std::memset(View.get(), 0, sizeof Length); // used: the token serves once
    return Identity;
}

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

DWORD UnregisterInThisProcess(const std::wstring& AToken, const std::wstring& AControl)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnUnhandledException);
    // Only the path the removal handed over, and only while it is still the file the
    // removal checked and trusted: the child opens it and checks again what the removal
    // checked, identity included, just before the load, and holds it open (no write or
    // delete sharing) until the control is unloaded.
    const std::optional<TFileIdentity> Identity = PathWasHandedOver(AToken, AControl);
    if (!Identity)
        return UnregisterRefusedExitCode;
    const TCheckedFile Control = OpenCheckedFile(AControl, {GENERIC_READ, FILE_SHARE_READ, true}, Identity);
    if (!Control) {
        const bool Missing = Control.Refusal.empty() &&
            (Control.OpenError == ERROR_FILE_NOT_FOUND || Control.OpenError == ERROR_PATH_NOT_FOUND);
        return Missing ? ExitNotLoadable : UnregisterRefusedExitCode;
    }
    // The libraries the control needs come from its own folder and System32, never from
    // the current folder or the PATH (the process's current folder is System32 anyway).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Controls expect what a registration tool gives them: an initialised single-threaded
    // COM apartment.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD Result = ExitNotLoadable;
    if (UniqueModule Library(
            LoadLibraryExW(AControl.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
        Library) {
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
    if (ACode == UnregisterRefusedExitCode)
        return {TUnregisterResult::Refused, 0};
    // Unhandled exceptions carry error-severity status codes (C0000005 and the like).
    if ((ACode & 0xF0000000u) == 0xC0000000u)
        return {TUnregisterResult::Crashed, ACode};
    return {TUnregisterResult::Failed, ACode};
}

} // namespace

TUnregisterOutcome UnregisterControlIsolated(const std::wstring& AControl, unsigned ATimeLimitMs,
    const std::function<void()>& APump, const std::wstring& AHelperProgram, const std::optional<TFileIdentity>& AFound)
{
    // Opened once and checked on its handle, which stays open with read sharing only until
    // the child has ended: what the child loads is the file checked here.
    const TCheckedFile Control = OpenCheckedFile(AControl, {GENERIC_READ, FILE_SHARE_READ, true}, AFound);
    if (!Control) {
        if (Control.Refusal.empty() &&
            (Control.OpenError == ERROR_FILE_NOT_FOUND || Control.OpenError == ERROR_PATH_NOT_FOUND))
            return {TUnregisterResult::NotLoadable, 0};
        TUnregisterOutcome Outcome{TUnregisterResult::Refused, 0};
        Outcome.Reason = !Control.Refusal.empty()
            ? Control.Refusal
            : AControl + L" cannot be opened (error " + std::to_wstring(Control.OpenError) + L")";
        return Outcome;
    }
    const std::wstring& Path = Control.FinalPath;
    const std::wstring Helper = AHelperProgram.empty() ? ProgramFileName() : AHelperProgram;
    const std::wstring Token = NewToken();
    if (Token.empty())
        return {TUnregisterResult::NotStarted, ERROR_GEN_FAILURE};
    // Held until the child has ended: the path stays there for it to read, and goes with it.
    const UniqueKernelHandle HandOver = HandOverPath(Token, Path, Control.Identity);
    if (!HandOver)
        return {TUnregisterResult::NotStarted, GetLastError()};
    std::wstring CommandLine = L"\"" + Helper + L"\" " + ChildSwitch + L" " + Token + L" \"" + Path + L"\"";
    wchar_t System[MAX_PATH] = {};
    const UINT SystemLength = GetSystemDirectoryW(System, MAX_PATH);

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
            CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
            SystemLength > 0 && SystemLength < MAX_PATH ? System : nullptr, &Startup, &Process))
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
    if (!GetExitCodeProcess(Process.hProcess, &ExitCode))
        return {TUnregisterResult::NoExitCode, GetLastError()};
    return FromExitCode(ExitCode);
}

std::optional<int> RunUnregistrationChild()
{
    int Count = 0;
    const UniqueLocalMemory<LPWSTR*> Arguments(CommandLineToArgvW(GetCommandLineW(), &Count));
    if (!Arguments)
        return std::nullopt;
    std::optional<int> ExitCode;
    if (Count >= 2 && std::wstring(Arguments.get()[1]) == ChildSwitch)
        ExitCode = static_cast<int>(
            Count == 4 ? UnregisterInThisProcess(Arguments.get()[2], Arguments.get()[3]) : UnregisterRefusedExitCode);
    return ExitCode;
}

#endif

} // namespace kc::cleaner
