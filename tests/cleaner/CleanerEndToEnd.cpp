// End-to-end cleaning on a Wine prefix: for each way of searching, lays a fresh set of
// Kelto left-overs, drives KeltoCleaner.exe through its real windows to the results page,
// checks what the results list shows, answers Finish and checks what is gone and what
// survived (files, registry keys, unregistrations, uninstaller starts). The set holds
// files planted where everyone may write, which must be deleted but never executed, and
// controls that crash or hang in their unregistration, which must not stop the removal;
// the removal's log must name each of them.
// Every removal leaves a folder with its backup and report: the report must name each
// refused, crashed and hung file, and a removal in which such files were met ends with one
// message. The unattended runs (/S) are checked against the same set: the end state of the
// wizard's runs, the undo (/RESTORE) putting back every file and key byte for byte, a file
// another process holds open (backed up, deleted at the next restart, exit code 3010), a
// bad command line (an unknown switch, a /FOLDER that is no folder, a
// relative /REPORT, a /REPORT through a link). /DETECT is checked to change nothing and
// to say what is left on its standard output; report.json is read back as JSON; while
// the machine's run lock is held, /S and the wizard do nothing and end with 1618.
//   kc_cleaner_e2e PROGRAM.exe FIXTURES_DIR ARTIFACTS_DIR TAG [RUN...]
// RUN names the runs to do (all when none is named): fast-no, fast-yes, component-yes,
// folder-yes, fast-restarted, fast-cancelled, fast-again, fast-replaced, silent,
// wizard-held, silent-held, silent-bad, silent-component, silent-folder, silent-locked.
// KC_LINK_FIXTURE names the folder tests/cleaner/link-fixture.sh laid out, for the
// /REPORT links of silent-bad (skipped, and said so, when it is not set).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cleaner/FileBackup.h"
#include "cleaner/Unattended.h"
#include "tests/fixtures/FixtureLog.h"
#include "cleaner/VersionInfo.h"
#include "tests/fixtures/Leftovers.h"
#include "cleaner/RegFile.h"
#include "cleaner/RegistryBackup.h"
#include "cleaner/RemovalFolder.h"
#include "cleaner/RemovalManifest.h"
#include "cleaner/Sha256.h"
#include "cleaner/UserClassHives.h"
#include "platform/win32/Handles.h"
#include "tests/app/DriverCore.h"
#include "tests/app/WizardSession.h"

using namespace kc::driver;
using namespace kc::fixture;
using namespace kclog::win32;

namespace {

// How often an undisturbed fast search lists each file, to compare an interrupted one with.
std::map<std::wstring, int> UndisturbedFastSearch;

// What the user does while the search runs.
enum class TInterruption {
    None,
    BackAndNext, // Back, then Next at once: a new search starts while the first unwinds
    Cancel,      // Cancel, answered Yes: the program ends once the search has unwound
};

struct TRun {
    const char* Name;
    TScenario Scenario;
    bool AnswerYes;
    bool WebComponentsChecked;
    TInterruption Interruption = TInterruption::None;
    bool SearchAgain = false;  // once the search has ended: Back, a new file, Next again
    bool ReplaceFound = false; // once the search has ended: a found control is replaced
};

int Count(const std::wstring& AText, const std::wstring& APart)
{
    int N = 0;
    for (std::size_t Pos = AText.find(APart); Pos != std::wstring::npos; Pos = AText.find(APart, Pos + 1))
        ++N;
    return N;
}

// The line the results list puts below a control or uninstaller that Finish will not
// execute, before the short reason.
const std::wstring NotExecutedMark = L"        Non verr\u00e0 eseguito: ";

// The results list: every line of the memo that names a file, the path and the short reason
// of the line below it (empty when there is none).
std::vector<std::pair<std::wstring, std::wstring>> ListedLines(const std::wstring& AMemo)
{
    std::vector<std::pair<std::wstring, std::wstring>> Files;
    std::size_t Start = 0;
    while (Start <= AMemo.size()) {
        std::size_t End = AMemo.find(L"\r\n", Start);
        if (End == std::wstring::npos)
            End = AMemo.size();
        const std::wstring Line = AMemo.substr(Start, End - Start);
        if (Line.starts_with(NotExecutedMark) && !Files.empty() && Files.back().second.empty())
            Files.back().second = Line.substr(NotExecutedMark.size());
        else if (Line.starts_with(L"    "))
            Files.emplace_back(Line.substr(4), std::wstring());
        Start = End + 2;
    }
    return Files;
}

// The paths of the results list.
std::vector<std::wstring> ListedFiles(const std::wstring& AMemo)
{
    std::vector<std::wstring> Files;
    for (const auto& [Path, Reason] : ListedLines(AMemo))
        Files.push_back(Path);
    return Files;
}

// The short reasons the removal gives for refusing to execute a seeded file: planted where
// everyone may write, or replaced after the search.
const std::wstring OthersMayChange = L"modificabile da altri utenti";
const std::wstring ChangedSinceSearch = L"cambiato dopo la ricerca";

// The removal's log: the program is run from a copy in the fixture log folder, beside a
// logging configuration that writes the log there.
constexpr const wchar_t* RemovalLogName = L"removal.log";

std::wstring InstallProgram(const std::wstring& AProgram)
{
    CreateDirectoryW(LogFolder, nullptr);
    const std::wstring Copy = LogPath(L"KeltoCleaner.exe");
    if (!CopyFileW(AProgram.c_str(), Copy.c_str(), FALSE))
        return {};
    const char* Configuration = "LogLibrary.defaultLogger=INFO, REMOVAL\r\n"
                                "LogLibrary.appender.REMOVAL=TFileAppender\r\n"
                                "LogLibrary.appender.REMOVAL.File=removal.log\r\n"
                                "LogLibrary.appender.REMOVAL.AppDir=true\r\n"
                                "LogLibrary.appender.REMOVAL.Append=true\r\n";
    UniqueFileHandle File(CreateFileW(LogPath(L"KeltoCleaner.properties").c_str(), GENERIC_WRITE, 0, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!File)
        return {};
    DWORD Written = 0;
    const bool Ok = WriteFile(File.get(), Configuration, static_cast<DWORD>(strlen(Configuration)), &Written, nullptr);
    File.reset();
    return Ok ? Copy : std::wstring();
}

std::wstring LowerText(std::wstring AText)
{
    for (wchar_t& C : AText)
        C = static_cast<wchar_t>(towlower(C));
    return AText;
}

// Every file the removal must not have executed, or whose unregistration crashed or hung,
// is named in the removal's log with what happened; no other file is refused.
std::vector<std::wstring> CheckRemovalLog(const TFolders& AFolders, const TExpectation& AExpect)
{
    const unsigned AScenario = AExpect.Scenario;
    std::vector<std::wstring> Problems;
    std::vector<std::wstring> Lines;
    for (const std::wstring& Line : ReadLog(RemovalLogName))
        Lines.push_back(LowerText(Line));
    for (const TSeededFile& File : ExpectedFiles(AFolders, AExpect)) {
        if (!(File.FoundBy & AScenario))
            continue;
        // The search may have listed it under the system folder's other name.
        std::vector<std::wstring> Names = {LowerText(File.Path)};
        const std::wstring System = LowerText(AFolders.S);
        if (AFolders.Is64 && Names[0].starts_with(System))
            Names.push_back(LowerText(AFolders.S86) + Names[0].substr(System.size()));
        std::wstring Expected;
        switch (File.Execution) {
        case TExecution::Runs: Expected = L""; break;
        case TExecution::Refused:
            Expected = File.Kind == TFileKind::Uninstaller ? L"refused to start the uninstaller "
                : File.Kind == TFileKind::Plain            ? L"refused to delete "
                                                           : L"refused to load ";
            break;
        case TExecution::Crashes: Expected = L"crashed with exception"; break;
        case TExecution::Hangs: Expected = L"did not finish within"; break;
        }
        bool Named = false, Refused = false;
        for (const std::wstring& Line : Lines)
            for (const std::wstring& Name : Names)
                if (Line.find(Name) != std::wstring::npos) {
                    Named = Named || (!Expected.empty() && Line.find(Expected) != std::wstring::npos);
                    Refused = Refused || Line.find(L"refused") != std::wstring::npos;
                }
        if (!Expected.empty() && !Named)
            Problems.push_back(L"the removal's log does not say \"" + Expected + L"\" for " + File.Path);
        if (File.Execution == TExecution::Runs && Refused)
            Problems.push_back(L"the removal's log refuses a legitimate file: " + File.Path);
    }
    return Problems;
}

// --- The removal's folder and report --------------------------------------------------------

std::set<std::wstring> RemovalFolders()
{
    std::set<std::wstring> Folders;
    const std::wstring Root = kc::cleaner::RemovalsRoot();
    WIN32_FIND_DATAW Data;
    const UniqueFindHandle Find(FindFirstFileW((Root + L"\\*").c_str(), &Data));
    if (!Find)
        return Folders;
    do {
        const std::wstring Name = Data.cFileName;
        if (Name != L"." && Name != L".." && (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Folders.insert(Root + L"\\" + Name);
    } while (FindNextFileW(Find.get(), &Data));
    return Folders;
}

// The one folder made since ABefore was listed; empty (and a failed check) otherwise.
std::wstring NewRemovalFolder(const std::set<std::wstring>& ABefore, const std::string& AName)
{
    std::vector<std::wstring> New;
    for (const std::wstring& Folder : RemovalFolders())
        if (!ABefore.count(Folder))
            New.push_back(Folder);
    Check(New.size() == 1, AName + ": the removal made one folder of its own (" + std::to_string(New.size()) + ")");
    return New.size() == 1 ? New[0] : std::wstring();
}

std::string ReadBytes(const std::wstring& AFile)
{
    std::ifstream In(AFile.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// A report as text, lower-cased (UTF-8 with a byte-order mark on disk).
std::wstring ReadReport(const std::wstring& AFile)
{
    std::string Bytes = ReadBytes(AFile);
    if (Bytes.starts_with("\xEF\xBB\xBF"))
        Bytes.erase(0, 3);
    std::wstring Text(Bytes.size(), L'\0');
    Text.resize(MultiByteToWideChar(
        CP_UTF8, 0, Bytes.data(), static_cast<int>(Bytes.size()), Text.data(), static_cast<int>(Text.size())));
    return LowerText(Text);
}

bool IsFile(const std::wstring& APath)
{
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& APath)
{
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Utf8ToWide(const std::string& AText)
{
    std::wstring Text(AText.size(), L'\0');
    Text.resize(MultiByteToWideChar(
        CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), Text.data(), static_cast<int>(Text.size())));
    return Text;
}

// A JSON report read back; null (and a failed check) when it is no JSON.
nlohmann::json ReadJson(const std::wstring& AFile, const std::string& AWhat)
{
    try {
        return nlohmann::json::parse(ReadBytes(AFile));
    } catch (const std::exception& E) {
        Check(false, AWhat + ": " + Narrow(AFile) + " is JSON (" + E.what() + ")");
        return nullptr;
    }
}

// Whether a report line of the kind APrefix (lower case) names the file, by either name of
// the system folder.
bool ReportNames(
    const std::wstring& AReport, const TFolders& AFolders, const std::wstring& APrefix, const std::wstring& AFile)
{
    std::vector<std::wstring> Names = {LowerText(AFile)};
    const std::wstring System = LowerText(AFolders.S);
    if (AFolders.Is64 && Names[0].starts_with(System))
        Names.push_back(LowerText(AFolders.S86) + Names[0].substr(System.size()));
    for (const std::wstring& Name : Names)
        if (AReport.find(APrefix + Name) != std::wstring::npos)
            return true;
    return false;
}

// The files the removal of AExpect meets that it must not run, or whose run fails: these
// make the removal incomplete.
std::vector<TSeededFile> TroubleFiles(const TExpectation& AExpect)
{
    std::vector<TSeededFile> Files;
    for (const TSeededFile& File : ExpectedFiles(QueryFolders(), AExpect))
        if ((File.FoundBy & AExpect.Scenario) && File.Execution != TExecution::Runs)
            Files.push_back(File);
    return Files;
}

// The short reason the removal gives for a refused file of AExpect.
std::wstring RefusalReasonOf(const TExpectation& AExpect, const TSeededFile& AFile)
{
    for (const std::wstring& Replaced : AExpect.Replaced)
        if (LowerText(Replaced) == LowerText(AFile.Path))
            return ChangedSinceSearch;
    return OthersMayChange;
}

// The removal's folder holds its backup and a report that names every trouble file with
// what became of it and ends with the summary.
void CheckRemovalFolder(const std::wstring& AFolder, const TExpectation& AExpect, const std::string& AName)
{
    if (AFolder.empty())
        return;
    Check(GetFileAttributesW((AFolder + L"\\keys.reg").c_str()) != INVALID_FILE_ATTRIBUTES &&
            IsFolder(AFolder + L"\\files"),
        AName + ": the removal's folder holds keys.reg and files\\");
    const std::wstring Report = ReadReport(AFolder + L"\\report.txt");
    const TFolders Folders = QueryFolders();
    bool Named = true, Reasons = true;
    for (const TSeededFile& File : TroubleFiles(AExpect)) {
        const std::wstring Prefix = File.Execution == TExecution::Refused ? L"non eseguito perch\u00e9 non sicuro: "
                                                                          : L"deregistrazione non riuscita: ";
        if (!ReportNames(Report, Folders, Prefix, File.Path)) {
            std::printf("  the report does not name %s\n", Narrow(File.Path).c_str());
            Named = false;
        }
        // A refused file's line gives the short reason the results page showed, then what
        // was found: "... <file> (modificabile da altri utenti: everyone ... may write ...)".
        if (File.Execution == TExecution::Refused) {
            const std::wstring Reason = RefusalReasonOf(AExpect, File);
            if (!ReportNames(Report, Folders, Prefix, File.Path + L" (" + Reason + L": ")) {
                std::printf("  the report's line of %s does not give the reason \"%s\"\n", Narrow(File.Path).c_str(),
                    Narrow(Reason).c_str());
                Reasons = false;
            }
        }
    }
    Check(Named, AName + ": the report names every refused, crashed and hung file");
    Check(Reasons, AName + ": the report gives each refused file's short reason before its detail");
    // The summary, then what the search after the removal found (the planted uninstallers
    // that were not run are still there), with their count as the last line.
    const std::size_t Left = Report.rfind(L"\r\nrimasti dopo la rimozione: ");
    Check(Report.find(L"\r\nriepilogo: deregistrati ") < Left && Left != std::wstring::npos &&
            Report.ends_with(L"\r\n") && Report.find(L"\r\n", Left + 2) + 2 == Report.size(),
        AName + ": the report ends with its summary and what is left after the removal");

    // report.json beside it: the run's mode, and each trouble file as refused or failed.
    nlohmann::json Record = ReadJson(AFolder + L"\\report.json", AName);
    if (Record.is_null())
        return;
    const bool Silent = AName.starts_with("silent");
    bool Listed = true, Detailed = true;
    for (const TSeededFile& File : TroubleFiles(AExpect)) {
        bool Found = false, Reason = false;
        for (const auto& Action : Record["actions"]) {
            const bool Names = ((Action["kind"] == "unregister" || Action["kind"] == "uninstaller" ||
                                    (Action["kind"] == "file" && File.Kind == TFileKind::Plain)) &&
                (Action["outcome"] == "refused" || Action["outcome"] == "failed") &&
                ReportNames(LowerText(Utf8ToWide(Action["target"].get<std::string>())), Folders, L"", File.Path));
            Found = Found || Names;
            Reason = Reason ||
                (Names && Action["outcome"] == "refused" &&
                    Utf8ToWide(Action["detail"].get<std::string>())
                        .starts_with(RefusalReasonOf(AExpect, File) + L": "));
        }
        Listed = Listed && Found;
        if (File.Execution == TExecution::Refused && !Reason) {
            std::printf("  report.json's detail for %s does not start with its reason\n", Narrow(File.Path).c_str());
            Detailed = false;
        }
    }
    Check(Detailed, AName + ": report.json's detail of each refused file starts with its short reason");
    Check(Record["mode"] == (Silent ? "silent" : "wizard") && Listed,
        AName + ": report.json has the run's mode and names every refused, crashed and hung file");
}

// --- Other profiles of the machine -----------------------------------------------------------

// Two more profiles whose classes hives hold a suite key (".kelto") beside another
// program's: one the test loads under HKEY_USERS as Windows does for a logged-on user, one
// nobody is logged on to, which the program itself loads from its UsrClass.dat. The hive
// files are made here (a key of the test's own, saved); everything goes at the end.
class TOtherProfiles {
public:
    static constexpr const wchar_t* LoggedOn = L"S-1-5-21-7-7-7-1003";
    static constexpr const wchar_t* LoggedOff = L"S-1-5-21-7-7-7-1002";

    TOtherProfiles()
    {
        for (const wchar_t* Privilege : {L"SeBackupPrivilege", L"SeRestorePrivilege"}) {
            HANDLE Token = nullptr;
            TOKEN_PRIVILEGES Wanted{};
            Wanted.PrivilegeCount = 1;
            Wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            FOk = FOk && OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &Token) &&
                LookupPrivilegeValueW(nullptr, Privilege, &Wanted.Privileges[0].Luid) &&
                AdjustTokenPrivileges(Token, FALSE, &Wanted, 0, nullptr, nullptr);
            const UniqueKernelHandle Owner(Token);
        }
        for (const wchar_t* Sid : {LoggedOn, LoggedOff})
            FOk = FOk && Seed(Sid);
        FOk =
            FOk && RegLoadKeyW(HKEY_USERS, ClassesHive(LoggedOn).c_str(), HiveFile(LoggedOn).c_str()) == ERROR_SUCCESS;
    }
    ~TOtherProfiles()
    {
        RegUnLoadKeyW(HKEY_USERS, ClassesHive(LoggedOn).c_str());
        for (const wchar_t* Sid : {LoggedOn, LoggedOff}) {
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileListKey) + Sid).c_str(), KEY_WOW64_64KEY, 0);
            std::error_code Ignored;
            std::filesystem::remove_all(std::filesystem::path(Folder(Sid)), Ignored);
        }
    }
    bool Ok() const { return FOk; }

    static std::wstring ClassesHive(const std::wstring& ASid) { return ASid + L"_Classes"; }
    static bool HasKey(const std::wstring& AKey)
    {
        UniqueRegKey Key;
        return RegOpenKeyExW(HKEY_USERS, AKey.c_str(), 0, KEY_READ, Key.put()) == ERROR_SUCCESS;
    }
    static bool LoggedOnHas(const wchar_t* AName) { return HasKey(ClassesHive(LoggedOn) + L"\\" + AName); }

private:
    static constexpr const wchar_t* ProfileListKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

    static std::wstring Folder(const std::wstring& ASid) { return L"C:\\users\\kc" + ASid.substr(ASid.size() - 4); }
    static std::wstring HiveFile(const std::wstring& ASid)
    {
        return Folder(ASid) + L"\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
    }

    static bool Seed(const std::wstring& ASid)
    {
        const std::wstring File = HiveFile(ASid);
        std::filesystem::create_directories(std::filesystem::path(File).parent_path());
        DeleteFileW(File.c_str());
        const std::wstring Source = L"Software\\KcProfileSeed";
        RegDeleteTreeW(HKEY_CURRENT_USER, Source.c_str());
        bool Ok = true;
        for (const wchar_t* Name : {L"\\.kelto", L"\\OtherVendor.Viewer"}) {
            UniqueRegKey Key;
            const wchar_t Value[] = L"kelto";
            Ok = Ok &&
                RegCreateKeyExW(HKEY_CURRENT_USER, (Source + Name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    Key.put(), nullptr) == ERROR_SUCCESS &&
                RegSetValueExW(Key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value), sizeof Value) ==
                    ERROR_SUCCESS;
        }
        {
            UniqueRegKey Key;
            Ok = Ok && RegOpenKeyExW(HKEY_CURRENT_USER, Source.c_str(), 0, KEY_READ, Key.put()) == ERROR_SUCCESS &&
                RegSaveKeyW(Key.get(), File.c_str(), nullptr) == ERROR_SUCCESS;
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, Source.c_str());
        UniqueRegKey Entry;
        const std::wstring Path = Folder(ASid);
        return Ok &&
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileListKey) + ASid).c_str(), 0, nullptr, 0,
                KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, Entry.put(), nullptr) == ERROR_SUCCESS &&
            RegSetValueExW(Entry.get(), L"ProfileImagePath", 0, REG_EXPAND_SZ,
                reinterpret_cast<const BYTE*>(Path.c_str()),
                static_cast<DWORD>((Path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    bool FOk = true;
};

// After the removal: the suite's key is gone from the logged-on profile's hive and another
// program's stays; the other profile's hive was loaded, its key backed up and deleted under
// the profile's own name (keys.reg, report.json), and unloaded again.
void CheckOtherProfilesRemoved(const std::wstring& AFolder, const std::string& AName)
{
    using P = TOtherProfiles;
    Check(!P::LoggedOnHas(L".kelto") && P::LoggedOnHas(L"OtherVendor.Viewer"),
        AName + ": the suite's key is gone from a logged-on profile's classes hive, another program's stays");
    std::set<std::wstring> Saved;
    try {
        for (const kc::cleaner::TRegKey& Key : kc::cleaner::ParseRegFile(ReadBytes(AFolder + L"\\keys.reg")))
            Saved.insert(Key.Path);
    } catch (...) {
    }
    bool Deleted = false;
    nlohmann::json Record = ReadJson(AFolder + L"\\report.json", AName);
    const std::string Target = "HKEY_USERS\\" + Narrow(P::ClassesHive(P::LoggedOff)) + "\\.kelto (";
    if (!Record.is_null())
        for (const auto& Action : Record["actions"])
            Deleted = Deleted ||
                (Action["kind"] == "key" && Action["outcome"] == "done" &&
                    Action["target"].get<std::string>().starts_with(Target));
    Check(Saved.count(L"HKEY_USERS\\" + P::ClassesHive(P::LoggedOn) + L"\\.kelto") &&
            Saved.count(L"HKEY_USERS\\" + P::ClassesHive(P::LoggedOff) + L"\\.kelto") && Deleted,
        AName +
            ": both profiles' keys are in keys.reg under HKEY_USERS\\<SID>_Classes, and the other profile's "
            "deletion is in report.json");
    Check(!P::HasKey(kc::cleaner::MountedHiveName(P::LoggedOff)),
        AName + ": the hive the removal loaded is unloaded again");
}

// /DETECT loads no hive: it finds the suite's key in the logged-on profile's classes hive,
// and counts nothing of the profile nobody is logged on to.
void CheckOtherProfilesDetected(const std::string& AName)
{
    using P = TOtherProfiles;
    nlohmann::json Record = ReadJson(LogPath(L"detect.json"), AName);
    bool LoggedOn = false, LoggedOff = false;
    if (!Record.is_null())
        for (const auto& Item : Record["found"]) {
            const std::string Target = Item["target"].get<std::string>();
            LoggedOn =
                LoggedOn || Target.starts_with("HKEY_USERS\\" + Narrow(P::ClassesHive(P::LoggedOn)) + "\\.kelto (");
            LoggedOff = LoggedOff || Target.find(Narrow(std::wstring(P::LoggedOff))) != std::string::npos;
        }
    Check(LoggedOn && !LoggedOff && !P::HasKey(kc::cleaner::MountedHiveName(P::LoggedOff)),
        AName + ": /DETECT finds the logged-on profile's key and loads no other profile's hive");
}

// After /RESTORE: the logged-on profile's key is back in its hive (it was deleted again
// before the undo, so this undo put it there), the other profile's hive was loaded again
// for its key, which restore.txt names as put back, and unloaded.
void CheckOtherProfilesRestored(const std::wstring& AFolder, const std::string& AName)
{
    using P = TOtherProfiles;
    const std::wstring Report = ReadReport(AFolder + L"\\restore.txt");
    Check(P::LoggedOnHas(L".kelto") &&
            Report.find(L"chiave ripristinata: hkey_users\\" + LowerText(P::ClassesHive(P::LoggedOff)) + L"\\.kelto") !=
                std::wstring::npos &&
            !P::HasKey(kc::cleaner::MountedHiveName(P::LoggedOff)),
        AName + ": /RESTORE writes both profiles' keys back into their classes hives");
}

// --- The program without its wizard -----------------------------------------------------------

// Runs the program with AArguments, in ACurrentFolder (the test's own when empty), and
// waits for it; the exit code, or -1. AStandardOutput, when given, becomes its standard
// output (inherited).
long RunProgram(const std::wstring& AProgram, const std::wstring& AArguments, DWORD ATimeoutMs = 240000,
    const std::wstring& ACurrentFolder = std::wstring(), HANDLE AStandardOutput = nullptr)
{
    std::wstring CommandLine = L"\"" + AProgram + L"\" " + AArguments;
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    if (AStandardOutput) {
        Startup.dwFlags = STARTF_USESTDHANDLES;
        Startup.hStdOutput = AStandardOutput;
    }
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(AProgram.c_str(), CommandLine.data(), nullptr, nullptr, AStandardOutput != nullptr, 0, nullptr,
            ACurrentFolder.empty() ? nullptr : ACurrentFolder.c_str(), &Startup, &Process))
        return -1;
    const UniqueKernelHandle ProcessHandle(Process.hProcess);
    UniqueKernelHandle ThreadHandle(Process.hThread);
    ThreadHandle.reset(); // only the process is waited for
    DWORD ExitCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(Process.hProcess, ATimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(Process.hProcess, &ExitCode);
    else
        TerminateProcess(Process.hProcess, 99);
    return static_cast<long>(ExitCode);
}

// What the seeded set looks like: every file's bytes (absent ones empty, marked) and every
// key's export with all its values and sub-keys.
struct TSnapshot {
    std::map<std::wstring, std::string> Files;
    std::map<std::wstring, std::vector<kc::cleaner::TRegKey>> Keys;
};

TSnapshot TakeSnapshot(const std::wstring& AProgram)
{
    TSnapshot Snapshot;
    for (const TSeededFile& File : SeededFiles(QueryFolders()))
        Snapshot.Files[File.Path] = kc::fixture::FileExists(File.Path) ? "+" + ReadBytes(File.Path) : "-";
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    kc::cleaner::GetFileBuildInfo(AProgram, Major, Minor, Release, Build);
    for (const TSeededKey& Key : SeededKeys(Major, Minor, Release)) {
        const auto Export = kc::cleaner::ExportRegistryKey(Key.Path, Key.Root, Key.View);
        Snapshot
            .Keys[std::to_wstring(static_cast<int>(Key.Root)) + L"|" + std::to_wstring(Key.View) + L"|" + Key.Path] =
            Export.Keys;
    }
    return Snapshot;
}

void CheckSameSnapshot(const TSnapshot& ABefore, const TSnapshot& AAfter, const std::string& AWhat)
{
    bool Same = true;
    for (const auto& [Path, Bytes] : ABefore.Files)
        if (AAfter.Files.at(Path) != Bytes) {
            std::printf("  file differs: %s\n", Narrow(Path).c_str());
            Same = false;
        }
    for (const auto& [Key, Keys] : ABefore.Keys)
        if (AAfter.Keys.at(Key) != Keys) {
            std::printf("  key differs: %s\n", Narrow(Key).c_str());
            Same = false;
        }
    Check(Same, AWhat);
}

// Runs the program with its standard output going to a file; the exit code and what it
// wrote there.
long RunCapturing(const std::wstring& AProgram, const std::wstring& AArguments, std::string& AOutput)
{
    const std::wstring File = LogPath(L"stdout.txt");
    SECURITY_ATTRIBUTES Inherited{sizeof(Inherited), nullptr, TRUE};
    UniqueFileHandle Output(CreateFileW(
        File.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!Output)
        return -1;
    const long Exit = RunProgram(AProgram, AArguments, 240000, std::wstring(), Output.get());
    Output.reset();
    AOutput = ReadBytes(File);
    DeleteFileW(File.c_str());
    return Exit;
}

// /DETECT: one line on standard output, exit 1 while something is left (with the JSON
// record's list of it) and 0 when nothing is; nothing on the machine changes, no removal
// folder is made.
void CheckDetect(
    const std::wstring& AProgram, const std::wstring& AArguments, bool ASomethingLeft, const std::string& AName)
{
    const TSnapshot Before = TakeSnapshot(AProgram);
    const std::set<std::wstring> Folders = RemovalFolders();
    const std::wstring Json = LogPath(L"detect.json");
    DeleteFileW(Json.c_str());
    std::string Output;
    const long Exit = RunCapturing(AProgram, L"/DETECT " + AArguments + L" /REPORT=\"" + Json + L"\"", Output);
    Check(Exit == (ASomethingLeft ? 1 : 0),
        AName + ": /DETECT ends with " + std::to_string(ASomethingLeft ? 1 : 0) + " (" + std::to_string(Exit) + ")");
    const std::string Expected = ASomethingLeft ? "Resta qualcosa della suite: file " : "Non resta nulla della suite.";
    const std::size_t End = Output.find("\r\n");
    Check(Output.starts_with(Expected) && End + 2 == Output.size() && Output.size() <= 2050,
        AName + ": /DETECT writes one line on standard output: " + Output);
    CheckSameSnapshot(Before, TakeSnapshot(AProgram), AName + ": /DETECT changes no seeded file or key");
    Check(RemovalFolders() == Folders, AName + ": /DETECT makes no removal folder");
    nlohmann::json Record = ReadJson(Json, AName);
    if (Record.is_null())
        return;
    bool FoundFile = false, FoundKey = false;
    for (const auto& Item : Record["found"]) {
        FoundFile = FoundFile || Item["kind"] == "file";
        FoundKey = FoundKey || Item["kind"] == "key";
    }
    Check(Record["mode"] == "detect" && Record["exitCode"] == Exit && Record["actions"].empty() &&
            (ASomethingLeft ? FoundFile && FoundKey : Record["found"].empty()),
        AName + ": /DETECT's JSON record lists what is left");
}

// report.json in the removal's folder: the run's exit code and an outcome for every
// action, among them files deleted.
void CheckJsonReport(const std::wstring& AFolder, long AExit, const std::string& AName)
{
    nlohmann::json Record = ReadJson(AFolder + L"\\report.json", AName);
    if (Record.is_null())
        return;
    static const std::set<std::string> Outcomes = {"done", "failed", "refused", "scheduled", "absent"};
    bool Known = true, FileDone = false;
    for (const auto& Action : Record["actions"]) {
        Known = Known && Outcomes.count(Action["outcome"].get<std::string>()) && Action["target"].is_string() &&
            Action["detail"].is_string();
        FileDone = FileDone || (Action["kind"] == "file" && Action["outcome"] == "done");
    }
    Check(Record["mode"] == "silent" && Record["exitCode"] == AExit && Record["started"].is_string() &&
            Record["finished"].is_string() && Record["machine"].is_string() && Known && FileDone,
        AName + ": report.json gives the exit code and each action's outcome");
}

enum class TSilentRun {
    Fast,
    Held,
    Bad,
    Components,
    Folder,
    Locked,
};

struct TSilent {
    const char* Name;
    TSilentRun Run;
};

// While another run holds the machine's run lock (here the test itself), /S and the wizard
// do nothing and end with 1618, /S saying why in its report; /DETECT, which changes
// nothing, still runs.
void RunLocked(const std::wstring& AProgram, const std::set<std::wstring>& ABefore, const std::string& AName)
{
    const TSnapshot Seeded = TakeSnapshot(AProgram);
    UniqueKernelHandle Lock(CreateMutexW(nullptr, TRUE, std::wstring(kc::cleaner::RunLockName).c_str()));
    Check(Lock && GetLastError() != ERROR_ALREADY_EXISTS, AName + ": the test holds the run lock");
    const std::wstring Text = LogPath(L"locked.txt"), Json = LogPath(L"locked.json");
    DeleteFileW(Text.c_str());
    DeleteFileW(Json.c_str());
    const long Exit = RunProgram(AProgram, L"/S /REPORT=\"" + Text + L"\"");
    Check(Exit == 1618, AName + ": /S ends with 1618 (" + std::to_string(Exit) + ")");
    Check(ReadReport(Text).starts_with(L"un'altra esecuzione di keltocleaner \u00e8 in corso"),
        AName + ": the report says another run is in progress");
    const long JsonExit = RunProgram(AProgram, L"/S /REPORT=\"" + Json + L"\"");
    nlohmann::json Record = ReadJson(Json, AName);
    Check(JsonExit == 1618 && !Record.is_null() && Record["exitCode"] == 1618 && Record["actions"].empty() &&
            Record["error"].is_string(),
        AName + ": the JSON record says so too");

    // The undo of an earlier removal (when an earlier run of this prefix left one) waits
    // its turn too: its restore.txt stays as it was.
    if (!ABefore.empty()) {
        const std::wstring Earlier = *ABefore.begin();
        const std::string Restored = ReadBytes(Earlier + L"\\restore.txt");
        const long RestoreExit = RunProgram(AProgram, L"/RESTORE=\"" + Earlier + L"\" /S");
        Check(RestoreExit == 1618 && ReadBytes(Earlier + L"\\restore.txt") == Restored,
            AName + ": /RESTORE ends with 1618 and restores nothing (" + std::to_string(RestoreExit) + ")");
    }

    kc::driver::Process Wizard;
    Check(kc::driver::Start(L"\"" + AProgram + L"\"", Wizard), AName + ": the wizard starts");
    const HWND Box = kc::driver::WaitForMessageBox(Wizard.id, 30000);
    const std::wstring Message = Box ? kc::driver::MessageBoxText(Box) : std::wstring();
    Check(Message ==
            L"Un'altra esecuzione di KeltoCleaner \u00e8 in corso su questo computer: non \u00e8 stato "
            L"fatto nulla.",
        AName + ": the wizard says another run is in progress");
    if (Box)
        kc::driver::AnswerMessageBox(Box, IDOK);
    DWORD WizardExit = 0;
    const bool WizardEnded = kc::driver::WaitForExit(Wizard, 30000, &WizardExit);
    Check(
        WizardEnded && WizardExit == 1618, AName + ": the wizard ends with 1618 (" + std::to_string(WizardExit) + ")");
    if (Wizard.handle && WaitForSingleObject(Wizard.handle.get(), 0) != WAIT_OBJECT_0)
        TerminateProcess(Wizard.handle.get(), 99);

    CheckDetect(AProgram, L"", true, AName + " (/DETECT takes no lock)");
    ReleaseMutex(Lock.get());
    Lock.reset();
    CheckSameSnapshot(Seeded, TakeSnapshot(AProgram), AName + ": every seeded file and key is as seeded");
    Check(RemovalFolders() == ABefore, AName + ": no removal folder is made");
}

// The machine's list of what goes at its next restart (PendingFileRenameOperations), as
// stored: nothing when there is no such value.
constexpr const wchar_t* SessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* PendingValue = L"PendingFileRenameOperations";

std::optional<std::wstring> PendingRenames()
{
    const auto Opened = OpenKeyItself(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_QUERY_VALUE);
    if (!Opened.Key)
        return std::nullopt;
    DWORD Size = 0, Type = 0;
    if (RegQueryValueExW(Opened.Key.get(), PendingValue, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring Value(Size / sizeof(wchar_t), L'\0');
    if (RegQueryValueExW(Opened.Key.get(), PendingValue, nullptr, &Type, reinterpret_cast<BYTE*>(Value.data()),
            &Size) != ERROR_SUCCESS)
        return std::nullopt;
    Value.resize(Size / sizeof(wchar_t));
    return Value;
}

// Puts the list back as it was before the run, so that no later start of the prefix
// deletes a file of the set.
void RestorePendingRenames(const std::optional<std::wstring>& AValue)
{
    const auto Opened = OpenKeyItself(HKEY_LOCAL_MACHINE, SessionManagerKey, KEY_SET_VALUE);
    if (!Opened.Key)
        return;
    if (!AValue)
        RegDeleteValueW(Opened.Key.get(), PendingValue);
    else
        RegSetValueExW(Opened.Key.get(), PendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(AValue->data()),
            static_cast<DWORD>(AValue->size() * sizeof(wchar_t)));
}

// Another process (the fixture KcFileHolder.exe) that holds a file open for reading with
// read sharing only, as a program with one of the suite's files open does, until Release.
class THolder {
public:
    THolder(const std::wstring& AFixtures, const std::wstring& AFile)
        : FReady(CreateEventW(nullptr, TRUE, FALSE, L"KcFileHolder.Ready"))
    {
        std::wstring Line = L"\"" + AFixtures + L"\\KcFileHolder.exe\" \"" + AFile + L"\" KcFileHolder.Ready";
        STARTUPINFOW Startup{};
        Startup.cb = sizeof Startup;
        PROCESS_INFORMATION Process{};
        if (!FReady ||
            !CreateProcessW(nullptr, Line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
            return;
        FProcess.reset(Process.hProcess);
        UniqueKernelHandle Thread(Process.hThread);
        FHolding = WaitForSingleObject(FReady.get(), 30000) == WAIT_OBJECT_0;
    }
    ~THolder() { Release(); }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    // The file is open (the holder said so).
    bool Holding() const { return FHolding; }
    // The holder is still running, so the file is still open.
    bool StillHolding() const { return FHolding && WaitForSingleObject(FProcess.get(), 0) == WAIT_TIMEOUT; }
    void Release()
    {
        if (!FProcess)
            return;
        TerminateProcess(FProcess.get(), 0);
        WaitForSingleObject(FProcess.get(), 10000);
        FProcess.reset();
    }

private:
    UniqueKernelHandle FReady;
    UniqueKernelHandle FProcess;
    bool FHolding = false;
};

// A found file that another process holds open without delete sharing cannot go now: it is
// backed up, left to the next restart (PendingFileRenameOperations), named so in both
// reports, and the run ends with 3010 since nothing else is wrong: the search runs in the
// downloaded program files folder, where every file of the set may be run and deleted, and
// finds nothing else after the removal.
void RunHeld(const std::wstring& AProgram, const std::wstring& AFixtures, const std::set<std::wstring>& ABefore,
    const std::string& AName)
{
    const TFolders Folders = QueryFolders();
    const std::wstring HeldFile = Folders.D() + L"\\KeltoWebComponents.inf";
    const std::optional<std::wstring> PendingBefore = PendingRenames();
    THolder Holder(AFixtures, HeldFile);
    Check(Holder.Holding(), AName + ": another process holds a found file open: " + Narrow(HeldFile));

    const std::wstring Json = LogPath(L"held.json");
    DeleteFileW(Json.c_str());
    const long Exit = RunProgram(AProgram, L"/S /FOLDER=\"" + Folders.D() + L"\" /REPORT=\"" + Json + L"\"");
    const bool StillHeld = Holder.StillHolding();
    Holder.Release();
    Check(StillHeld, AName + ": the file was held through the whole run");
    Check(Exit == 3010, AName + ": exit code 3010, a restart completes the removal (" + std::to_string(Exit) + ")");
    Check(kc::fixture::FileExists(HeldFile), AName + ": the held file is still there until the restart");

    const std::optional<std::wstring> Pending = PendingRenames();
    Check(Pending && LowerText(*Pending).find(L"\\??\\" + LowerText(HeldFile) + L'\0') != std::wstring::npos,
        AName + ": the held file is in PendingFileRenameOperations");
    RestorePendingRenames(PendingBefore);

    const std::wstring Folder = NewRemovalFolder(ABefore, AName);
    if (Folder.empty())
        return;
    const std::wstring Report = ReadReport(Folder + L"\\report.txt");
    Check(ReportNames(Report, Folders, L"file in uso, sar\u00e0 eliminato al prossimo riavvio: ", HeldFile),
        AName + ": report.txt names the held file as deleted at the next restart");
    Check(Report.find(L"\r\nriepilogo: deregistrati ") != std::wstring::npos &&
            Report.ends_with(L".\r\nrimasti dopo la rimozione: 0\r\n"),
        AName + ": report.txt ends with the summary and nothing left after the removal");
    const nlohmann::json Record = ReadJson(Folder + L"\\report.json", AName);
    bool Scheduled = false;
    if (!Record.is_null())
        for (const auto& Action : Record["actions"])
            Scheduled = Scheduled ||
                (Action["kind"] == "file" && Action["outcome"] == "scheduled" &&
                    LowerText(Utf8ToWide(Action["target"].get<std::string>())) == LowerText(HeldFile));
    Check(!Record.is_null() && Record["exitCode"] == 3010 && Scheduled && Record["leftAfterRemoval"].is_array() &&
            Record["leftAfterRemoval"].empty(),
        AName + ": report.json has the held file as scheduled, exit code 3010 and nothing left after the removal");
    Check(ReadBytes(Json) == ReadBytes(Folder + L"\\report.json"), AName + ": /REPORT gets the JSON record");
    CheckJsonReport(Folder, Exit, AName);
    const std::wstring Copy = Folder + L"\\" + kc::cleaner::BackupRelativePath(HeldFile);
    Check(kc::fixture::FileExists(Copy) && ReadBytes(Copy) == ReadBytes(HeldFile),
        AName + ": the held file's backup copy is in the removal's folder");
}

void CheckTamperedRestore(const std::wstring& AProgram, const std::wstring& AFolder, const std::string& AName);

void RunSilent(const std::wstring& AProgram, const std::wstring& AFixtures, const TSilent& ARun)
{
    const std::string Name = ARun.Name;
    std::printf("--- %s\n", Name.c_str());
    DeleteFileW(LogPath(RemovalLogName).c_str());
    const auto SeedProblems = Seed(AFixtures, AProgram);
    for (const auto& P : SeedProblems)
        std::printf("seed: %s\n", Narrow(P).c_str());
    Check(SeedProblems.empty(), Name + ": the prefix is seeded");
    const TFolders Folders = QueryFolders();
    const std::set<std::wstring> Before = RemovalFolders();
    const std::wstring ReportCopy = LogPath(L"silent-report.txt");
    DeleteFileW(ReportCopy.c_str());

    if (ARun.Run == TSilentRun::Bad) {
        // An unknown switch: nothing is done and nothing is shown; the reason goes to /REPORT.
        const long Exit = RunProgram(AProgram, L"/S /REMOVE-ALL /REPORT=\"" + ReportCopy + L"\"");
        Check(Exit == 2, Name + ": a bad switch ends with exit code 2 (" + std::to_string(Exit) + ")");
        Check(ReadReport(ReportCopy).find(L"/remove-all") != std::wstring::npos,
            Name + ": the report path gets the reason");
        // A /FOLDER that is no folder on this machine (nothing there, or a file) ends the
        // same way, before anything is searched or removed.
        for (const std::wstring& NoFolder : {std::wstring(L"C:\\nope"), AProgram}) {
            DeleteFileW(ReportCopy.c_str());
            const long NoFolderExit =
                RunProgram(AProgram, L"/S /FOLDER=\"" + NoFolder + L"\" /REPORT=\"" + ReportCopy + L"\"");
            Check(NoFolderExit == 2,
                Name + ": /FOLDER=" + Narrow(NoFolder) + " ends with exit code 2 (" + std::to_string(NoFolderExit) +
                    ")");
            const std::wstring Reason = ReadReport(ReportCopy);
            Check(Reason.find(LowerText(NoFolder) + L" indicato con /folder") != std::wstring::npos,
                Name + ": the report path gets the reason, naming " + Narrow(NoFolder));
        }
        // A relative /REPORT is refused, and nothing is written where it would have pointed.
        const std::wstring Start = L"C:\\KcStartedHere";
        CreateDirectoryW(Start.c_str(), nullptr);
        const long RelativeExit = RunProgram(AProgram, L"/S /REPORT=report.txt", 240000, Start);
        Check(RelativeExit == 2,
            Name + ": a relative /REPORT ends with exit code 2 (" + std::to_string(RelativeExit) + ")");
        Check(GetFileAttributesW((Start + L"\\report.txt").c_str()) == INVALID_FILE_ATTRIBUTES,
            Name + ": nothing is written to the relative /REPORT path");
        DeleteFileW((Start + L"\\report.txt").c_str());
        RemoveDirectoryW(Start.c_str());

        // A /REPORT whose folder is a link is refused before anything is done, and nothing is
        // written where the link leads (link-fixture.sh: A\side leads to C). A link to a file
        // (linked.ocx, to the empty CCubeX30.ocx) is refused where the system shows it as a
        // reparse point, which Wine does not for a file; either way the copy, renamed into
        // place, replaces the link and never writes through it (/DETECT, which changes
        // nothing else, is run for that).
        wchar_t Links[MAX_PATH] = {};
        if (GetEnvironmentVariableW(L"KC_LINK_FIXTURE", Links, MAX_PATH) == 0) {
            std::printf("  KC_LINK_FIXTURE is not set: the /REPORT links are not checked\n");
        } else {
            const std::wstring Dir = Links;
            for (const wchar_t* Switch : {L"/S", L"/DETECT"}) {
                const long LinkExit =
                    RunProgram(AProgram, std::wstring(Switch) + L" /REPORT=\"" + Dir + L"\\A\\side\\report.txt\"");
                Check(LinkExit == 2,
                    Name + ": " + Narrow(Switch) + " with /REPORT in a linked folder ends with exit code 2 (" +
                        std::to_string(LinkExit) + ")");
            }
            RunProgram(AProgram, L"/DETECT /REPORT=\"" + Dir + L"\\linked.ocx\"");
            Check(GetFileAttributesW((Dir + L"\\C\\report.txt").c_str()) == INVALID_FILE_ATTRIBUTES &&
                    ReadBytes(Dir + L"\\CCubeX30.ocx").empty(),
                Name + ": nothing is written through a link");
        }

        Check(RemovalFolders() == Before, Name + ": no removal folder is made");
        TExpectation Expect;
        const auto Problems = kc::fixture::Check(AProgram, Expect, 0);
        for (const auto& P : Problems)
            std::printf("  %s\n", Narrow(P).c_str());
        Check(Problems.empty(), Name + ": nothing was removed");
        return;
    }

    if (ARun.Run == TSilentRun::Locked) {
        RunLocked(AProgram, Before, Name);
        return;
    }
    if (ARun.Run == TSilentRun::Held) {
        RunHeld(AProgram, AFixtures, Before, Name);
        return;
    }

    TExpectation Expect;
    Expect.AnsweredYes = true;
    // The component run asks for the JSON record (the extension in any case).
    const std::wstring Copy = ARun.Run == TSilentRun::Components ? LogPath(L"silent-report.JSON") : ReportCopy;
    DeleteFileW(Copy.c_str());
    std::wstring Arguments = L"/S /REPORT=\"" + Copy + L"\"";
    if (ARun.Run == TSilentRun::Components) {
        // The boxes the wizard's component run ticks.
        Expect.Scenario = ComponentSearch;
        Expect.WebComponentsChecked = true;
        Arguments += L" \"/COMPONENTS=2.1,keltoreader activex,KeltoWebComponents\"";
    } else if (ARun.Run == TSilentRun::Folder) {
        Expect.Scenario = FolderSearch;
        Arguments += L" /COMPONENTS=2.8 /FOLDER=\"" + Folders.Demo() + L"\"";
    }
    const TSnapshot Seeded = ARun.Run == TSilentRun::Fast ? TakeSnapshot(AProgram) : TSnapshot{};
    // The fast run also cleans two more profiles of the machine (TOtherProfiles).
    std::optional<TOtherProfiles> Profiles;
    if (ARun.Run == TSilentRun::Fast) {
        Profiles.emplace();
        Check(Profiles->Ok(), Name + ": two more profiles are seeded, one of them loaded");
    }
    if (ARun.Run == TSilentRun::Fast) {
        CheckDetect(AProgram, L"", true, Name + " (before the removal)");
        CheckOtherProfilesDetected(Name);
    }

    const long Exit = RunProgram(AProgram, Arguments);
    const bool Incomplete = !TroubleFiles(Expect).empty();
    Check(Exit == (Incomplete ? 1 : 0),
        Name + ": exit code " + std::to_string(Exit) + ", expected " +
            (Incomplete ? "1 (refused or failed files)" : "0"));
    const std::wstring Folder = NewRemovalFolder(Before, Name);
    const std::wstring Original = Folder + (Copy == ReportCopy ? L"\\report.txt" : L"\\report.json");
    Check(!Folder.empty() && ReadBytes(Copy) == ReadBytes(Original),
        Name + ": /REPORT gets a copy of the report (" + Narrow(Original) + ")");
    if (!Folder.empty())
        CheckJsonReport(Folder, Exit, Name);

    const auto Problems = kc::fixture::Check(AProgram, Expect, 15000);
    for (const auto& P : Problems)
        std::printf("  %s\n", Narrow(P).c_str());
    Check(Problems.empty(), Name + ": the same files and keys are gone as after the wizard's Finish");
    CheckRemovalFolder(Folder, Expect, Name);
    if (ARun.Run != TSilentRun::Fast || Folder.empty())
        return;
    CheckOtherProfilesRemoved(Folder, Name);

    // The undo below has something to put back: files and keys the removal took.
    const TSnapshot Removed = TakeSnapshot(AProgram);
    int FilesGone = 0, KeysGone = 0;
    for (const auto& [Path, Bytes] : Seeded.Files)
        FilesGone += Bytes != Removed.Files.at(Path);
    for (const auto& [Key, Keys] : Seeded.Keys)
        KeysGone += !Keys.empty() && Removed.Keys.at(Key).empty();
    Check(FilesGone > 0 && KeysGone > 0,
        Name + ": the removal took " + std::to_string(FilesGone) + " seeded files and " + std::to_string(KeysGone) +
            " seeded keys");

    // Nothing to find and nothing left: exit code 0.
    const std::wstring Empty = L"C:\\KcNothingHere";
    CreateDirectoryW(Empty.c_str(), nullptr);
    const std::set<std::wstring> BeforeEmpty = RemovalFolders();
    const long Nothing = RunProgram(AProgram, L"/S /FOLDER=" + Empty);
    Check(Nothing == 0,
        Name + ": a run that finds nothing and meets no key ends with 0 (" + std::to_string(Nothing) + ")");
    const std::wstring EmptyRun = NewRemovalFolder(BeforeEmpty, Name + " (nothing found)");
    CheckDetect(AProgram, L"/FOLDER=" + Empty, false, Name + " (nothing left)");
    RemoveDirectoryW(Empty.c_str());

    // /RESTORE=latest undoes the machine's newest removal: the one that found nothing.
    const long Latest = RunProgram(AProgram, L"/RESTORE=latest /S");
    Check(Latest == 0 && !EmptyRun.empty() && IsFile(EmptyRun + L"\\restore.txt") && !IsFile(Folder + L"\\restore.txt"),
        Name + ": /RESTORE=latest undoes the newest removal, and only that one (" + std::to_string(Latest) + ")");

    CheckTamperedRestore(AProgram, Folder, Name);
    // The tampered folder's undo put back what it could: the logged-on profile's key goes
    // again, so that it is the undo below that brings it back.
    RegDeleteTreeW(HKEY_USERS, (TOtherProfiles::ClassesHive(TOtherProfiles::LoggedOn) + L"\\.kelto").c_str());

    // The undo puts back every file and key the removal took, exactly.
    const long Restored = RunProgram(AProgram, L"/RESTORE=\"" + Folder + L"\" /S");
    Check(Restored == 0, Name + ": /RESTORE ends with 0 (" + std::to_string(Restored) + ")");
    Check(GetFileAttributesW((Folder + L"\\restore.txt").c_str()) != INVALID_FILE_ATTRIBUTES,
        Name + ": restore.txt is written beside the report");
    CheckSameSnapshot(Seeded, TakeSnapshot(AProgram),
        Name + ": after /RESTORE every seeded file and key is as seeded, byte for byte");
    CheckOtherProfilesRestored(Folder, Name);
}

// A copy of the removal folder with what its manifest does not vouch for: a copy changed, a
// file under files\ that no removal took, a key of elsewhere within what the manifest
// covers of keys.reg (the manifest rewritten to cover it) and another one appended after.
// Its undo refuses each, with a line of restore.txt, puts none of them back and ends with 1.
void CheckTamperedRestore(const std::wstring& AProgram, const std::wstring& AFolder, const std::string& AName)
{
    const std::wstring Copy = AFolder + L"-tampered";
    // Copied with the files' times, as the removal left them: what the undo writes back from
    // here must be no newer than what the untampered folder's undo then finds in place.
    bool Copied = true;
    const std::function<void(const std::wstring&, const std::wstring&)> CopyTree = [&](const std::wstring& AFrom,
                                                                                       const std::wstring& ATo) {
        Copied = (CreateDirectoryW(ATo.c_str(), nullptr) != FALSE) && Copied;
        WIN32_FIND_DATAW Data;
        const UniqueFindHandle Find(FindFirstFileW((AFrom + L"\\*").c_str(), &Data));
        if (!Find)
            return;
        do {
            const std::wstring Name = Data.cFileName;
            if (Name == L"." || Name == L"..")
                continue;
            if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                CopyTree(AFrom + L"\\" + Name, ATo + L"\\" + Name);
            else
                Copied =
                    (CopyFileW((AFrom + L"\\" + Name).c_str(), (ATo + L"\\" + Name).c_str(), TRUE) != FALSE) && Copied;
        } while (FindNextFileW(Find.get(), &Data));
    };
    CopyTree(AFolder, Copy);
    Check(Copied, AName + ": the removal folder is copied for tampering");

    std::string Manifest = ReadBytes(Copy + L"\\manifest.txt");
    // The first file line: file<TAB>size<TAB>sha<TAB>copy<TAB>original.
    const std::size_t Line = Manifest.find("\r\nfile\t");
    std::wstring Changed, ChangedCopy;
    if (Line != std::string::npos) {
        const std::size_t End = Manifest.find("\r\n", Line + 2);
        std::vector<std::string> Fields;
        std::string Text = Manifest.substr(Line + 2, End - Line - 2);
        for (std::size_t Start = 0;;) {
            const std::size_t Tab = Text.find('\t', Start);
            Fields.push_back(Text.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
            if (Tab == std::string::npos)
                break;
            Start = Tab + 1;
        }
        if (Fields.size() == 5) {
            ChangedCopy = Copy + L"\\" + Utf8ToWide(Fields[3]);
            Changed = Utf8ToWide(Fields[4]);
        }
    }
    Check(!Changed.empty() && !kc::fixture::FileExists(Changed), AName + ": the manifest names a removed file");
    SetFileAttributesW(ChangedCopy.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(std::filesystem::path(ChangedCopy), std::ios::binary | std::ios::trunc)
        << "changed after the removal";

    const std::wstring Planted = L"C:\\KcPlantedByUndo\\planted.dll";
    CreateDirectoryW((Copy + L"\\files\\C\\KcPlantedByUndo").c_str(), nullptr);
    std::ofstream(std::filesystem::path(Copy + L"\\files\\C\\KcPlantedByUndo\\planted.dll"), std::ios::binary)
        << "planted";

    const std::wstring Covered = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KcPlantedByUndo";
    const std::wstring Beyond = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KcPlantedBeyondTheManifest";
    std::string Keys = ReadBytes(Copy + L"\\keys.reg");
    Keys += kc::cleaner::RegKeyText({Covered, {kc::cleaner::TRegValue::Text(L"Planted", L"yes")}});
    Manifest += kc::cleaner::ManifestLine(kc::cleaner::TManifestKeys{Keys.size(), kc::cleaner::Sha256Hex(Keys)});
    Keys += kc::cleaner::RegKeyText({Beyond, {kc::cleaner::TRegValue::Text(L"Planted", L"yes")}});
    std::ofstream(std::filesystem::path(Copy + L"\\keys.reg"), std::ios::binary | std::ios::trunc) << Keys;
    std::ofstream(std::filesystem::path(Copy + L"\\manifest.txt"), std::ios::binary | std::ios::trunc) << Manifest;

    const long Exit = RunProgram(AProgram, L"/RESTORE=\"" + Copy + L"\" /S");
    Check(Exit == 1, AName + ": the undo of a tampered removal folder ends with 1 (" + std::to_string(Exit) + ")");
    const std::wstring Report = ReadReport(Copy + L"\\restore.txt");
    const std::wstring Refused = L"non ripristinato, non garantito dalla copia di sicurezza: ";
    for (const std::wstring& Item :
        {Changed, Copy + L"\\files\\C\\KcPlantedByUndo\\planted.dll", Covered, Copy + L"\\keys.reg"})
        Check(Report.find(Refused + LowerText(Item)) != std::wstring::npos,
            AName + ": restore.txt names the refusal of " + Narrow(Item));
    Check(!kc::fixture::FileExists(Changed) && !kc::fixture::FileExists(Planted),
        AName + ": neither the changed copy nor the planted file is written back");
    bool Written = false;
    for (const wchar_t* Name : {L"SOFTWARE\\KcPlantedByUndo", L"SOFTWARE\\KcPlantedBeyondTheManifest"}) {
        UniqueRegKey Key;
        Written = Written ||
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, Name, 0, KEY_READ | KEY_WOW64_64KEY, Key.put()) == ERROR_SUCCESS;
    }
    Check(!Written, AName + ": no key outside the suite's is written");
    std::error_code Error;
    std::filesystem::remove_all(std::filesystem::path(Copy), Error);
}

// A file that no seeding lays: the repeated search adds it between its two searches.
std::wstring LateFolder(const TFolders& AFolders)
{
    return AFolders.Pw() + L"KcLate";
}
std::wstring LateFile(const TFolders& AFolders)
{
    return LateFolder(AFolders) + L"\\KTWebCAppOCX.ocx";
}
void RemoveLateFile(const TFolders& AFolders)
{
    DeleteFileW(LateFile(AFolders).c_str());
    RemoveDirectoryW(LateFolder(AFolders).c_str());
}

// Waits for the search to end and returns the results list once it has settled: Next is
// back and neither it nor the list has changed for 1.5 s, so a search that is still
// unwinding, or one that starts late, is seen before the list is read.
std::wstring SettledResults(WizardSession& ARun, const std::string& AName)
{
    std::wstring Memo;
    const bool Searched = WaitUntilSteady(
        [&] {
            const std::wstring Now = ARun.Text(L"Memo1");
            const bool Same = Now == Memo;
            Memo = Now;
            return Same && ARun.Enabled(L"JvWizard1.Next");
        },
        1500, 240000);
    Check(Searched, AName + ": the search ends and its results list stays as it is for 1.5 s (waited up to 240 s)");
    while (!Memo.empty() && (Memo.back() == L'\n' || Memo.back() == L'\r'))
        Memo.pop_back();
    return Memo;
}

// How often the results list names each file.
std::map<std::wstring, int> ListedCounts(const TFolders& AFolders, const std::wstring& AMemo)
{
    std::map<std::wstring, int> Listed;
    for (const std::wstring& File : ListedFiles(AMemo))
        ++Listed[NormalizedPath(AFolders, File)];
    return Listed;
}

// Walks the wizard to the results page for the scenario; false when a page is missing.
// The folder search looks in AFolder (the seeded demo folder when empty).
bool SearchTo(WizardSession& ARun, TScenario AScenario, const std::wstring& AFolder = std::wstring())
{
    ARun.ClickWizard(L"Next");
    if (!ARun.WaitForPage(L"pageFastAdvancedSelection"))
        return false;
    if (AScenario == FastSearch) {
        ARun.ClickWizard(L"Next");
        return ARun.WaitForPage(L"pageResume");
    }
    ARun.ClickControl(L"radioGrpFastAdvancedSelection.1");
    ARun.ClickWizard(L"Next");
    if (!ARun.WaitForPage(L"pageSelect"))
        return false;
    if (AScenario == ComponentSearch) {
        for (const wchar_t* Box : {L"chk2_1", L"chkOV_OCX", L"chkKL_WComponents"})
            ARun.ClickControl(Box);
    } else {
        ARun.ClickControl(L"chk2_8");
        ARun.ClickControl(L"chkLimitSearch");
        if (!WaitUntil([&] { return ARun.Enabled(L"LabeledEditPath"); }, 5000))
            return false;
        SetText(ARun.Control(L"LabeledEditPath"), AFolder.empty() ? QueryFolders().Demo() : AFolder);
    }
    if (!WaitUntil([&] { return ARun.Enabled(L"JvWizard1.Next"); }, 5000))
        return false;
    ARun.ClickWizard(L"Next");
    return ARun.WaitForPage(L"pageResume");
}

void RunScenario(const std::wstring& AProgram, const std::wstring& AFixtures, const std::wstring& AArtifacts,
    const std::wstring& ATag, const TRun& AScenario)
{
    const std::string Name = AScenario.Name;
    const std::wstring WName(Name.begin(), Name.end());
    std::printf("--- %s\n", Name.c_str());
    RemoveLateFile(QueryFolders()); // a failed repeated search may have left it
    DeleteFileW(LogPath(RemovalLogName).c_str());
    const auto SeedProblems = Seed(AFixtures, AProgram);
    for (const auto& P : SeedProblems)
        std::printf("seed: %s\n", Narrow(P).c_str());
    Check(SeedProblems.empty(), Name + ": the prefix is seeded");

    WizardSession Run(AProgram);
    if (!Run.Start() || !Run.AcceptLanguage()) {
        Check(false, Name + ": the wizard starts");
        return;
    }
    if (!SearchTo(Run, AScenario.Scenario)) {
        Check(false, Name + ": the results page is reached");
        return;
    }
    if (AScenario.Interruption != TInterruption::None) {
        // Interrupt only a search that is still running (Next comes back when it ends).
        Check(!Run.Enabled(L"JvWizard1.Next"), Name + ": the search is running");
        if (AScenario.Interruption == TInterruption::Cancel) {
            Run.ClickWizard(L"Cancel");
            std::wstring Question;
            Check(Run.Answer(IDYES, &Question) && Question == L"Confermi l'uscita dal programma?",
                Name + ": Cancel during the search asks to confirm");
            Check(Run.Exited(60000), Name + ": the program ends once the search has unwound");
            TExpectation Expect;
            Expect.Scenario = AScenario.Scenario;
            const auto Problems = kc::fixture::Check(AProgram, Expect, 0);
            for (const auto& P : Problems)
                std::printf("  %s\n", Narrow(P).c_str());
            Check(Problems.empty(), Name + ": nothing was removed");
            return;
        }
        // Back and Next arrive together, so the search pumping its messages handles both:
        // the new search starts while the first one is still on the call stack below it.
        // The results are read once Next is back and the list has stayed as it is for a
        // while (SettledResults), so they are those of the search the clicks started.
        Click(Run.Control(L"JvWizard1.Back"));
        Click(Run.Control(L"JvWizard1.Next"));
        Check(Run.WaitForPage(L"pageResume"), Name + ": Back and Next start a new search");
    }
    std::wstring Memo = SettledResults(Run, Name);
    Run.Shot(AArtifacts + L"\\cleaner-" + ATag + L"-" + WName + L"-results.png");

    // The results list names exactly the seeded files this search must find.
    const TFolders Folders = QueryFolders();
    std::map<std::wstring, int> Listed = ListedCounts(Folders, Memo);
    std::map<std::wstring, int> Expected;
    for (const TSeededFile& File : SeededFiles(Folders))
        if (File.FoundBy & AScenario.Scenario)
            Expected[NormalizedPath(Folders, File.Path)] = 0;
    bool SameFiles = Listed.size() == Expected.size();
    for (const auto& [Path, Count] : Listed) {
        if (!Expected.count(Path)) {
            std::printf("  listed but not expected: %s\n", Narrow(Path).c_str());
            SameFiles = false;
        }
    }
    for (const auto& [Path, Count] : Expected)
        if (!Listed.count(Path))
            std::printf("  expected but not listed: %s\n", Narrow(Path).c_str());
    Check(SameFiles, Name + ": the results list names exactly the files to find");
    std::printf("  results list:\n");
    for (const std::wstring& File : ListedFiles(Memo))
        std::printf("    %s\n", Narrow(File).c_str());
    // Before Finish, the list says which files will not be executed and why: below every
    // line that names a control or uninstaller planted where everyone may write, a line
    // gives the short reason, and below no other file.
    std::map<std::wstring, std::wstring> Planted;
    for (const TSeededFile& File : SeededFiles(Folders))
        if ((File.FoundBy & AScenario.Scenario) && File.Execution == TExecution::Refused)
            Planted[NormalizedPath(Folders, File.Path)] = OthersMayChange;
    bool Marked = !Planted.empty();
    for (const auto& [Path, Reason] : ListedLines(Memo)) {
        const auto Expected = Planted.find(NormalizedPath(Folders, Path));
        if (Reason != (Expected == Planted.end() ? std::wstring() : Expected->second)) {
            std::printf("  marked \"%s\": %s\n", Narrow(Reason).c_str(), Narrow(Path).c_str());
            Marked = false;
        }
    }
    Check(Marked,
        Name + ": the results list marks each of the " + std::to_string(Planted.size()) +
            " planted controls and uninstallers as not to be executed (" + Narrow(OthersMayChange) +
            "), and nothing else");
    Check(Memo.starts_with(L"- Inizio ricerca file") && Count(Memo, L"- Ricerca file terminata") == 1 &&
            Memo.ends_with(L"- Ricerca file terminata"),
        Name + ": the results list has its header and one closing line, at the end");
    if (AScenario.Scenario == FastSearch && AScenario.Interruption == TInterruption::None)
        UndisturbedFastSearch = Listed;
    if (AScenario.Interruption == TInterruption::BackAndNext)
        Check(!UndisturbedFastSearch.empty() && Listed == UndisturbedFastSearch,
            Name + ": the new search lists each file as often as an undisturbed one");
    if (AScenario.Scenario != FolderSearch) {
        // The system folder is searched as itself and as the 32-bit system folder: on a
        // 64-bit system both names lead to the same files, which are listed twice.
        const int Times = Listed[NormalizedPath(Folders, Folders.S + L"CCubeX20.ocx")];
        Check(Times == (Folders.Is64 ? 2 : 1),
            Name + ": a file reached through two searched folders is listed " + std::to_string(Times) + " time(s)");
    }
    if (AScenario.SearchAgain) {
        // A file laid after a search has ended is found by the next search: what one
        // search read of the folders is never used by another.
        const std::wstring Late = LateFile(Folders);
        CreateDirectoryW(LateFolder(Folders).c_str(), nullptr);
        UniqueFileHandle H(
            CreateFileW(Late.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        Check(static_cast<bool>(H), Name + ": a new file is laid between the searches");
        H.reset();
        Run.ClickWizard(L"Back");
        Check(Run.WaitForPage(L"pageFastAdvancedSelection"), Name + ": Back leaves the results");
        Run.ClickWizard(L"Next");
        Check(Run.WaitForPage(L"pageResume"), Name + ": Next searches again");
        std::map<std::wstring, int> Again = ListedCounts(Folders, SettledResults(Run, Name + " (again)"));
        std::map<std::wstring, int> Expected = Listed;
        ++Expected[NormalizedPath(Folders, Late)];
        Check(Again == Expected, Name + ": the second search lists the new file once and everything else as before");
        RemoveLateFile(Folders);
    }

    std::vector<std::wstring> Replaced;
    if (AScenario.ReplaceFound) {
        // Another file, with the same name and content, put in the place of a found control,
        // a found uninstaller and a found file to delete.
        const std::pair<std::wstring, std::wstring> Swaps[] = {
            {Folders.S + L"KeltoReader.ocx", AFixtures + L"\\KcTestControl.dll"},
            {Folders.P + L"Kelto\\uninstallKeltoReader_ActiveX.exe", AFixtures + L"\\KcFakeUninstaller.exe"},
            {Folders.D() + L"\\KeltoWebComponents.inf", Folders.D() + L"\\KeltoWebComponents.inf"},
        };
        for (const auto& [Found, Source] : Swaps) {
            const std::wstring Other = Found + L".KcReplacement.tmp";
            Check(CopyFileW(Source.c_str(), Other.c_str(), FALSE) &&
                    MoveFileExW(Other.c_str(), Found.c_str(), MOVEFILE_REPLACE_EXISTING),
                Name + ": a found file is replaced after the search: " + Narrow(Found));
            Replaced.push_back(Found);
        }
    }

    const std::set<std::wstring> RemovalsBefore = RemovalFolders();
    Run.ClickWizard(L"Next");
    Check(Run.WaitForPage(L"pageFinish"), Name + ": Next shows the finish page");
    Run.Shot(AArtifacts + L"\\cleaner-" + ATag + L"-" + WName + L"-finish.png");
    Run.ClickWizard(L"Finish");
    std::wstring Question;
    const bool Answered = Run.Answer(AScenario.AnswerYes ? IDYES : IDNO, &Question);
    Check(Answered && Question == L"Sei veramente sicuro di voler rimuovere i componenti della suite Kelto?",
        Name + ": Finish asks once for confirmation");
    TExpectation Expect;
    Expect.Scenario = AScenario.Scenario;
    Expect.AnsweredYes = AScenario.AnswerYes;
    Expect.WebComponentsChecked = AScenario.WebComponentsChecked;
    Expect.Replaced = Replaced;
    std::wstring Folder;
    if (AScenario.AnswerYes) {
        // Refused, crashed and hung files make the removal incomplete: one message says so,
        // with the removal's folder.
        if (!TroubleFiles(Expect).empty()) {
            std::wstring Message;
            Check(Run.Answer(IDOK, &Message, 120000) &&
                    Message.starts_with(L"La rimozione \u00e8 terminata, ma non tutto \u00e8 andato a buon fine"),
                Name + ": one message after the removal says that not everything went well");
            Folder = NewRemovalFolder(RemovalsBefore, Name);
            Check(!Folder.empty() && Message.find(Folder) != std::wstring::npos,
                Name + ": the message names the removal's folder");
        } else {
            Folder = NewRemovalFolder(RemovalsBefore, Name);
        }
    }
    DWORD ExitCode = 1;
    Check(Run.Exited(120000, &ExitCode), Name + ": the program ends after Finish");
    // The wizard ends as /S would: 1 when files were refused, failed or are left (the
    // planted uninstallers, never started, are still there), 0 when Finish was declined.
    const DWORD ExpectedExit = AScenario.AnswerYes && !TroubleFiles(Expect).empty() ? 1 : 0;
    Check(ExitCode == ExpectedExit,
        Name + ": the wizard's exit code is " + std::to_string(ExpectedExit) + " (" + std::to_string(ExitCode) + ")");
    if (!AScenario.AnswerYes)
        Check(RemovalFolders() == RemovalsBefore, Name + ": without a removal there is no removal folder");
    const auto Problems = kc::fixture::Check(AProgram, Expect, 15000);
    for (const auto& P : Problems)
        std::printf("  %s\n", Narrow(P).c_str());
    Check(Problems.empty(),
        Name +
            ": exactly the expected files and keys are gone, controls unregistered once, "
            "uninstallers started with /S");
    if (AScenario.AnswerYes) {
        const auto LogProblems = CheckRemovalLog(QueryFolders(), Expect);
        for (const auto& P : LogProblems)
            std::printf("  %s\n", Narrow(P).c_str());
        Check(LogProblems.empty(),
            Name + ": the removal's log names every refused, crashed and hung file, and only those");
        CheckRemovalFolder(Folder, Expect, Name);
    }
}

// The wizard's Finish with a found file held open by another process: the removal ends
// with one message saying that a restart completes it, the file is on the restart's list,
// and report.json has it as scheduled with exit code 3010. The search is in the downloaded
// program files folder, where nothing the seeding lays is refused.
void RunWizardHeld(const std::wstring& AProgram, const std::wstring& AFixtures)
{
    const std::string Name = "wizard-held";
    std::printf("--- %s\n", Name.c_str());
    DeleteFileW(LogPath(RemovalLogName).c_str());
    const auto SeedProblems = Seed(AFixtures, AProgram);
    for (const auto& P : SeedProblems)
        std::printf("seed: %s\n", Narrow(P).c_str());
    Check(SeedProblems.empty(), Name + ": the prefix is seeded");
    const TFolders Folders = QueryFolders();
    const std::wstring HeldFile = Folders.D() + L"\\KeltoReader.inf";
    const std::optional<std::wstring> PendingBefore = PendingRenames();
    THolder Holder(AFixtures, HeldFile);
    Check(Holder.Holding(), Name + ": another process holds a found file open: " + Narrow(HeldFile));

    WizardSession Run(AProgram);
    if (!Run.Start() || !Run.AcceptLanguage() || !SearchTo(Run, FolderSearch, Folders.D())) {
        Check(false, Name + ": the wizard reaches the results page");
        return;
    }
    SettledResults(Run, Name);
    const std::set<std::wstring> RemovalsBefore = RemovalFolders();
    Run.ClickWizard(L"Next");
    Check(Run.WaitForPage(L"pageFinish"), Name + ": Next shows the finish page");
    Run.ClickWizard(L"Finish");
    std::wstring Question;
    Check(Run.Answer(IDYES, &Question), Name + ": Finish asks for confirmation");
    std::wstring Message;
    Check(Run.Answer(IDOK, &Message, 120000) &&
            Message.starts_with(L"La rimozione sar\u00e0 completata al prossimo riavvio del computer: file in uso 1."),
        Name + ": one message after the removal says that a restart completes it");
    DWORD ExitCode = 1;
    Check(Run.Exited(120000, &ExitCode), Name + ": the program ends after Finish");
    Check(ExitCode == 3010,
        Name + ": the wizard ends with 3010, a restart completes the removal (" + std::to_string(ExitCode) + ")");
    const bool StillHeld = Holder.StillHolding();
    Holder.Release();
    Check(StillHeld, Name + ": the file was held through the whole removal");
    const std::optional<std::wstring> Pending = PendingRenames();
    Check(Pending && LowerText(*Pending).find(L"\\??\\" + LowerText(HeldFile) + L'\0') != std::wstring::npos,
        Name + ": the held file is in PendingFileRenameOperations");
    RestorePendingRenames(PendingBefore);
    const std::wstring Folder = NewRemovalFolder(RemovalsBefore, Name);
    if (Folder.empty())
        return;
    Check(Message.find(Folder) != std::wstring::npos, Name + ": the message names the removal's folder");
    const nlohmann::json Record = ReadJson(Folder + L"\\report.json", Name);
    bool Scheduled = false;
    if (!Record.is_null())
        for (const auto& Action : Record["actions"])
            Scheduled = Scheduled ||
                (Action["outcome"] == "scheduled" &&
                    LowerText(Utf8ToWide(Action["target"].get<std::string>())) == LowerText(HeldFile));
    Check(!Record.is_null() && Record["mode"] == "wizard" && Record["exitCode"] == 3010 && Scheduled &&
            Record["leftAfterRemoval"].is_array() && Record["leftAfterRemoval"].empty(),
        Name + ": report.json has the held file as scheduled, exit code 3010 and nothing left after the removal");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        std::printf("usage: kc_cleaner_e2e PROGRAM.exe FIXTURES_DIR ARTIFACTS_DIR TAG [RUN...]\n");
        return 2;
    }
    const TRun Runs[] = {
        {"fast-no", FastSearch, false, false},
        {"fast-yes", FastSearch, true, false},
        {"component-yes", ComponentSearch, true, true},
        {"folder-yes", FolderSearch, true, false},
        // The abandoned first search must add nothing to the second one's list: the
        // list checks above then see each file as often as after an undisturbed search.
        {"fast-restarted", FastSearch, false, false, TInterruption::BackAndNext},
        {"fast-cancelled", FastSearch, false, false, TInterruption::Cancel},
        {"fast-again", FastSearch, false, false, TInterruption::None, true},
        // A found control, uninstaller and file replaced between the search and Finish are
        // refused: never loaded, started or deleted.
        {"fast-replaced", FastSearch, true, false, TInterruption::None, false, true},
    };
    const TSilent Silents[] = {
        // The fast search's removal, a run that finds nothing, the undo.
        {"silent", TSilentRun::Fast},
        {"silent-held", TSilentRun::Held},
        {"silent-bad", TSilentRun::Bad},
        {"silent-component", TSilentRun::Components},
        {"silent-folder", TSilentRun::Folder},
        {"silent-locked", TSilentRun::Locked},
    };
    const std::wstring Program = InstallProgram(argv[1]);
    Check(!Program.empty(), "the program is installed beside its logging configuration");
    if (Program.empty())
        return 1;
    int Done = 0;
    for (const TRun& R : Runs) {
        bool Chosen = argc == 5;
        for (int I = 5; I < argc; ++I)
            Chosen = Chosen || Narrow(argv[I]) == R.Name;
        if (Chosen) {
            RunScenario(Program, argv[2], argv[3], argv[4], R);
            ++Done;
        }
    }
    for (const TSilent& R : Silents) {
        bool Chosen = argc == 5;
        for (int I = 5; I < argc; ++I)
            Chosen = Chosen || Narrow(argv[I]) == R.Name;
        if (Chosen) {
            RunSilent(Program, argv[2], R);
            ++Done;
        }
    }
    bool HeldChosen = argc == 5;
    for (int I = 5; I < argc; ++I)
        HeldChosen = HeldChosen || Narrow(argv[I]) == "wizard-held";
    if (HeldChosen) {
        RunWizardHeld(Program, argv[2]);
        ++Done;
    }
    Check(Done > 0, "at least one run was chosen");
    std::printf("%s: %d failure(s)\n", Failures() ? "FAILED" : "PASSED", Failures());
    return Failures() ? 1 : 0;
}
