// The logger registry: the root logger, named loggers and per-thread loggers, each created
// on first request, and the per-user thresholds that loggers consult when they are given a
// user.
//
// Loggers are never destroyed: a pointer the registry hands out stays valid until the
// process ends, also after FreeAll and the library's shutdown (the logger then has no
// appenders and writes nothing). A configuration changes the registered loggers in place,
// so every thread keeps the logger it holds and follows the new configuration. Other
// threads may log while a configuration runs: each logger takes its new configuration in
// one step when the configuration ends (BeginConfiguration / EndConfiguration), and the
// outputs it replaces are closed before any logger opens the new ones, so a file named by
// both is released before it is opened again. A per-thread logger is released when its
// thread ends (its appenders closed); released and disposed loggers are kept for reuse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/api/Logger.h"

namespace kclog {

class TLoggerDispenser {
public:
    TLoggerDispenser() = delete;

    // Every registered logger goes back to the settings of a fresh one (default threshold
    // ALL, no user, no message types, no structures), the user thresholds are forgotten,
    // and the root logger "ROOT" is created when it does not exist yet. Inside a
    // configuration this becomes live with the rest of it when it ends; outside one, at once
    // (the loggers' appenders closed, so that a new configuration may open the same files).
    static void Initialize();
    // Every registered logger loses its threshold, structures and appenders (it writes
    // nothing from then on) and the registry counts as not initialised until the next
    // Initialize, which configures the same loggers again. Doing it twice, or before
    // Initialize, does nothing harmful.
    static void FreeAll();

    // A configuration: from BeginConfiguration to the matching EndConfiguration (they nest;
    // the outermost pair counts), changes the calling thread makes to registered loggers
    // wait, and the end makes them live in one step: each per-thread logger takes over its
    // model's new settings, the changed loggers' outputs are replaced and the replaced ones
    // closed, then (with ARenewSharedAppenders on any of the pair's ends) the shared
    // appenders are renewed (TInstantiator::Initialize). Another thread asking for a logger
    // that does not exist yet waits for the end; threads logging meanwhile go on with the
    // earlier configuration, and a logger opening its new appenders waits until the
    // replaced ones are closed.
    static void BeginConfiguration();
    static void EndConfiguration(bool ARenewSharedAppenders = false);
    // Whether the calling thread is inside BeginConfiguration / EndConfiguration.
    static bool IsConfiguringThread();

    // The logger named AModelName (created dormant when absent); the empty name gives the
    // root logger. Uninitialised: EAssertionFailed "Libreria di logging non inizializzata:
    // invocare apposita procedura".
    static TLogger* GetNamedLogger(std::string_view AModelName);
    // The calling thread's logger for the model AModelName ("THREAD <id>[-<model>]"), created
    // on first request as a multithreaded copy of the model's configuration (the root logger
    // for the empty name), following the model through later configurations, and released
    // when the thread ends; null when anything fails.
    static TLogger* GetThreadLogger(std::string_view AModelName);
    // Removes a registered logger other than the root logger from the registry and closes
    // its appenders; the object is kept for reuse by a later logger. Anything else is left
    // alone.
    static void DisposeLogger(TLogger* ALogger);

    // Records the threshold of a user (replacing an earlier one); nothing for a null level or
    // an empty user.
    static void SetUserThreshold(std::string_view AUser, const TLevel* ALevel);
    // The level name recorded for the user, or empty.
    static std::string GetUserThreshold(std::string_view AUser);

    // Whether the registry is initialised (Initialize ran, FreeAll did not since).
    static bool IsInitialized();
    // Whether ALogger is registered.
    static bool IsRegistered(const TLogger* ALogger);
    // How many loggers are registered, the root logger included.
    static std::size_t RegisteredCount();

protected:
    // The logger registered under AName, created when absent; for a multithreaded logger the
    // new one copies the configuration of the model (the root logger for an empty model name).
    static TLogger* GetOrCreateLogger(
        std::string_view AName, bool AInMultithreadedEnvironment, std::string_view AModelName);

private:
    friend class TLogger;
    // Releases the per-thread loggers of a thread when it ends.
    struct TThreadGuard;
    // For a logger building an output published by configuration ACommit: returns once the
    // outputs that configuration replaced are closed (or after a generous time, so that a
    // mistake elsewhere cannot hang the program).
    static void WaitUntilReplacedOutputsClosed(std::uint64_t ACommit);
    // Releases a per-thread logger whose thread ended, if it is still that registration.
    static void ReleaseThreadLogger(TLogger* ALogger, std::uint64_t AIncarnation);
    // Unregisters ALogger and closes its output; the caller holds the configuration lock.
    static void Release(TLogger* ALogger);
};

} // namespace kclog
