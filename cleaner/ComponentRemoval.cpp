// Finish: after one confirmation, unregisters and deletes what the search found, removes
// the suite's registry keys, starts the uninstallers it found and ends the program.
// Failures are silent: whatever cannot be removed stays and the next step runs.
#include "Wizard.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "ApplConstants.h"
#include "GenericUtilities.h"
#include "KLLanguage.h"
#include "OldVersionConst.h"
#include "RegistryKeyRemoval.h"
#include "vcl/Dialogs.h"

namespace kc {

using namespace vcl;

namespace {

// A file (not a folder) exists at the path, links followed.
bool FileExists(const std::wstring& APath)
{
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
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

    // Files: controls are unregistered through their own entry point before they go. A
    // file listed twice is gone the second time and skipped.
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
    // other's way.
    std::vector<std::wstring> Started;
    const std::size_t UninstallCount = FunistallFound->size();
    for (std::size_t Index = 0; Index < UninstallCount && Index < FunistallFound->size(); ++Index) {
        const std::wstring Path = (*FunistallFound)[Index];
        const bool AlreadyStarted = std::any_of(Started.begin(), Started.end(), [&](const std::wstring& AOther) {
            return CompareStringOrdinal(AOther.c_str(), -1, Path.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (AlreadyStarted || !FileExists(Path))
            continue;
        ShellExecuteW(Handle(), L"open", Path.c_str(), L"/S", nullptr, SW_SHOWNORMAL);
        Started.push_back(Path);
    }

    Application::Terminate();
}

bool TKLCleanerWizard::UnregisterServer(const std::wstring& path)
{
    // A file that is not a loadable library (another processor word size, damaged) fails
    // quietly instead of raising a system error box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE library = LoadLibraryW(path.c_str());
    SetThreadErrorMode(previousMode, nullptr);
    if (!library)
        return false;
    using Entry = HRESULT(WINAPI*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer")));
    const bool ok = entry && entry() == 0;
    FreeLibrary(library);
    return ok;
}

} // namespace kc
