// The logger registry: the root logger, named loggers and per-thread loggers, each created
// on first request, and the per-user thresholds that loggers consult when they are given a
// user. The registry owns its loggers.
//
// Initialize and FreeAll run while no other thread uses the library (configuration and
// shutdown). GetOrCreateLogger and DisposeLogger are serialised by the registry lock, which
// is held across a whole creation, so two threads asking for one name get one logger.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "logging/api/Logger.h"

namespace kclog {

class TLoggerDispenser {
public:
    TLoggerDispenser() = delete;

    // A fresh registry: default threshold ALL, no user thresholds, the root logger "ROOT" as
    // entry 0. Loggers of an earlier registry are retired (TLogger::Retire: their appenders
    // closed, so the new configuration may open the same files) but stay alive, writing
    // nothing, until FreeAll, since other threads may still point at them.
    static void Initialize();
    // Destroys every logger (registered ones and those of earlier registries) and empties the
    // registry. Doing it twice, or before Initialize, does nothing.
    static void FreeAll();

    // The logger named AModelName (created dormant when absent); the empty name gives the
    // root logger. Uninitialised: EAssertionFailed "Libreria di logging non inizializzata:
    // invocare apposita procedura".
    static TLogger* GetNamedLogger(std::string_view AModelName);
    // The calling thread's logger for the model AModelName ("THREAD <id>[-<model>]"), created
    // on first request as a multithreaded copy of the model's configuration (the root logger
    // for the empty name); null when anything fails.
    static TLogger* GetThreadLogger(std::string_view AModelName);
    // Destroys a registered logger and removes it; anything else is left alone.
    static void DisposeLogger(TLogger* ALogger);

    // Records the threshold of a user (replacing an earlier one); nothing for a null level or
    // an empty user.
    static void SetUserThreshold(std::string_view AUser, const TLevel* ALevel);
    // The level name recorded for the user, or empty.
    static std::string GetUserThreshold(std::string_view AUser);

    // Whether a registry with at least one logger exists.
    static bool IsInitialized();
    // Whether ALogger is registered.
    static bool IsRegistered(const TLogger* ALogger);

protected:
    // The logger registered under AName, created when absent; for a multithreaded logger the
    // new one copies the configuration of the model (the root logger for an empty model name).
    static TLogger* GetOrCreateLogger(
        std::string_view AName, bool AInMultithreadedEnvironment, std::string_view AModelName);
};

} // namespace kclog
