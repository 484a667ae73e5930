#include "cleaner/RemovalSystemWin32.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "cleaner/FileTrust.h"
#include "base/Utf.h"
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

std::wstring TWin32RemovalSystem::RefusalReason(const std::wstring& APath)
{
    std::wstring Reason = TFoundFileIdentities::ChangedReason(APath);
    if (Reason.empty())
        Reason = UntrustedReason(APath);
    return Reason;
}

TUnregisterOutcome TWin32RemovalSystem::UnregisterServer(const std::wstring& APath)
{
    return UnregisterControlIsolated(APath, UnregisterTimeLimitMs(), [this] { ProcessMessages(); });
}

std::uint32_t TWin32RemovalSystem::DeleteFoundFile(const std::wstring& APath)
{
    return DeleteFileW(APath.c_str()) ? 0 : GetLastError();
}

TKeyDeletion TWin32RemovalSystem::DeleteKey(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    return DeleteRegistryKeyWithOutcome(AKey, ARoot, AView);
}

std::uint32_t TWin32RemovalSystem::StartUninstaller(const std::wstring& APath, const std::wstring& AParameters)
{
    SetLastError(ERROR_SUCCESS);
    const auto Result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        static_cast<HWND>(FOwnerWindow), L"open", APath.c_str(), AParameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (Result > 32)
        return 0;
    // The shell sets the thread's last error; its own return code (2, 3, 5, 8, 11 share
    // the Windows errors' numbers) stands in when it did not.
    const DWORD Error = GetLastError();
    return Error != ERROR_SUCCESS ? Error : static_cast<std::uint32_t>(Result);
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

bool SameFileName(const std::wstring& A, const std::wstring& B)
{
    return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
        CSTR_EQUAL;
}

} // namespace kc::cleaner
