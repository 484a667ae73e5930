// Finish: after one confirmation, unregisters and deletes what the search found, removes
// the suite's registry keys, starts the uninstallers it found and ends the program.
// Failures are silent for the user: whatever cannot be removed stays and the next step
// runs. What the removal executes, and what it refuses to, goes to the removal's log.
#include "Wizard.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "ApplConstants.h"
#include "ControlUnregistration.h"
#include "FileTrust.h"
#include "GenericUtilities.h"
#include "KLLanguage.h"
#include "OldVersionConst.h"
#include "RegistryKeyRemoval.h"
#include "base/Utf.h"
#include "logging/core/LogLibrary.h"
#include "logging/core/LogLibraryFunctions.h"
#include "vcl/Dialogs.h"

using namespace kclog;

namespace kc {

using namespace vcl;

namespace {

// A file (not a folder) exists at the path, links followed: a dangling link is no file.
bool FileExists(const std::wstring& APath)
{
    return cleaner::FileExistsFollowingLinks(APath);
}

// The removal's log. The wizard leaves the logging library unconfigured; an administrator
// who wants a record of what Finish executed and refused puts a configuration file named
// KeltoCleaner.properties beside the program (the library's work directory). Without one
// the log calls write nothing. A configuration loaded here is released when the removal
// ends.
class TRemovalLog {
public:
    TRemovalLog()
    {
        if (TLogLibrary::GetCurrentLogger())
            return;
        const std::string Name = "KeltoCleaner.properties";
        const std::wstring Path = Utf8ToWide(TLogLibraryFunctions::GetCurrentWorkDirectory() + Name);
        const DWORD Attributes = GetFileAttributesW(Path.c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        TLogLibrary::LoadConfigurationFromFile(Name, "");
        FConfigured = true;
    }
    ~TRemovalLog()
    {
        if (FConfigured)
            TLogLibrary::FreeAll();
    }
    TRemovalLog(const TRemovalLog&) = delete;
    TRemovalLog& operator=(const TRemovalLog&) = delete;

    static void Info(const std::wstring& AText) { TLogLibrary::Info(WideToUtf8(AText)); }
    static void Warn(const std::wstring& AText) { TLogLibrary::Warn(WideToUtf8(AText)); }
    static void Error(const std::wstring& AText) { TLogLibrary::Error(WideToUtf8(AText)); }

private:
    bool FConfigured = false;
};

// Why the found file at APath must not be executed; empty when it may. The path must
// still lead to the file the search found, and nobody but the trusted accounts may be
// able to change it or the folders that lead to it.
std::wstring RefusalReason(const std::wstring& APath)
{
    std::wstring Reason = cleaner::TFoundFileIdentities::ChangedReason(APath);
    if (Reason.empty())
        Reason = cleaner::UntrustedReason(APath);
    return Reason;
}

// How long one control's unregistration may take. KC_UNREGISTER_TIME_LIMIT_MS shortens it
// (the tests use it, so that a control that never returns costs them seconds, not half a
// minute); it never lengthens it.
unsigned UnregisterTimeLimitMs()
{
    unsigned Limit = cleaner::DefaultUnregisterTimeLimitMs;
    if (const wchar_t* Text = _wgetenv(L"KC_UNREGISTER_TIME_LIMIT_MS")) {
        const unsigned long Value = std::wcstoul(Text, nullptr, 10);
        if (Value > 0 && Value < Limit)
            Limit = static_cast<unsigned>(Value);
    }
    return Limit;
}

// The file name's extension is ".ocx" in any case, as Windows compares file names.
bool IsControlFile(const std::wstring& APath)
{
    const std::size_t Dot = APath.find_last_of(L'.');
    const std::size_t Slash = APath.find_last_of(L"\\/");
    if (Dot == std::wstring::npos || (Slash != std::wstring::npos && Dot < Slash))
        return false;
    std::wstring Extension = APath.substr(Dot);
    for (wchar_t& C : Extension)
        C = static_cast<wchar_t>(std::towlower(C));
    return Extension == L".ocx";
}

} // namespace

void TKLCleanerWizard::JvWizard1FinishButtonClick(Component*)
{
    if (MessageDlg(FormatText(tr(L"Sei veramente sicuro di voler rimuovere i componenti della suite %s?"), L"Kelto"),
                   DialogType::Warning, mbYes | mbNo, 0) != mrYes) {
        FStopSearch = true;
        Application::Terminate();
        return;
    }
    lblFinalWarning->SetCaption(tr(L"Attendere mentre vengono effettuate le operazioni conclusive."));
    Application::ProcessMessages();
    const TRemovalLog Log;

    // Files: controls are unregistered through their own entry point before they go, each
    // in a process of its own; a control that may not be executed is only deleted. A file
    // listed twice is gone the second time and skipped.
    const std::size_t FileCount = FFileFound->size();
    for (std::size_t Index = 0; Index < FileCount && Index < FFileFound->size(); ++Index) {
        const std::wstring Path = (*FFileFound)[Index];
        if (!FileExists(Path))
            continue;
        if (IsControlFile(Path)) {
            UnregisterServer(Path);
            Application::ProcessMessages();
        }
        DeleteFileW(Path.c_str());
        Application::ProcessMessages();
    }

    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    cleaner::GetBuildInfo(Major, Minor, Release, Build, false);

    using cleaner::TRegistryRoot;
    const bool Is64 = Fis64BitSystem;
    const cleaner::TDeleteRegistryKey Delete = [](const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView) {
        return cleaner::DeleteRegistryKey(AKey, ARoot, AView);
    };
    auto DeleteKey = [](const std::wstring& AKey, TRegistryRoot ARoot) {
        cleaner::DeleteRegistryKey(AKey, ARoot, cleaner::ProcessView);
    };
    // A ProgID or file type goes from the classes root and from the user's own classes.
    auto DeleteClassesName = [&](const std::wstring& AName) {
        DeleteKey(AName, TRegistryRoot::ClassesRoot);
        DeleteKey(std::wstring(cleaner::UserClassesPrefix) + AName, TRegistryRoot::CurrentUser);
    };

    if (chkOV_OCX->Checked())
        for (std::wstring_view G : cleaner::ReaderOldGUIDs)
            cleaner::DeleteClassIDs(G, Is64, Delete);
    // The reader's class keys go on every Finish, whatever was chosen.
    for (const cleaner::TGUID& G : cleaner::ReaderTypeLibraryGUIDs)
        cleaner::DeleteClassIDs(G, Is64, Delete);

    if (chkKL_WComponents->Checked()) {
        for (std::wstring_view G : cleaner::WebComponentsOldGUIDs)
            cleaner::DeleteClassIDs(G, Is64, Delete);
        for (const cleaner::TGUID& G : cleaner::WebComponentsTypeLibraryGUIDs)
            cleaner::DeleteClassIDs(G, Is64, Delete);
        DeleteKey(std::wstring(cleaner::WebComponentsProgID), TRegistryRoot::ClassesRoot);
        for (std::wstring_view G : cleaner::WebAppOldGUIDs)
            cleaner::DeleteClassIDs(G, Is64, Delete);
        for (const cleaner::TGUID& G : cleaner::WebAppTypeLibraryGUIDs)
            cleaner::DeleteClassIDs(G, Is64, Delete);
        for (std::wstring_view P : cleaner::OldProgIDs)
            DeleteClassesName(std::wstring(P));
        DeleteClassesName(cleaner::CurrentProgID(Major, Minor, Release));
        DeleteKey(std::wstring(cleaner::PluginKey), TRegistryRoot::ClassesRoot);
        DeleteKey(std::wstring(cleaner::PluginKey), TRegistryRoot::CurrentUser);
    }

    for (std::wstring_view T : cleaner::SuiteFileTypes)
        DeleteClassesName(std::wstring(T));

    // Uninstallers run on their own, silently; the program neither waits nor looks. One
    // found twice (the same folder searched under two names) is started once: two copies
    // of one uninstaller working on the same installation at once would get in each
    // other's way. An uninstaller that may not be executed is not started.
    std::vector<std::wstring> Started;
    const std::size_t UninstallCount = FunistallFound->size();
    for (std::size_t Index = 0; Index < UninstallCount && Index < FunistallFound->size(); ++Index) {
        const std::wstring Path = (*FunistallFound)[Index];
        const bool AlreadyStarted = std::any_of(Started.begin(), Started.end(), [&](const std::wstring& AOther) {
            return CompareStringOrdinal(AOther.c_str(), -1, Path.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (AlreadyStarted || !FileExists(Path))
            continue;
        Started.push_back(Path);
        if (const std::wstring Reason = RefusalReason(Path); !Reason.empty()) {
            TRemovalLog::Warn(L"Refused to start the uninstaller " + Path + L": " + Reason);
            continue;
        }
        ShellExecuteW(Handle(), L"open", Path.c_str(), L"/S", nullptr, SW_SHOWNORMAL);
        TRemovalLog::Info(L"Started the uninstaller " + Path + L" /S");
    }

    Application::Terminate();
}

// Unregisters one found control through its own entry point, in a process of its own
// (see ControlUnregistration.h), unless the control may not be executed; logs what
// happened. True when the entry point ran and returned 0.
bool TKLCleanerWizard::UnregisterServer(const std::wstring& path)
{
    if (const std::wstring Reason = RefusalReason(path); !Reason.empty()) {
        TRemovalLog::Warn(L"Refused to load " + path + L" for its unregistration: " + Reason);
        return false;
    }
    const cleaner::TUnregisterOutcome Outcome =
        cleaner::UnregisterControlIsolated(path, UnregisterTimeLimitMs(), [] { Application::ProcessMessages(); });
    const std::wstring Line = L"Unregistration of " + path + L": " + Outcome.Text();
    switch (Outcome.Result) {
    case cleaner::TUnregisterResult::Unregistered: TRemovalLog::Info(Line); break;
    case cleaner::TUnregisterResult::Crashed:
    case cleaner::TUnregisterResult::TimedOut:
    case cleaner::TUnregisterResult::NotStarted: TRemovalLog::Error(Line); break;
    default: TRemovalLog::Warn(Line); break;
    }
    return Outcome.Result == cleaner::TUnregisterResult::Unregistered;
}

} // namespace kc
