// The library facade.
#include "logging/api/LogLibrary.h"

#include <filesystem>
#include <mutex>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Handles.h"
#endif

#include "logging/config/Instantiator.h"
#include "logging/api/PropertyConfigurator.h"
#include "logging/event/CallStackSource.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LogLibraryUnits.h"
#include "logging/api/LoggerDispenser.h"
#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Text.h"
#include "base/Utf.h"
#include "logging/event/LogLog.h"
#include "base/Format.h"

namespace kclog {

// Defined with the logger: records the main thread for call-stack requests.
void RecordMainThreadForCallStacks();

using detail::CurrentLogger;

namespace {

// Serialises LogOnce: concurrent calls would share the one "LogOnceLogger".
std::mutex gLogOnceLock;

// The diagnostics file the application chose (SetDiagnosticsFileName), as given; and the
// one the latest configuration opened, in full (empty before any). Configuration thread only.
std::string gChosenDiagnosticsFile;
std::string gDiagnosticsFileInUse;
// Guards the two names: appenders read the one in use (DiagnosticsFileName) on the threads
// that build them, also while a configuration changes it.
std::mutex gDiagnosticsNamesLock;

void SetDiagnosticsFileInUse(const std::string& AFileName)
{
    std::lock_guard<std::mutex> guard(gDiagnosticsNamesLock);
    gDiagnosticsFileInUse = AFileName;
}

std::string DefaultDiagnosticsFileName()
{
    return ChangeFileExt(GetProgramPath(), ".LogLibrary.log");
}

#ifdef _WIN32
// A mapped network drive in its network (UNC) form; the name unchanged when it is on no
// network drive. The network provider library is loaded on demand.
std::string ExpandUNCFileName(const std::string& AFileName)
{
    using TWNetGetUniversalNameW = DWORD(WINAPI*)(LPCWSTR, DWORD, LPVOID, LPDWORD);
    const win32::UniqueModule mpr(LoadLibraryW(L"mpr.dll"));
    if (!mpr)
        return AFileName;
    std::string result = AFileName;
    auto getUniversalName = reinterpret_cast<TWNetGetUniversalNameW>(
        reinterpret_cast<void*>(GetProcAddress(mpr.get(), "WNetGetUniversalNameW")));
    if (getUniversalName) {
        std::wstring wide = Utf8ToWide(AFileName);
        alignas(UNIVERSAL_NAME_INFOW) unsigned char buffer[4096];
        DWORD size = sizeof buffer;
        if (getUniversalName(wide.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer, &size) == NO_ERROR)
            result = WideToUtf8(reinterpret_cast<UNIVERSAL_NAME_INFOW*>(buffer)->lpUniversalName);
    }
    return result;
}
#endif

// A name with a directory part as a full path (relative parts against the current
// directory, mapped drives in network form); a bare name in the work directory.
std::string ResolveLogFileName(std::string_view AFileName)
{
    if (ExtractFilePath(AFileName).empty())
        return TLogLibraryFunctions::GetCurrentWorkDirectory() + std::string(AFileName);
    std::error_code ec;
    std::filesystem::path full =
        std::filesystem::absolute(std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end())), ec);
    if (ec)
        return std::string(AFileName);
    std::u8string text = full.lexically_normal().u8string();
    std::string result(text.begin(), text.end());
#ifdef _WIN32
    result = ExpandUNCFileName(result);
#endif
    return result;
}

} // namespace

void TLogLibrary::SetDiagnosticsFileName(std::string_view AFileName)
{
    std::lock_guard<std::mutex> guard(gDiagnosticsNamesLock);
    gChosenDiagnosticsFile.assign(AFileName);
}

std::string TLogLibrary::DiagnosticsFileName()
{
    std::string inUse, chosen;
    {
        std::lock_guard<std::mutex> guard(gDiagnosticsNamesLock);
        inUse = gDiagnosticsFileInUse;
        chosen = gChosenDiagnosticsFile;
    }
    if (!inUse.empty())
        return inUse;
    return chosen.empty() ? DefaultDiagnosticsFileName() : ResolveLogFileName(chosen);
}

void TLogLibrary::InitializeLibrary(std::string_view AChosenDiagnostics)
{
    RegisterLogLibraryExitHook();
    CurrentLogger() = nullptr;
    std::string chosen(AChosenDiagnostics);
    if (chosen.empty()) {
        std::lock_guard<std::mutex> guard(gDiagnosticsNamesLock);
        chosen = gChosenDiagnosticsFile;
    }
    const std::string inUse = chosen.empty() ? DefaultDiagnosticsFileName() : ResolveLogFileName(chosen);
    SetDiagnosticsFileInUse(inUse);
    TLogLog::initialize(inUse);
    if (!TLogLog::IsOpen() && !chosen.empty()) {
        // A chosen file that cannot be created (no such directory, no right to write) leaves
        // the diagnostics in their default place rather than nowhere, and says so there.
        const std::string refused = inUse;
        SetDiagnosticsFileInUse(DefaultDiagnosticsFileName());
        TLogLog::initialize(DefaultDiagnosticsFileName());
        TLogLog::Warn("Cannot create the diagnostics file '" + refused + "', writing them here");
    }
    TLoggerDispenser::Initialize();
}

namespace {

// One configuration of the facade: the loggers take it in one step when it ends, with
// shared appenders of its own (TLoggerDispenser::EndConfiguration).
struct TFacadeConfiguration {
    TFacadeConfiguration() { TLoggerDispenser::BeginConfiguration(); }
    ~TFacadeConfiguration() { TLoggerDispenser::EndConfiguration(true); }
    TFacadeConfiguration(const TFacadeConfiguration&) = delete;
    TFacadeConfiguration& operator=(const TFacadeConfiguration&) = delete;
};

} // namespace

void TLogLibrary::BasicConfiguration(std::string_view ALogFilename, const TLevel* ALogLevel, bool AHtmlLayout)
{
    const TFacadeConfiguration configuration;
    InitializeLibrary();
    std::string fileName = ResolveLogFileName(ALogFilename);
    TLogger* root = TLoggerDispenser::GetNamedLogger("");
    root->AddAppenderStructure(TPropertyConfigurator::CompileBasicFileAppenderStructure(fileName, AHtmlLayout));
    root->SetUser("MAIN");
    root->SetLevel(ALogLevel);
    CurrentLogger() = root;
}

void TLogLibrary::LoadConfigurationFromFile(std::string_view AFileName, std::string_view ADbConnString)
{
    std::string fileName(AFileName);
    if (ExtractFilePath(fileName).empty())
        fileName = TLogLibraryFunctions::GetCurrentWorkDirectory() + fileName;
    // The file is read once; the diagnostics are opened before it is configured (so that its
    // faults are reported), in the place the file itself may name.
    TProperties props;
    const std::string readFailure = TPropertyConfigurator::ReadFile(fileName, props);
    const TFacadeConfiguration configuration;
    InitializeLibrary(readFailure.empty() ? TPropertyConfigurator::DiagnosticsFileName(props) : std::string());
    TPropertyConfigurator::DoConfigure(fileName, props, readFailure, ADbConnString);
    CurrentLogger() = TLoggerDispenser::GetNamedLogger("");
}

void TLogLibrary::FreeAll()
{
    CurrentLogger() = nullptr;
    TLogLibraryFunctions::SetForcedWorkDirectory("");
    TLoggerDispenser::FreeAll();
    TInstantiator::FreeAll();
    TLogLog::finalize();
}

void TLogLibrary::SetCurrentLogger(TLogger* ALogger)
{
    CurrentLogger() = ALogger;
}
TLogger* TLogLibrary::GetCurrentLogger()
{
    return CurrentLogger();
}
TLogger* TLogLibrary::GetNamedLogger(std::string_view AModelName)
{
    return TLoggerDispenser::GetNamedLogger(AModelName);
}
TLogger* TLogLibrary::GetThreadLogger(std::string_view AModelName)
{
    return TLoggerDispenser::GetThreadLogger(AModelName);
}
void TLogLibrary::DisposeLogger(TLogger* ALogger)
{
    TLoggerDispenser::DisposeLogger(ALogger);
}

bool TLogLibrary::IsLoggingActive(const TLevel* ALevel, std::string_view AMessageType)
{
    TLogger* logger = CurrentLogger();
    return logger && logger->IsLoggingActive(ALevel, AMessageType);
}
void TLogLibrary::CheckWhetherClearOlderLogs()
{
    if (TLogger* logger = CurrentLogger())
        logger->CheckWhetherClearOlderLogs();
}

void TLogLibrary::LogOnce(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType,
    const std::exception* AException, std::string_view ALogFileName)
{
    std::lock_guard<std::mutex> serialised(gLogOnceLock);
    TLogger* logger = TLoggerDispenser::GetNamedLogger("LogOnceLogger");
    // Disposed on every way out: each call starts from a fresh logger and closes its file.
    struct TDispose {
        TLogger* FLogger;
        ~TDispose() { TLoggerDispenser::DisposeLogger(FLogger); }
    } dispose{logger};

    TLogLog::Debug(Format("Creating basic file appender structure for output file %s", {ALogFileName}));
    auto structure = std::make_unique<TAppenderStructure>("TFileAppender", "BASIC");
    structure->SetProperty("File", ALogFileName);
    structure->SetProperty("Append", "False");
    structure->SetProperty("AppDir", "False");
    structure->SetProperty("AFilePerThread", "False");
    structure->SetProperty("Layout.Type", "TSimpleLayout");
    logger->AddAppenderStructure(std::move(structure));
    logger->SetUser("MAIN");
    logger->SetLevel(ALevel);
    logger->Log(ALevel, AMsg, AMessageType, AException);
}

void TLogLibrary::ForceCurrentWorkDirectory(std::string_view ADirectory)
{
    TLogLibraryFunctions::SetForcedWorkDirectory(ADirectory);
}

void InitializeLogLibraryUnit()
{
    RecordMainThreadForCallStacks();
    if (const TCallStackSource* source = GetCallStackSource())
        source->Start();
}

void FinalizeLogLibraryUnit()
{
    // What the application left configured goes first, while the levels its queued events
    // refer to still exist.
    TLogLibrary::FreeAll();
    {
        std::lock_guard<std::mutex> guard(gDiagnosticsNamesLock);
        gChosenDiagnosticsFile.clear();
        gDiagnosticsFileInUse.clear();
    }
    if (const TCallStackSource* source = GetCallStackSource())
        source->Stop();
}

} // namespace kclog
