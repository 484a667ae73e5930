// Appender instantiation and the shared-appender registry.
#include "logging/config/Instantiator.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "logging/event/LogLibraryFunctions.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/ClientThreadAppender.h"
#include "logging/output/FileAppender.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/JSONLayout.h"
#include "logging/output/PatternLayout.h"
#include "logging/output/RollingFileAppender.h"
#include "logging/output/SharedThreadAppender.h"
#include "logging/output/SimpleLayout.h"
#include "logging/output/SyslogAppender.h"
#ifdef _WIN32
#include "logging/output/EventLogAppender.h"
#endif
#include "logging/config/Properties.h"
#include "logging/output/XMLLayout.h"
#include "base/Format.h"

namespace kclog {

namespace {

using TSharedEntry = std::pair<std::string, std::unique_ptr<TSharedThreadAppender>>;

// The registry: shared appenders by registry name.
std::mutex gRegistryLock;
std::vector<TSharedEntry> gShared;

bool IsTrue(std::string_view AValue)
{
    return SameText(AValue, "true");
}

// A "MaxBackupIndex" value: an integer from 0 to 2147483647, else EConvertError.
std::int32_t BackupCountOf(const std::string& AValue)
{
    const long long count = StrToInt(AValue);
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
        throw EConvertError("'" + AValue + "' is not a backup count from 0 to 2147483647");
    return static_cast<std::int32_t>(count);
}

// ---------------------------------------------------------------------------------------
// The kinds the configuration can name. Each table row is a name, compared ignoring case,
// and the factory that builds the object from its structure's options. Adding an appender
// or a layout is adding a factory and a row (docs/logging.md, "Adding an appender").

// The options every file appender shares, applied after the kind's own: "Append", "AppDir"
// and "File" (with the per-thread name when AFilePerThread was asked for).
void ApplyFileOptions(
    TFileAppender& AFile, const TAppenderStructure& AStructure, std::string_view AUser, bool AFilePerThread)
{
    const std::string& type = AStructure.GetAppenderType();
    if (IsTrue(AStructure.GetProperty("Append"))) {
        AFile.setAppend(true);
        TLogLog::Debug(type + " - Append");
    }
    bool appDir = false;
    if (IsTrue(AStructure.GetProperty("AppDir"))) {
        appDir = true;
        TLogLog::Debug(type + " - AppDir");
    }
    std::string fileName = AStructure.GetProperty("File");
    if (!fileName.empty()) {
        if (AFilePerThread) {
            fileName = ChangeFileExt(fileName, "") + "_" + std::string(AUser) + "_" +
                FormatDateTime("yyyymmdd'T'hhnnsszzz", TDateTime::Now()) + "_THREAD" +
                std::to_string(GetThreadIdentifier()) + ExtractFileExt(AStructure.GetProperty("File"));
        }
        if (appDir)
            fileName = TLogLibraryFunctions::GetCurrentWorkDirectory() + ExtractFileName(fileName);
        AFile.SetFile(fileName);
        TLogLog::Debug(type + " - " + fileName);
    }
}

std::unique_ptr<TFileAppender> CreateFileAppender(const TAppenderStructure&, bool AStealthMode)
{
    auto created = std::make_unique<TFileAppender>();
    created->SetStealthMode(AStealthMode);
    TLogLog::Debug("TFileAppender created.");
    return created;
}

std::unique_ptr<TFileAppender> CreateRollingFileAppender(const TAppenderStructure& AStructure, bool AStealthMode)
{
    const std::string& type = AStructure.GetAppenderType();
    auto created = std::make_unique<TRollingFileAppender>();
    created->SetStealthMode(AStealthMode);
    TLogLog::Debug("TRollingFileAppender created.");
    std::string maxBackupIndex = AStructure.GetProperty("MaxBackupIndex");
    if (!maxBackupIndex.empty()) {
        created->SetMaxBackupIndex(BackupCountOf(maxBackupIndex));
        TLogLog::Debug(type + " - MaxBackupIndex");
    }
    std::string maxFileSize = AStructure.GetProperty("MaxFileSize");
    if (!maxFileSize.empty()) {
        created->SetMaxFileSize(maxFileSize);
        TLogLog::Debug(type + " - MaxFileSize");
    }
    // Rolling by time, retention and compression; a value that cannot be read raises
    // EConvertError (the appender is left out), as a bad MaxBackupIndex does.
    if (std::string period = AStructure.GetProperty("RollPeriod"); !period.empty())
        created->SetRollPeriod(TRollingFileAppender::RollPeriodOf(period));
    if (std::string count = AStructure.GetProperty("MaxBackups"); !count.empty())
        created->SetMaxBackups(BackupCountOf(count));
    if (std::string age = AStructure.GetProperty("MaxBackupAge"); !age.empty())
        created->SetMaxBackupAge(std::string_view(age));
    if (std::string total = AStructure.GetProperty("MaxTotalBackupSize"); !total.empty())
        created->SetMaxTotalBackupSize(std::string_view(total));
    created->SetCompressBackups(IsTrue(AStructure.GetProperty("CompressBackups")));
    return created;
}

// File appenders: a type name that holds "FileAppender" is a file type (its threading
// follows the file rules) even when no row below builds it.
struct TFileAppenderKind {
    const char* Name;
    std::unique_ptr<TFileAppender> (*Create)(const TAppenderStructure&, bool AStealthMode);
};
constexpr TFileAppenderKind kFileAppenderKinds[] = {
    {"TFileAppender", CreateFileAppender},
    {"TRollingFileAppender", CreateRollingFileAppender},
};

// The syslog appender's options, copied from the property file as they are written there.
constexpr const char* kSyslogOptions[] = {
    "Host", "Port", "Protocol", "Facility", "AppName", "Hostname", "Socket", "MaxMessageSize", "ConnectTimeout"};

bool ReadSyslogOptions(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure)
{
    for (const char* option : kSyslogOptions)
        if (std::string value = AProps.GetProperty(APrefix + "." + option); !value.empty())
            AStructure.SetProperty(option, value);
    return true;
}

// The layout of an appender for which one is optional: the one named, if any.
void SetOptionalLayout(TAppender& AAppender, const TAppenderStructure& AStructure)
{
    if (!AStructure.GetProperty("Layout.Type").empty())
        if (std::unique_ptr<TLayout> layout = TInstantiator::InstantiateLayout(AStructure))
            AAppender.SetLayout(std::move(layout));
}

// A whole number from AMin to AMax for AOption, else EConvertError.
long long WholeNumberOf(const std::string& AValue, const char* AOption, long long AMin, long long AMax)
{
    long long value = 0;
    if (!TryStrToInt(AValue, value) || value < AMin || value > AMax)
        throw EConvertError(
            "'" + AValue + "' is not a " + AOption + " from " + std::to_string(AMin) + " to " + std::to_string(AMax));
    return value;
}

// A value that cannot be used raises EConvertError (the appender is left out), as a bad
// RollPeriod of a rolling file appender does.
std::unique_ptr<TAppender> CreateSyslogAppender(const TAppenderStructure& AStructure, bool AStealthMode)
{
    auto created = std::make_unique<TSyslogAppender>();
    created->SetStealthMode(AStealthMode);
    if (std::string text = AStructure.GetProperty("Protocol"); !text.empty())
        created->SetProtocol(TSyslogAppender::ProtocolOf(text));
    if (std::string text = AStructure.GetProperty("Host"); !text.empty())
        created->SetHost(text);
    if (std::string text = AStructure.GetProperty("Port"); !text.empty())
        created->SetPort(static_cast<std::uint16_t>(WholeNumberOf(text, "port", 1, 65535)));
    if (std::string text = AStructure.GetProperty("Socket"); !text.empty())
        created->SetSocketPath(text);
    if (std::string text = AStructure.GetProperty("Facility"); !text.empty())
        created->SetFacility(TSyslogAppender::FacilityOf(text));
    if (std::string text = AStructure.GetProperty("AppName"); !text.empty())
        created->SetAppName(text);
    if (std::string text = AStructure.GetProperty("Hostname"); !text.empty())
        created->SetHostname(text);
    if (std::string text = AStructure.GetProperty("MaxMessageSize"); !text.empty())
        created->SetMaxMessageSize(static_cast<std::size_t>(WholeNumberOf(
            text, "message size", TSyslogAppender::MinMaxMessageSize, TSyslogAppender::MaxMaxMessageSize)));
    if (std::string text = AStructure.GetProperty("ConnectTimeout"); !text.empty())
        created->SetConnectTimeout(std::chrono::milliseconds(WholeNumberOf(text, "connect time-out in ms", 1, 60000)));
    SetOptionalLayout(*created, AStructure);
    TLogLog::Debug("TSyslogAppender created: " + created->GetDestinationInfo().Info);
    return created;
}

#ifdef _WIN32
bool ReadEventLogOptions(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure)
{
    for (const char* option : {"Source", "EventId"})
        if (std::string value = AProps.GetProperty(APrefix + "." + option); !value.empty())
            AStructure.SetProperty(option, value);
    return true;
}

std::unique_ptr<TAppender> CreateEventLogAppender(const TAppenderStructure& AStructure, bool AStealthMode)
{
    auto created = std::make_unique<TEventLogAppender>();
    created->SetStealthMode(AStealthMode);
    if (std::string text = AStructure.GetProperty("Source"); !text.empty())
        created->SetSource(text);
    if (std::string text = AStructure.GetProperty("EventId"); !text.empty())
        created->SetEventId(static_cast<std::uint32_t>(WholeNumberOf(text, "event id", 0, 65535)));
    SetOptionalLayout(*created, AStructure);
    TLogLog::Debug("TEventLogAppender created: source " + created->GetSource());
    return created;
}
#endif

// Appenders that are not file appenders and are built into the core (the database
// appender registers itself from the Database part, DatabaseAppenderKind.cpp).
constexpr TAppenderKind kAppenderKinds[] = {
    {"TSyslogAppender", ReadSyslogOptions, CreateSyslogAppender},
#ifdef _WIN32
    {"TEventLogAppender", ReadEventLogOptions, CreateEventLogAppender},
#endif
};

// The kinds that parts of the library linked in beside the core register while the program
// starts. Storage that needs neither construction nor destruction: registering does not
// depend on the order of static initialisation, and the list outlives static destruction.
constexpr std::size_t kMaxRegisteredKinds = 16;
constinit const TAppenderKind* gRegisteredKinds[kMaxRegisteredKinds] = {};
constinit std::atomic<std::size_t> gRegisteredCount{0};
std::mutex gRegisteredKindsLock; // serialises registrations; readers go by the count

// The layouts, by "Layout.Type".
struct TLayoutKind {
    const char* Name;
    std::unique_ptr<TLayout> (*Create)(const TAppenderStructure&);
};
constexpr TLayoutKind kLayoutKinds[] = {
    {"TSimpleLayout",
        [](const TAppenderStructure&) -> std::unique_ptr<TLayout> { return std::make_unique<TSimpleLayout>(); }},
    {"THTMLLayout",
        [](const TAppenderStructure& AStructure) -> std::unique_ptr<TLayout> {
            auto layout = std::make_unique<THTMLLayout>();
            std::string title = AStructure.GetProperty("Layout.Title");
            TLogLog::Debug("InstantiateLayout Title=" + title);
            layout->SetTitle(title);
            // Mark-up in messages only when the configuration asks for it.
            const bool allowMarkup = IsTrue(AStructure.GetProperty("Layout.AllowMarkup"));
            TLogLog::Debug(std::string("InstantiateLayout AllowMarkup=") + (allowMarkup ? "true" : "false"));
            layout->SetAllowMarkup(allowMarkup);
            return layout;
        }},
    {"TXMLLayout",
        [](const TAppenderStructure&) -> std::unique_ptr<TLayout> { return std::make_unique<TXMLLayout>(); }},
    {"TCSVLayout",
        [](const TAppenderStructure&) -> std::unique_ptr<TLayout> { return std::make_unique<TCSVLayout>(); }},
    {"TJSONLayout",
        [](const TAppenderStructure&) -> std::unique_ptr<TLayout> { return std::make_unique<TJSONLayout>(); }},
    {"TPatternLayout",
        [](const TAppenderStructure& AStructure) -> std::unique_ptr<TLayout> {
            return std::make_unique<TPatternLayout>(AStructure.GetProperty("Layout.Pattern"));
        }},
};

// ---------------------------------------------------------------------------------------

std::unique_ptr<TAppender> CreateAppender(
    const TAppenderStructure& AStructure, std::string_view AUser, bool AStealthMode)
{
    const std::string& type = AStructure.GetAppenderType();
    std::unique_ptr<TAppender> appender;

    if (IsFileAppenderType(type)) {
        bool filePerThread = false;
        if (IsTrue(AStructure.GetProperty("AFilePerThread"))) {
            filePerThread = true;
            TLogLog::Debug(type + " - AFilePerThread");
        }
        std::unique_ptr<TFileAppender> file;
        for (const TFileAppenderKind& kind : kFileAppenderKinds)
            if (SameText(type, kind.Name))
                file = kind.Create(AStructure, AStealthMode);
        // A file-like type name that names no file appender: nothing to build. The logger
        // reports the structure it has to leave out.
        if (!file)
            return nullptr;
        ApplyFileOptions(*file, AStructure, AUser, filePerThread);
        appender = std::move(file);
    } else if (const TAppenderKind* kind = TInstantiator::FindAppenderKind(type)) {
        appender = kind->Create(AStructure, AStealthMode);
    } else {
        return nullptr; // reported by InstantiateAppender
    }

    appender->SetName(AStructure.GetName());
    if (appender->RequiresLayout()) {
        if (std::unique_ptr<TLayout> layout = TInstantiator::InstantiateLayout(AStructure)) {
            appender->SetLayout(std::move(layout));
            TLogLog::Debug("Set layout for \"" + appender->GetName() + "\".");
        }
    }
    return appender;
}

// The queue options of an asynchronous shared appender: "QueueLimit" (a positive number of
// events; unset means no bound) and "QueueFullPolicy" ("Block", the default, "DropNewest"
// or "DropOldest"). A value that cannot be used is reported and left out.
void ApplyQueueOptions(TSharedThreadAppender& AShared, const TAppenderStructure& AStructure, bool AAsync)
{
    const std::string limitText = AStructure.GetProperty("QueueLimit");
    const std::string policyText = AStructure.GetProperty("QueueFullPolicy");
    if (limitText.empty() && policyText.empty())
        return;
    if (!AAsync) {
        TLogLog::Warn("QueueLimit and QueueFullPolicy of " + AStructure.GetName() +
            " ignored: only asynchronous appenders have a queue");
        return;
    }
    long long limit = 0;
    if (!TryStrToInt(limitText, limit) || limit <= 0) {
        TLogLog::Warn(
            "Invalid value '" + limitText + "' for QueueLimit of " + AStructure.GetName() + ", the queue has no bound");
        return;
    }
    TQueueFullPolicy policy = TQueueFullPolicy::Block;
    if (!policyText.empty() && !TryQueueFullPolicyFromName(policyText, policy))
        TLogLog::Warn(
            "Invalid value " + policyText + " for QueueFullPolicy of " + AStructure.GetName() + ", using Block");
    AShared.SetQueueLimit(static_cast<std::size_t>(limit), policy);
    TLogLog::Debug(AStructure.GetAppenderType() + " - QueueLimit=" + std::to_string(limit) +
        ", QueueFullPolicy=" + std::string(QueueFullPolicyName(policy)));
}

// The shared appender registered under the structure's name, created (from this
// structure's options) when absent. The first instantiation under a name decides.
TSharedThreadAppender* GetSharedAppender(
    const TAppenderStructure& AStructure, std::string_view AUser, bool AStealthMode, bool AAsync)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    std::string registryName = Format("%s_SharedServerThread", {AStructure.GetName()});
    for (const auto& [name, shared] : gShared)
        if (SameText(name, registryName))
            return shared.get();
    std::unique_ptr<TAppender> actual = CreateAppender(AStructure, AUser, AStealthMode);
    if (!actual)
        return nullptr;
    auto shared = std::make_unique<TSharedThreadAppender>(std::move(actual), AAsync);
    shared->SetName(registryName);
    ApplyQueueOptions(*shared, AStructure, AAsync);
    TSharedThreadAppender* result = shared.get();
    gShared.emplace_back(registryName, std::move(shared));
    return result;
}

} // namespace

void TInstantiator::Initialize()
{
    FreeAll();
}

void TInstantiator::FreeAll()
{
    std::vector<TSharedEntry> shared;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        shared.swap(gShared);
    }
    // Destroyed outside the lock: a shared appender's shutdown waits for its worker.
    shared.clear();
}

bool TInstantiator::RegisterAppenderKind(const TAppenderKind& AKind)
{
    if (!AKind.Name || !AKind.Create)
        return false;
    std::lock_guard<std::mutex> guard(gRegisteredKindsLock);
    const std::size_t count = gRegisteredCount.load(std::memory_order_relaxed);
    if (count == kMaxRegisteredKinds || FindAppenderKind(AKind.Name))
        return false;
    gRegisteredKinds[count] = &AKind;
    gRegisteredCount.store(count + 1, std::memory_order_release);
    return true;
}

const TAppenderKind* TInstantiator::FindAppenderKind(std::string_view AType)
{
    for (const TAppenderKind& kind : kAppenderKinds)
        if (kind.Name && SameText(AType, kind.Name))
            return &kind;
    const std::size_t count = gRegisteredCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (SameText(AType, gRegisteredKinds[i]->Name))
            return gRegisteredKinds[i];
    return nullptr;
}

bool TInstantiator::HasSharedAppender(std::string_view ARegistryName)
{
    std::lock_guard<std::mutex> guard(gRegistryLock);
    for (const auto& entry : gShared)
        if (SameText(entry.first, ARegistryName))
            return true;
    return false;
}

std::unique_ptr<TAppender> TInstantiator::InstantiateAppender(const TAppenderStructure& AAppenderStructure,
    std::string_view AUser, bool AInMultithreadedEnvironment, bool AStealthMode)
{
    const std::string& type = AAppenderStructure.GetAppenderType();
    bool async = SameText(AAppenderStructure.GetProperty("AsynchronousLogging"), "true");
    bool shared = SameText(AAppenderStructure.GetProperty("SharedOutputLogging"), "true");

    bool wrap = false;
    if (shared) {
        wrap = true;
    } else if (IsFileAppenderType(type)) {
        wrap = async || (AInMultithreadedEnvironment && !IsTrue(AAppenderStructure.GetProperty("AFilePerThread")));
    } else if (const TAppenderKind* kind = FindAppenderKind(type)) {
        wrap = async ||
            (kind->SharedByDefault && AInMultithreadedEnvironment &&
                !SameText(AAppenderStructure.GetProperty("SharedOutputLogging"), "false"));
    } else {
        TLogLog::Error(Format("Unknown '%s'", {type}));
    }

    if (!wrap)
        return CreateAppender(AAppenderStructure, AUser, AStealthMode);

    TSharedThreadAppender* server = GetSharedAppender(AAppenderStructure, AUser, AStealthMode, async);
    if (!server)
        return nullptr;
    auto client = std::make_unique<TClientThreadAppender>(server);
    client->SetName(Format("%s_ClientThread", {AAppenderStructure.GetName()}));
    return client;
}

std::unique_ptr<TLayout> TInstantiator::InstantiateLayout(const TAppenderStructure& AAppenderStructure)
{
    std::string type = AAppenderStructure.GetProperty("Layout.Type");
    if (type.empty()) {
        type = "TSimpleLayout";
        TLogLog::Warn("Layout not found in configuration file, using default TSimpleLayout");
    }
    TLogLog::Debug("InstantiateLayout: " + type);
    for (const TLayoutKind& kind : kLayoutKinds)
        if (SameText(type, kind.Name))
            return kind.Create(AAppenderStructure);
    return nullptr;
}

} // namespace kclog
