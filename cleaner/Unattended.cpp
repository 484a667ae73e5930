#include "cleaner/Unattended.h"

#include <windows.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "cleaner/VersionInfo.h"
#include "cleaner/FileWalk.h"
#include "cleaner/RecordedRemoval.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalPlan.h"
#include "cleaner/RemovalSystemWin32.h"
#include "cleaner/RemovalTexts.h"
#include "cleaner/SearchRun.h"
#include "base/Utf.h"

using namespace kclog;

namespace kc::cleaner {

namespace {

// A copy of a report where the caller asked for one; a copy that cannot be made leaves
// the original in the removal's folder, so the exit code stays that of the run.
void CopyReport(const std::wstring& AReport, const std::optional<std::wstring>& ACopy)
{
    if (ACopy)
        CopyFileW(AReport.c_str(), ACopy->c_str(), FALSE);
}

void WriteText(const std::optional<std::wstring>& AFile, const std::wstring& AText)
{
    if (AFile)
        WriteReportText(std::filesystem::path(*AFile), AText);
}

} // namespace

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
    if (ACommandLine.Mode != TRunMode::Unattended || !ACommandLine.Folder || DirectoryExists(*ACommandLine.Folder))
        return;
    ACommandLine.Mode = TRunMode::BadCommandLine;
    ACommandLine.Error = TranslatedText(texts::FolderNotFound, {WideToUtf8(*ACommandLine.Folder)});
}

int RunUnattendedRemoval(const TCommandLine& ACommandLine)
{
    if (!RunsAsAdministrator()) {
        WriteText(ACommandLine.ReportCopy, TranslatedText(texts::NotAdministrator));
        return ExitNotAdministrator;
    }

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
    const TRemovalPlan Plan = BuildRemovalPlan(Files, Uninstallers, Removal, SameFileName);

    TRecordedRemoval Result;
    {
        TWin32RemovalSystem System(nullptr, [] {});
        Result = RunRecordedRemoval(Plan, System);
    }
    if (!Result.Ran) {
        WriteText(ACommandLine.ReportCopy, Result.Error);
        return ExitSomethingLeft;
    }
    CopyReport(Result.Report, ACommandLine.ReportCopy);
    return Result.ExitCode;
}

TRestoreRun RunRestore(const TCommandLine& ACommandLine)
{
    TRestoreRun Run;
    std::wstring Folder = ACommandLine.RestoreFolder;
    while (Folder.size() > 3 && (Folder.back() == L'\\' || Folder.back() == L'/'))
        Folder.pop_back();
    if (!IsRemovalFolder(Folder)) {
        Run.Message = TranslatedText(texts::NotARemovalFolder, {WideToUtf8(Folder)});
        WriteText(ACommandLine.ReportCopy, Run.Message);
        return Run;
    }
    const std::wstring Report = Folder + L"\\" + std::wstring(TRestoreReport::FileName);
    try {
        TRestoreReport Restore{std::filesystem::path(Report)};
        RestoreRemoval(Folder, Restore);
        Restore.Close();
        Run.ExitCode = Restore.ExitCode();
        Run.Message = Restore.Message(Folder);
    } catch (const std::exception& E) {
        Run.Message = Report + L": " + Utf8ToWide(E.what());
        WriteText(ACommandLine.ReportCopy, Run.Message);
        return Run;
    }
    CopyReport(Report, ACommandLine.ReportCopy);
    return Run;
}

} // namespace kc::cleaner
