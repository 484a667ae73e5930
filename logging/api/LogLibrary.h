// The library facade: the one set of calls through which an application uses the logging
// library.
//
//   TLogLibrary::BasicConfiguration("app.log", INFO, false);   // or LoadConfigurationFromFile
//   TLogLibrary::Info("started");                             // the calling thread's logger
//   ...                                                       // other threads:
//   TLogLibrary::SetCurrentLogger(TLogLibrary::GetThreadLogger(""));
//   ...
//   TLogLibrary::FreeAll();                                   // before the application ends
//
// Logging calls go to the calling thread's current logger and do nothing when the thread
// has none. A configuration and FreeAll may run while other threads log: every logger takes
// the new configuration whole when it ends (TLoggerDispenser). ForceCurrentWorkDirectory
// runs while no other thread uses the library. InitializeLogLibraryUnits
// (LogLibraryUnits.h) must have run first.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/ThreadLocal.h"
#include "logging/event/LogLevel.h"
#include "logging/api/Logger.h"
#include "logging/event/ThreadContext.h"

namespace kclog {

namespace detail {
// The calling thread's current logger (TLogLibrary::SetCurrentLogger); owned by the
// registry, never by the facade. Visible here so that the logging calls are inline.
struct TCurrentLogger {
    TLogger* Logger = nullptr;
};
inline TLogger*& CurrentLogger()
{
    return ThreadLocal<TCurrentLogger>().Logger;
}
} // namespace detail

class TLogLibrary {
public:
    TLogLibrary() = delete;

    // --- configuration and shutdown ------------------------------------------------------
    // One file appender ("BASIC") on the root logger, at ALogLevel, plain or HTML, appending
    // to ALogFilename (a bare name lies in the work directory; a relative directory part is
    // taken against the current directory). The root logger becomes the calling thread's
    // current logger; the file is created with the first accepted message.
    static void BasicConfiguration(std::string_view ALogFilename, const TLevel* ALogLevel, bool AHtmlLayout);
    // Configures from a property file (a bare name lies in the work directory); a missing or
    // unreadable file is reported in the diagnostics only. The root logger becomes the
    // calling thread's current logger.
    static void LoadConfigurationFromFile(std::string_view AFileName, std::string_view ADbConnString);
    // Closes every logger's appenders and destroys the shared appenders (an asynchronous one
    // first writes everything queued), forgets the forced work directory and closes the
    // diagnostics file. The calling thread's current logger becomes null; the loggers stay
    // valid and write nothing until a new configuration. Library shutdown
    // (FinalizeLogLibraryUnits, also run at process exit) calls it for an application that
    // did not.
    static void FreeAll();

    // --- current logger and registry -----------------------------------------------------
    static void SetCurrentLogger(TLogger* ALogger);
    static TLogger* GetCurrentLogger();
    static TLogger* GetNamedLogger(std::string_view AModelName);
    static TLogger* GetThreadLogger(std::string_view AModelName);
    static void DisposeLogger(TLogger* ALogger);

    // --- logging through the current logger ----------------------------------------------
    // Inline: a thread without a logger, or a message below its threshold, costs a
    // thread-local read and a comparison.
    static void Fatal(
        std::string_view AMsg, const std::exception* AException = nullptr, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Fatal(AMsg, AException, AMessageType);
    }
    static void Error(
        std::string_view AMsg, const std::exception* AException = nullptr, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Error(AMsg, AException, AMessageType);
    }
    static void Error(std::string_view AMsg, std::string_view CallStack, const std::exception* AException,
        std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Error(AMsg, CallStack, AException, AMessageType);
    }
    static void Warn(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Warn(AMsg, AMessageType);
    }
    static void Info(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Info(AMsg, AMessageType);
    }
    static void AdvInfo(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->AdvInfo(AMsg, AMessageType);
    }
    static void Debug(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Debug(AMsg, AMessageType);
    }
    static void Trace(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Trace(AMsg, AMessageType);
    }
    static void Log(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType = {},
        const std::exception* AException = nullptr)
    {
        if (TLogger* logger = detail::CurrentLogger())
            logger->Log(ALevel, AMsg, AMessageType, AException);
    }
    // The format-string calls through the current logger, as the logger's own (Infof,
    // TMessageType, Errorf with an exception first): checked at compile time, formatted only
    // when the message is accepted, the place of the call carried by the event.
    template <typename... TArgs> static void Logf(const TLevel* ALevel, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(ALevel, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs>
    static void Logf(const TLevel* ALevel, TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(ALevel, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Fatalf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Fatal, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Fatalf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Fatal, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Errorf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Error, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Errorf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Error, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Warnf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Warn, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Warnf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Warn, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Infof(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Info, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Infof(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Info, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void AdvInfof(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::AdvInfo, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void AdvInfof(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::AdvInfo, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Debugf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Debug, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Debugf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Debug, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Tracef(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Trace, {}, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs> static void Tracef(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Trace, AType.Name, nullptr, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs>
    static void Fatalf(const std::exception& AException, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Fatal, {}, &AException, AFormat, std::forward<TArgs>(AArgs)...);
    }
    template <typename... TArgs>
    static void Errorf(const std::exception& AException, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        Formatted(Levels::Error, {}, &AException, AFormat, std::forward<TArgs>(AArgs)...);
    }

    // False when the calling thread has no current logger.
    static bool IsLoggingActive(const TLevel* ALevel, std::string_view AMessageType = {});
    static void CheckWhetherClearOlderLogs();

    // Writes one message alone into ALogFileName (its content is replaced) through a
    // temporary logger, without touching the current logger. Calls are serialised. Before
    // any configuration: EAssertionFailed "Libreria di logging non inizializzata: invocare
    // apposita procedura".
    static void LogOnce(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType,
        const std::exception* AException, std::string_view ALogFileName);

    // --- per-thread context --------------------------------------------------------------
    // Sets AKey to AValue in the calling thread's context until the returned guard goes;
    // every event the thread logs meanwhile carries it (layouts write it: %X{key}, the JSON
    // layout's "context"). Pushing a key again shadows its value until that guard goes.
    [[nodiscard]] static TContextGuard PushContext(std::string_view AKey, std::string_view AValue)
    {
        return TThreadContext::Push(AKey, AValue);
    }
    // A copy of the calling thread's context: each key once with its current value, in key
    // order.
    static TContextEntries GetContext() { return TThreadContext::Current(); }

    // --- work directory ------------------------------------------------------------------
    // Where bare file names are resolved from now on (a delimiter is appended when missing);
    // the empty text goes back to the executable's directory.
    static void ForceCurrentWorkDirectory(std::string_view ADirectory);

    // --- diagnostics file ------------------------------------------------------------------
    // Where the following configurations write the library's diagnostics: a bare name lies
    // in the work directory, a relative directory part is taken against the current
    // directory. The empty text goes back to the default, beside the executable. A
    // configuration file's "LogLibrary.diagnosticsFile" takes precedence over this for that
    // configuration. Stays set until changed or until the library's units are finalized.
    static void SetDiagnosticsFileName(std::string_view AFileName);
    // The diagnostics file of the latest configuration; before any, the one the next will
    // open. By default the executable's path with its extension replaced by
    // ".LogLibrary.log". When a chosen file cannot be created, the default is used instead.
    static std::string DiagnosticsFileName();

private:
    // The current logger's inline threshold test, then its formatting call.
    template <typename... TArgs>
    static void Formatted(const TLevel* ALevel, std::string_view AType, const std::exception* AException,
        const TFormat<TArgs...>& AFormat, TArgs&&... AArgs)
    {
        TLogger* logger = detail::CurrentLogger();
        if (logger && ALevel && logger->PassesThreshold(ALevel->IntValue()))
            logger->LogFormatted(
                ALevel, AType, AException, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }

    // Starts a configuration: frees the earlier one and opens the diagnostics in
    // AChosenDiagnostics (empty: the facade's setting or the default).
    static void InitializeLibrary(std::string_view AChosenDiagnostics = {});
};

// The facade's context calls under shorter names:
//   const auto request = kclog::PushContext("request", id);
[[nodiscard]] inline TContextGuard PushContext(std::string_view AKey, std::string_view AValue)
{
    return TThreadContext::Push(AKey, AValue);
}
inline TContextEntries GetContext()
{
    return TThreadContext::Current();
}

// Start-up and shutdown of the facade's unit (called by InitializeLogLibraryUnits and
// FinalizeLogLibraryUnits): switches exception tracking on; at shutdown runs FreeAll, then
// switches exception tracking off.
void InitializeLogLibraryUnit();
void FinalizeLogLibraryUnit();

} // namespace kclog
