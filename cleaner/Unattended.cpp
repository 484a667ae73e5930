#include "cleaner/Unattended.h"

#include <windows.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "cleaner/VersionInfo.h"
#include "cleaner/FileWalk.h"
#include "cleaner/JsonReport.h"
#include "cleaner/LeftAfterRemoval.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalPlan.h"
#include "cleaner/RemovalRestore.h"
#include "cleaner/RemovalSystemWin32.h"
#include "cleaner/RemovalTexts.h"
#include "cleaner/SearchRun.h"
#include "cleaner/UserClassHives.h"
#include "base/Utf.h"

using namespace kclog;

namespace kc::cleaner {

namespace {

bool IsReparsePoint(const std::wstring& APath)
{
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folder of a /REPORT path (absolute, so there is one).
std::wstring FolderOf(const std::wstring& AFile)
{
    const std::size_t Separator = AFile.find_last_of(L"\\/");
    return Separator == std::wstring::npos ? std::wstring() : AFile.substr(0, Separator == 2 ? 3 : Separator);
}

bool ReportPathThroughLink(const std::wstring& AFile)
{
    return IsReparsePoint(FolderOf(AFile)) || IsReparsePoint(AFile);
}

// Writes the report copy at ACopy: into a new temporary file of the copy's folder first,
// then renamed over the copy, so that a reader never sees half a report; never through a
// link (checked again here, for a link laid since the run started). False when it could
// not be written.
bool WriteReportCopy(const std::wstring& ACopy, const std::function<bool(const std::filesystem::path&)>& AWrite)
{
    if (ReportPathThroughLink(ACopy))
        return false;
    wchar_t Temporary[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(FolderOf(ACopy).c_str(), L"kcr", 0, Temporary))
        return false;
    if (!AWrite(std::filesystem::path(Temporary)) ||
        !MoveFileExW(Temporary, ACopy.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(Temporary);
        return false;
    }
    return true;
}

// What a run hands to /REPORT: the JSON record when the copy's name ends with .json;
// otherwise the text report AReportFile's bytes, or AText when there is no such file. A
// copy that cannot be made leaves the original in the removal's folder, so the exit code
// stays that of the run.
void DeliverReport(const std::optional<std::wstring>& ACopy, const std::wstring& AReportFile, const std::wstring& AText,
    const TRunRecord& ARecord)
{
    if (!ACopy)
        return;
    if (IsJsonPath(*ACopy)) {
        WriteReportCopy(*ACopy, [&](const std::filesystem::path& AFile) { return WriteJsonReport(AFile, ARecord); });
        return;
    }
    if (AReportFile.empty()) {
        WriteReportCopy(*ACopy, [&](const std::filesystem::path& AFile) { return WriteReportText(AFile, AText); });
        return;
    }
    WriteReportCopy(*ACopy, [&](const std::filesystem::path& AFile) {
        std::ifstream In(std::filesystem::path(AReportFile), std::ios::binary);
        const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        if (!In.good() && !In.eof())
            return false;
        std::ofstream Out(AFile, std::ios::binary | std::ios::trunc);
        Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        return static_cast<bool>(Out.flush());
    });
}

// The record of a run that did nothing but say why.
TRunRecord RefusalRecord(std::wstring_view AMode, int AExitCode, const std::wstring& AError)
{
    TRunRecord Record;
    Record.Mode = AMode;
    Record.ExitCode = AExitCode;
    Record.Machine = MachineName();
    Record.Started = Record.Finished = UtcNow();
    Record.Error = AError;
    return Record;
}

int Refuse(const TCommandLine& ACommandLine, std::wstring_view AMode, int AExitCode, const std::wstring& AText)
{
    DeliverReport(ACommandLine.ReportCopy, {}, AText, RefusalRecord(AMode, AExitCode, AText));
    return AExitCode;
}

// The search of the command line (the fast search, the advanced search of /COMPONENTS,
// the search in /FOLDER) and the removal plan of what it found.
TRemovalPlan SearchAndPlan(const TCommandLine& ACommandLine)
{
    const TSearchFolders Folders = QuerySearchFolders();
    const TSearchChoice Choice = SearchChoiceOf(ACommandLine, Folders.Is64BitSystem);
    std::vector<std::wstring> Files, Uninstallers;
    const std::wstring UserFolder = ACommandLine.Folder.value_or(std::wstring());
    // As in the wizard, a search in a folder needs an existing folder. The command line's
    // folder was checked before the run (CheckCommandLineOnThisMachine); one that has gone
    // since is not searched (and the removal still deletes the suite's keys).
    if (!(Choice.Advanced && Choice.LimitSearch) || DirectoryExists(UserFolder)) {
        TSearchRunHooks Hooks;
        Hooks.UserFolder = [&UserFolder] { return UserFolder; };
        RunSearch(Choice, Folders, Files, Uninstallers, Hooks);
    }

    TRemovalChoice Removal;
    if (ACommandLine.Components) {
        Removal.ReaderOldVersions = ACommandLine.Components->Reader;
        Removal.WebComponents = ACommandLine.Components->WebComponents;
    }
    Removal.Is64BitSystem = Folders.Is64BitSystem;
    std::uint16_t Build = 0;
    GetBuildInfo(Removal.Major, Removal.Minor, Removal.Release, Build, false);
    TRemovalPlan Plan = BuildRemovalPlan(Files, Uninstallers, Removal, SameFileName);
    // The machine's classes in both views, and every profile's whose classes are at hand.
    AddEveryClassesKey(Plan, ActiveUserClasses(), Folders.Is64BitSystem);
    return Plan;
}

bool KeyExists(const std::wstring& AKey, TRegistryRoot ARoot, std::uint8_t AView)
{
    const HKEY Root =
        reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(ARoot))));
    const std::wstring Name = ARoot == TRegistryRoot::Users ? MountedKey(AKey) : AKey;
    HKEY Key = nullptr;
    if (RegOpenKeyExW(Root, Name.c_str(), 0, KEY_QUERY_VALUE | RegistryViewAccess(AView), &Key) != ERROR_SUCCESS)
        return false;
    kclog::win32::UniqueRegKey Owner(Key);
    return true;
}

// The one line on standard output, when the caller gave the process one (a program of
// the windows subsystem has none of its own): UTF-8, at most 2,048 characters.
void WriteStandardOutput(std::wstring_view ALine)
{
    const HANDLE Output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Output == nullptr || Output == INVALID_HANDLE_VALUE)
        return;
    std::string Bytes = WideToUtf8(ALine.substr(0, 2046)) + "\r\n";
    DWORD Written = 0;
    WriteFile(Output, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
}

} // namespace

TRunLock::TRunLock()
    : FMutex(CreateMutexW(nullptr, FALSE, std::wstring(RunLockName).c_str()))
{
    if (!FMutex)
        return;
    const DWORD Wait = WaitForSingleObject(FMutex.get(), 0);
    // An abandoned mutex is a run that ended without releasing it: the lock is free.
    FHeld = Wait == WAIT_OBJECT_0 || Wait == WAIT_ABANDONED;
}

TRunLock::~TRunLock()
{
    if (FHeld)
        ReleaseMutex(FMutex.get());
}

bool RunsAsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY NtAuthority = SECURITY_NT_AUTHORITY;
    PSID Administrators = nullptr;
    if (!AllocateAndInitializeSid(
            &NtAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &Administrators))
        return false;
    BOOL Member = FALSE;
    if (!CheckTokenMembership(nullptr, Administrators, &Member))
        Member = FALSE;
    FreeSid(Administrators);
    return Member != FALSE;
}

void CheckCommandLineOnThisMachine(TCommandLine& ACommandLine)
{
    if (ACommandLine.ReportCopy && ReportPathThroughLink(*ACommandLine.ReportCopy)) {
        ACommandLine.Mode = TRunMode::BadCommandLine;
        ACommandLine.Error = TranslatedText(texts::ReportThroughLink, {WideToUtf8(*ACommandLine.ReportCopy)});
        ACommandLine.ReportCopy.reset();
        return;
    }
    const bool Searches = ACommandLine.Mode == TRunMode::Unattended || ACommandLine.Mode == TRunMode::Detect;
    if (!Searches || !ACommandLine.Folder || DirectoryExists(*ACommandLine.Folder))
        return;
    ACommandLine.Mode = TRunMode::BadCommandLine;
    ACommandLine.Error = TranslatedText(texts::FolderNotFound, {WideToUtf8(*ACommandLine.Folder)});
}

int RunUnattendedRemoval(const TCommandLine& ACommandLine)
{
    if (!RunsAsAdministrator())
        return Refuse(ACommandLine, modes::Silent, ExitNotAdministrator, TranslatedText(texts::NotAdministrator));
    const TRunLock Lock;
    if (!Lock.Held())
        return Refuse(ACommandLine, modes::Silent, ExitAnotherRun, TranslatedText(texts::AnotherRun));

    TRecordedRemoval Result;
    try {
        const TRemovalPlan Plan = SearchAndPlan(ACommandLine);
        TWin32RemovalSystem System(nullptr, [] {});
        Result = RunRecordedRemoval(Plan, System, modes::Silent, [&](const std::vector<std::wstring>& AScheduled) {
            return LeftOnThisMachine(SearchAndPlan(ACommandLine), AScheduled);
        });
    } catch (...) {
        // The search (or what came before the removal's report) failed: nothing was removed.
        return Refuse(ACommandLine, modes::Silent, ExitSomethingLeft, CurrentErrorText());
    }
    if (!Result.Ran)
        DeliverReport(ACommandLine.ReportCopy, {}, Result.Error, Result.Record);
    else
        DeliverReport(ACommandLine.ReportCopy, Result.Report, {}, Result.Record);
    return RecordedRemovalExitCode(Result);
}

std::vector<TJsonAction> LeftOnThisMachine(const TRemovalPlan& AAgain, const std::vector<std::wstring>& AScheduled)
{
    return LeftAfterRemoval(
        AAgain, AScheduled, [](const TRemovalAction& AKey) { return KeyExists(AKey.Target, AKey.Root, AKey.View); },
        SameFileName);
}

void ReportCommandLineMessage(const TCommandLine& ACommandLine, const std::wstring& AText, int AExitCode)
{
    const std::wstring_view Mode = !ACommandLine.RestoreFolder.empty() ? modes::Restore : modes::Silent;
    Refuse(ACommandLine, Mode, AExitCode, AText);
}

std::wstring DetectLine(int AFiles, int AKeys, int AUninstallers)
{
    if (AFiles == 0 && AKeys == 0 && AUninstallers == 0)
        return TranslatedText(texts::DetectNothingLeft);
    return TranslatedText(texts::DetectSomethingLeft, {AFiles, AKeys, AUninstallers});
}

int RunDetect(const TCommandLine& ACommandLine)
{
    TRunRecord Record;
    Record.Mode = modes::Detect;
    Record.Machine = MachineName();
    Record.Started = UtcNow();
    std::wstring Line;
    try {
        // Read-only: the profiles whose hives are loaded are searched, no hive is loaded.
        const TUserClassHives Hives(TUserClassHives::TMode::LoadedOnly);
        int Files = 0, Keys = 0, Uninstallers = 0;
        std::set<std::wstring> Seen;
        for (const TRemovalAction& Action : SearchAndPlan(ACommandLine).Actions) {
            switch (Action.Step) {
            case TRemovalStep::UnregisterControl: break; // its file is counted by its deletion
            case TRemovalStep::DeleteFoundFile:
                if (Seen.insert(Action.Target).second) {
                    ++Files;
                    Record.Found.push_back({L"file", Action.Target, {}, {}});
                }
                break;
            case TRemovalStep::DeleteKey:
                if (KeyExists(Action.Target, Action.Root, Action.View)) {
                    ++Keys;
                    Record.Found.push_back({L"key", KeyDisplayName(Action.Root, Action.View, Action.Target), {}, {}});
                }
                break;
            case TRemovalStep::ProfileNotLoaded: break; // only the removal loads profiles
            case TRemovalStep::StartUninstaller:
                ++Uninstallers;
                Record.Found.push_back({L"uninstaller", Action.Target, {}, {}});
                break;
            }
        }
        Line = DetectLine(Files, Keys, Uninstallers);
        Record.ExitCode = Record.Found.empty() ? ExitNothingLeft : ExitSomethingLeft;
    } catch (...) {
        Record.Error = CurrentErrorText();
        Record.ExitCode = ExitSomethingLeft;
        Line = TranslatedText(texts::RunStopped, {WideToUtf8(Record.Error)});
    }
    Record.Finished = UtcNow();
    WriteStandardOutput(Line);
    DeliverReport(ACommandLine.ReportCopy, {}, Line, Record);
    return Record.ExitCode;
}

TRestoreRun RunRestore(const TCommandLine& ACommandLine)
{
    TRestoreRun Run;
    std::wstring Folder = ACommandLine.RestoreFolder;
    if (IsRestoreLatest(Folder)) {
        Folder = LatestRemovalFolder(RemovalsRoot());
        if (Folder.empty()) {
            Run.Message = TranslatedText(texts::NoRemovalYet, {WideToUtf8(RemovalsRoot())});
            Refuse(ACommandLine, modes::Restore, Run.ExitCode, Run.Message);
            return Run;
        }
    }
    while (Folder.size() > 3 && (Folder.back() == L'\\' || Folder.back() == L'/'))
        Folder.pop_back();
    if (!IsRemovalFolder(Folder) || !HasManifest(Folder)) {
        // A folder of an earlier version has its backup but no manifest to check it by.
        Run.Message = TranslatedText(
            IsRemovalFolder(Folder) ? texts::NoManifest : texts::NotARemovalFolder, {WideToUtf8(Folder)});
        Refuse(ACommandLine, modes::Restore, Run.ExitCode, Run.Message);
        return Run;
    }
    const TRunLock Lock;
    if (!Lock.Held()) {
        Run.ExitCode = ExitAnotherRun;
        Run.Message = TranslatedText(texts::AnotherRun);
        Refuse(ACommandLine, modes::Restore, Run.ExitCode, Run.Message);
        return Run;
    }
    TRunRecord Record;
    Record.Mode = modes::Restore;
    Record.Machine = MachineName();
    Record.Started = UtcNow();
    const std::wstring Report = Folder + L"\\" + std::wstring(TRestoreReport::FileName);
    std::optional<TRestoreReport> Restore;
    try {
        Restore.emplace(std::filesystem::path(Report));
    } catch (...) {
        Run.Message = Report + L": " + CurrentErrorText();
        Refuse(ACommandLine, modes::Restore, Run.ExitCode, Run.Message);
        return Run;
    }
    try {
        RestoreRemoval(Folder, *Restore);
    } catch (...) {
        Record.Error = CurrentErrorText();
    }
    try {
        if (!Record.Error.empty())
            Restore->AddError(Record.Error);
        Restore->Close();
    } catch (...) {
        if (Record.Error.empty())
            Record.Error = CurrentErrorText();
        try {
            Restore->AddError(Record.Error);
        } catch (...) {
            // Counted; the line cannot be written.
        }
    }
    Run.ExitCode = Restore->ExitCode();
    Run.Message = Restore->Message(Folder);
    if (!Record.Error.empty())
        Run.Message += L"\n\n" + TranslatedText(texts::RunStopped, {WideToUtf8(Record.Error)});
    Record.ExitCode = Run.ExitCode;
    Record.Actions = Restore->Actions();
    Record.Finished = UtcNow();
    DeliverReport(ACommandLine.ReportCopy, Report, {}, Record);
    return Run;
}

} // namespace kc::cleaner
