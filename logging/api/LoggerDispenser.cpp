// The logger registry.
#include "logging/api/LoggerDispenser.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Process.h"
#include "base/Text.h"
#include "logging/config/Instantiator.h"
#include "logging/event/LogLog.h"

namespace kclog {

namespace {

constexpr const char* NotInitialized = "Libreria di logging non inizializzata: invocare apposita procedura";

// How long a logger opening its appenders waits for the outputs a configuration replaced to
// close. Closing waits for asynchronous queues and database workers to finish; this bound
// only keeps an unforeseen cycle from hanging the program.
constexpr auto ReplacedOutputsWait = std::chrono::seconds(30);

// Names and users are compared ignoring ASCII case: upper-cased, they are the maps' keys.
std::string KeyOf(std::string_view AName)
{
    return UpperCase(AName);
}

// The registry's state. It is created on first use and never destroyed, like the loggers
// it owns, so that a thread ending after static destruction still finds it.
struct TRegistry {
    // Guards everything below but the configuration lock and the gate; a leaf lock apart
    // from the diagnostics and a new logger's delivery lock.
    std::mutex FLock;
    // Held by a configuration from its start to its end, and by every creation and release
    // of a logger, which so never overlap a configuration. Taken before FLock.
    std::recursive_mutex FConfigLock;

    bool FInitialized = false;
    TLogger* FRoot = nullptr;
    std::unordered_map<std::string, TLogger*> FByName;
    // Per-thread loggers and the name of their model.
    std::unordered_map<const TLogger*, std::string> FThreadModels;
    // Every logger ever made; released ones wait in FPool to be reused.
    std::vector<std::unique_ptr<TLogger>> FAll;
    std::vector<TLogger*> FPool;
    std::uint64_t FNextIncarnation = 1;
    std::unordered_map<std::string, std::string> FUserThresholds;
    const TLevel* FDefaultThreshold = nullptr;

    // The configuration in progress (FConfigLock held).
    bool FRenewShared = false;
    std::uint64_t FNextCommit = 1;

    // The gate: the configuration whose replaced outputs are being closed (0: none).
    std::mutex FGateLock;
    std::condition_variable FGateOpen;
    std::uint64_t FClosingCommit = 0;
};

TRegistry& Registry()
{
    static TRegistry* registry = new TRegistry;
    return *registry;
}

thread_local int tConfigurationDepth = 0;

TLogger* FindLocked(TRegistry& R, std::string_view AName)
{
    auto it = R.FByName.find(KeyOf(AName));
    return it == R.FByName.end() ? nullptr : it->second;
}

std::vector<TLogger*> RegisteredLocked(TRegistry& R)
{
    std::vector<TLogger*> loggers;
    loggers.reserve(R.FByName.size());
    for (const auto& entry : R.FByName)
        loggers.push_back(entry.second);
    return loggers;
}

} // namespace

// The per-thread loggers the calling thread created, released when it ends. Its destructor
// touches nothing but its own list and the registry (which is never destroyed).
//
// Linux only. In the Windows build the MinGW runtime keeps thread_local objects in emulated
// storage that it frees, as a thread ends, before the destructors of those objects run, and
// any later callback (a fiber-local slot's) finds the thread's other thread-local state gone:
// releasing outputs there crashed under Wine now and then. So on Windows a thread's loggers
// stay until the next FreeAll or configuration, as they always did.
struct TLoggerDispenser::TThreadGuard {
    std::vector<std::pair<TLogger*, std::uint64_t>> FLoggers;
    ~TThreadGuard()
    {
        for (const auto& [logger, incarnation] : FLoggers)
            TLoggerDispenser::ReleaseThreadLogger(logger, incarnation);
    }
};

bool TLoggerDispenser::IsConfiguringThread()
{
    return tConfigurationDepth > 0;
}

void TLoggerDispenser::BeginConfiguration()
{
    Registry().FConfigLock.lock();
    ++tConfigurationDepth;
}

void TLoggerDispenser::EndConfiguration(bool ARenewSharedAppenders)
{
    TRegistry& R = Registry();
    R.FRenewShared = R.FRenewShared || ARenewSharedAppenders;
    if (tConfigurationDepth > 1) {
        --tConfigurationDepth;
        R.FConfigLock.unlock();
        return;
    }
    std::vector<TLogger*> loggers;
    std::vector<std::pair<TLogger*, TLogger*>> threadLoggers; // logger, model (may be null)
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        loggers = RegisteredLocked(R);
        for (const auto& [logger, model] : R.FThreadModels)
            threadLoggers.emplace_back(const_cast<TLogger*>(logger), model.empty() ? R.FRoot : FindLocked(R, model));
    }
    // Each per-thread logger follows its model (still deferred: this thread configures).
    for (const auto& [logger, model] : threadLoggers) {
        if (model && (model->FChanged || logger->FChanged))
            logger->CopyStructureFrom(*model);
    }
    const std::uint64_t commit = R.FNextCommit++;
    {
        std::lock_guard<std::mutex> gate(R.FGateLock);
        R.FClosingCommit = commit;
    }
    std::vector<std::shared_ptr<TLogger::TOutput>> replaced;
    for (TLogger* logger : loggers) {
        if (!logger->FChanged)
            continue;
        logger->FChanged = false;
        replaced.push_back(logger->PublishSettings(commit));
    }
    // No delivery holds a replaced output any more (each was swapped under its logger's
    // delivery lock): dropping them closes their appenders, before the shared appenders
    // they forwarded to are renewed.
    replaced.clear();
    if (R.FRenewShared)
        TInstantiator::Initialize();
    R.FRenewShared = false;
    {
        std::lock_guard<std::mutex> gate(R.FGateLock);
        R.FClosingCommit = 0;
    }
    R.FGateOpen.notify_all();
    --tConfigurationDepth;
    R.FConfigLock.unlock();
}

void TLoggerDispenser::WaitUntilReplacedOutputsClosed(std::uint64_t ACommit)
{
    TRegistry& R = Registry();
    std::unique_lock<std::mutex> gate(R.FGateLock);
    R.FGateOpen.wait_for(gate, ReplacedOutputsWait, [&] { return R.FClosingCommit != ACommit; });
}

void TLoggerDispenser::Initialize()
{
    TRegistry& R = Registry();
    BeginConfiguration();
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        R.FDefaultThreshold = ALL;
        R.FUserThresholds.clear();
        R.FInitialized = true;
        if (!R.FRoot) {
            R.FAll.push_back(std::make_unique<TLogger>("ROOT", ALL));
            R.FRoot = R.FAll.back().get();
            R.FRoot->FIncarnation = R.FNextIncarnation++;
            R.FRoot->FRegistered.store(true, std::memory_order_release);
            R.FByName.emplace(KeyOf("ROOT"), R.FRoot);
        }
        for (TLogger* logger : RegisteredLocked(R)) {
            logger->ResetSettings(ALL);
            logger->FChanged = true;
        }
    }
    EndConfiguration();
}

void TLoggerDispenser::FreeAll()
{
    TRegistry& R = Registry();
    BeginConfiguration();
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        R.FInitialized = false;
        R.FUserThresholds.clear();
        R.FDefaultThreshold = nullptr;
        for (TLogger* logger : RegisteredLocked(R)) {
            logger->ResetSettings(nullptr);
            logger->FChanged = true;
        }
    }
    EndConfiguration();
}

bool TLoggerDispenser::IsInitialized()
{
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> guard(R.FLock);
    return R.FInitialized;
}

bool TLoggerDispenser::IsRegistered(const TLogger* ALogger)
{
    if (!ALogger)
        return false;
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> guard(R.FLock);
    auto it = R.FByName.find(KeyOf(ALogger->GetName()));
    return it != R.FByName.end() && it->second == ALogger;
}

std::size_t TLoggerDispenser::RegisteredCount()
{
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> guard(R.FLock);
    return R.FByName.size();
}

TLogger* TLoggerDispenser::GetOrCreateLogger(
    std::string_view AName, bool AInMultithreadedEnvironment, std::string_view AModelName)
{
    TRegistry& R = Registry();
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        Assert(R.FInitialized, NotInitialized);
        if (TLogger* existing = FindLocked(R, AName))
            return existing;
    }
    // A new logger is made outside any configuration: it starts from settled models.
    std::lock_guard<std::recursive_mutex> configuration(R.FConfigLock);
    std::lock_guard<std::mutex> guard(R.FLock);
    Assert(R.FInitialized, NotInitialized);
    if (TLogger* existing = FindLocked(R, AName))
        return existing;

    TLogLog::Debug(Format("Creating logger '%s', using model '%s'", {AName, AModelName}));
    TLogger* logger = nullptr;
    if (!R.FPool.empty()) {
        logger = R.FPool.back();
        R.FPool.pop_back();
        logger->Renew(AName, R.FDefaultThreshold);
    } else {
        R.FAll.push_back(std::make_unique<TLogger>(AName, R.FDefaultThreshold));
        logger = R.FAll.back().get();
    }
    logger->FIncarnation = R.FNextIncarnation++;
    logger->SetInMultithreadedEnvironment(AInMultithreadedEnvironment);
    logger->FRegistered.store(true, std::memory_order_release);
    R.FByName.emplace(KeyOf(AName), logger);
    if (AInMultithreadedEnvironment) {
        R.FThreadModels.emplace(logger, std::string(AModelName));
        TLogger* model = AModelName.empty() ? R.FRoot : FindLocked(R, AModelName);
        if (model && model != logger)
            logger->CopyStructureFrom(*model);
        else
            TLogLog::Error(Format("Logger '%s' not found, cannot use to initialize '%s'", {AModelName, AName}));
#ifndef _WIN32
        // Released when this thread ends.
        static thread_local TThreadGuard tGuard;
        tGuard.FLoggers.emplace_back(logger, logger->FIncarnation);
#endif
    }
    return logger;
}

TLogger* TLoggerDispenser::GetNamedLogger(std::string_view AModelName)
{
    if (AModelName.empty()) {
        TRegistry& R = Registry();
        std::lock_guard<std::mutex> guard(R.FLock);
        Assert(R.FInitialized, NotInitialized);
        return R.FRoot;
    }
    return GetOrCreateLogger(AModelName, false, "");
}

TLogger* TLoggerDispenser::GetThreadLogger(std::string_view AModelName)
{
    try {
        std::string name("THREAD ");
        name += std::to_string(static_cast<std::uint32_t>(GetThreadIdentifier()));
        if (!AModelName.empty()) {
            name += '-';
            name += AModelName;
        }
        return GetOrCreateLogger(name, true, AModelName);
    } catch (...) {
        return nullptr;
    }
}

void TLoggerDispenser::Release(TLogger* ALogger)
{
    TRegistry& R = Registry();
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        R.FByName.erase(KeyOf(ALogger->GetName()));
        R.FThreadModels.erase(ALogger);
        ALogger->FRegistered.store(false, std::memory_order_release);
    }
    // Closed outside the registry lock: closing an output may wait for its worker.
    ALogger->ResetSettings(nullptr);
    ALogger->FChanged = false;
    ALogger->PublishSettings(0).reset();
    std::lock_guard<std::mutex> guard(R.FLock);
    R.FPool.push_back(ALogger);
}

void TLoggerDispenser::DisposeLogger(TLogger* ALogger)
{
    if (!ALogger)
        return;
    TRegistry& R = Registry();
    std::lock_guard<std::recursive_mutex> configuration(R.FConfigLock);
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        if (ALogger == R.FRoot)
            return;
        auto it = R.FByName.find(KeyOf(ALogger->GetName()));
        if (it == R.FByName.end() || it->second != ALogger)
            return;
    }
    Release(ALogger);
}

void TLoggerDispenser::ReleaseThreadLogger(TLogger* ALogger, std::uint64_t AIncarnation)
{
    TRegistry& R = Registry();
    std::lock_guard<std::recursive_mutex> configuration(R.FConfigLock);
    {
        std::lock_guard<std::mutex> guard(R.FLock);
        if (ALogger->FIncarnation != AIncarnation || !R.FThreadModels.count(ALogger))
            return;
    }
    Release(ALogger);
}

void TLoggerDispenser::SetUserThreshold(std::string_view AUser, const TLevel* ALevel)
{
    if (!ALevel || AUser.empty())
        return;
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> guard(R.FLock);
    R.FUserThresholds[KeyOf(AUser)] = ALevel->Name();
}

std::string TLoggerDispenser::GetUserThreshold(std::string_view AUser)
{
    if (AUser.empty())
        return {};
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> guard(R.FLock);
    auto it = R.FUserThresholds.find(KeyOf(AUser));
    return it == R.FUserThresholds.end() ? std::string() : it->second;
}

} // namespace kclog
