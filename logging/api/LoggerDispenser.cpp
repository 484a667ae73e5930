// The logger registry.
#include "logging/api/LoggerDispenser.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "base/Format.h"

namespace kclog {

namespace {

constexpr const char* NotInitialized = "Libreria di logging non inizializzata: invocare apposita procedura";

using TLoggerEntry = std::pair<std::string, std::unique_ptr<TLogger>>;

// The registry's state. gLoggers is empty before Initialize and after FreeAll (and when
// every logger has been disposed). Loggers of a registry replaced by a later Initialize
// move to gRetired, their outputs closed: threads may still point at them, so they live
// (writing nothing) until FreeAll.
std::mutex gLock;
std::vector<TLoggerEntry> gLoggers;
std::vector<TLoggerEntry> gRetired;
std::vector<std::pair<std::string, std::string>> gUserThresholds;
const TLevel* gDefaultThreshold = nullptr;

TLogger* FindLocked(std::string_view AName)
{
    for (auto& [name, logger] : gLoggers)
        if (SameText(name, AName))
            return logger.get();
    return nullptr;
}

} // namespace

void TLoggerDispenser::Initialize()
{
    std::vector<TLogger*> retiring;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (auto& entry : gLoggers) {
            retiring.push_back(entry.second.get());
            gRetired.push_back(std::move(entry));
        }
        gLoggers.clear();
        gDefaultThreshold = ALL;
        gUserThresholds.clear();
        gLoggers.emplace_back("ROOT", std::make_unique<TLogger>("ROOT", gDefaultThreshold));
    }
    // The earlier loggers' outputs end here, before any logger of the new registry opens
    // one, so a new configuration can reuse their files. Outside the lock: closing an output
    // may wait for its worker.
    for (TLogger* logger : retiring)
        logger->Retire();
}

void TLoggerDispenser::FreeAll()
{
    std::vector<TLoggerEntry> loggers, retired;
    {
        std::lock_guard<std::mutex> guard(gLock);
        loggers.swap(gLoggers);
        retired.swap(gRetired);
        gUserThresholds.clear();
        gDefaultThreshold = nullptr;
    }
    loggers.clear();
    retired.clear();
}

bool TLoggerDispenser::IsInitialized()
{
    std::lock_guard<std::mutex> guard(gLock);
    return !gLoggers.empty();
}

bool TLoggerDispenser::IsRegistered(const TLogger* ALogger)
{
    std::lock_guard<std::mutex> guard(gLock);
    for (const auto& entry : gLoggers)
        if (entry.second.get() == ALogger)
            return true;
    return false;
}

TLogger* TLoggerDispenser::GetOrCreateLogger(
    std::string_view AName, bool AInMultithreadedEnvironment, std::string_view AModelName)
{
    std::lock_guard<std::mutex> guard(gLock);
    Assert(!gLoggers.empty(), NotInitialized);
    if (TLogger* existing = FindLocked(AName))
        return existing;

    TLogLog::Debug(Format("Creating logger '%s', using model '%s'", {AName, AModelName}));
    auto logger = std::make_unique<TLogger>(AName, gDefaultThreshold);
    logger->SetInMultithreadedEnvironment(AInMultithreadedEnvironment);
    if (AInMultithreadedEnvironment) {
        TLogger* model = AModelName.empty() ? gLoggers.front().second.get() : FindLocked(AModelName);
        if (model)
            logger->CopyStructureFrom(*model);
        else
            TLogLog::Error(Format("Logger '%s' not found, cannot use to initialize '%s'", {AModelName, AName}));
    }
    TLogger* result = logger.get();
    gLoggers.emplace_back(std::string(AName), std::move(logger));
    return result;
}

TLogger* TLoggerDispenser::GetNamedLogger(std::string_view AModelName)
{
    if (AModelName.empty()) {
        std::lock_guard<std::mutex> guard(gLock);
        Assert(!gLoggers.empty(), NotInitialized);
        return gLoggers.front().second.get();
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

void TLoggerDispenser::DisposeLogger(TLogger* ALogger)
{
    if (!ALogger)
        return;
    std::unique_ptr<TLogger> disposed;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (auto it = gLoggers.begin(); it != gLoggers.end(); ++it) {
            if (it->second.get() == ALogger) {
                disposed = std::move(it->second);
                gLoggers.erase(it);
                break;
            }
        }
    }
    // Destroyed outside the lock: a logger's appenders may take time to close their output.
}

void TLoggerDispenser::SetUserThreshold(std::string_view AUser, const TLevel* ALevel)
{
    if (!ALevel || AUser.empty())
        return;
    std::lock_guard<std::mutex> guard(gLock);
    for (auto& [user, level] : gUserThresholds) {
        if (SameText(user, AUser)) {
            level = ALevel->Name();
            return;
        }
    }
    gUserThresholds.emplace_back(std::string(AUser), ALevel->Name());
}

std::string TLoggerDispenser::GetUserThreshold(std::string_view AUser)
{
    if (AUser.empty())
        return {};
    std::lock_guard<std::mutex> guard(gLock);
    for (const auto& [user, level] : gUserThresholds)
        if (SameText(user, AUser))
            return level;
    return {};
}

} // namespace kclog
