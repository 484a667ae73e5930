// The logger: a named source of log messages with a threshold level, an optional user, a
// set of enabled message types and a list of appender structures. It builds its appenders
// from the structures lazily, the first time it has an event to write, and from then on
// hands every accepted message, as one logging event, to each appender in turn.
//
// Any logger may be used from any number of threads at once: every thread builds its events
// in a record of its own, and the logger hands one event at a time to its appenders (its
// delivery lock, uncontended for a per-thread logger, serialises the threads that share a
// named or the root logger).
//
// A logger keeps two copies of its configuration. The settings (levels, message types,
// structures, backtrace) are what the configuring thread reads and writes. The live copy is
// what logging reads: the threshold (one atomic), the message types (an immutable list
// swapped whole) and the output (the structures with the appenders built from them, swapped
// whole under the delivery lock). A change made outside a configuration reaches the live
// copy at once; while the dispenser runs a configuration (TLoggerDispenser::
// BeginConfiguration), a registered logger's changes stay in its settings until the
// configuration ends, and then replace its live copy in one step, so that threads logging
// meanwhile see the old configuration or the new one, never a mixture.
// Logging never disturbs the caller: errors raised while an accepted message is handled are
// swallowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/RecursiveLock.h"
#include "logging/config/AppenderStructure.h"
#include "logging/event/LogLevel.h"
#include "logging/event/LoggingEvent.h"
#include "logging/output/Appender.h"

// <windows.h> defines GetComputerName as a macro: set aside while the logger is declared.
#pragma push_macro("GetComputerName")
#undef GetComputerName

namespace kclog {

// The format string of a format-string logging call ("copied {} files to {}"), checked
// against the call's arguments when the program is compiled, and the place of the call.
// fmt::runtime(text) passes a format known only at run time; it is checked when the
// message is formatted, and a message that cannot be formatted is not written.
template <typename... TArgs> struct TFormatString {
    template <typename TText>
    requires std::is_convertible_v<const TText&, std::string_view>
    consteval TFormatString(const TText& AText, TSourceLocation AWhere = TSourceLocation::Current())
        : Text(AText)
        , Where(AWhere)
    {
    }
    TFormatString(fmt::basic_runtime<char> AText, TSourceLocation AWhere = TSourceLocation::Current())
        : Text(AText)
        , Where(AWhere)
    {
    }
    fmt::format_string<TArgs...> Text;
    TSourceLocation Where;
};
// The parameter type of the format-string calls: the arguments alone decide TArgs.
template <typename... TArgs> using TFormat = TFormatString<std::type_identity_t<TArgs>...>;

// The message type of a format-string call, named as such so that it cannot be taken for
// the format: Infof(TMessageType("SQL"), "{} rows", n).
struct TMessageType {
    explicit constexpr TMessageType(std::string_view AName)
        : Name(AName)
    {
    }
    std::string_view Name;
};

class TLogger {
public:
    // A dormant logger with AThreshold as threshold and default threshold.
    TLogger(std::string_view AName, const TLevel* AThreshold);
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;
    ~TLogger();

    // --- configuration -------------------------------------------------------------------
    // Sets the threshold and the default threshold. AValue must not be null.
    void SetLevel(const TLevel* AValue);
    // The threshold of the logger's settings (during a configuration, the one it will have).
    const TLevel* GetLevel() const { return FSettingsLevel.load(std::memory_order_acquire); }
    const TLevel* GetDefaultLevel() const { return FDefaultLevel; }
    const std::string& GetName() const { return FName; }
    // Sets the user; a user with a threshold recorded in the dispenser gets that threshold,
    // the empty user restores the default threshold.
    void SetUser(std::string_view AValue);
    const std::string& GetUser() const { return FSettingsUser; }
    bool IsOperational() const { return FIsOperational.load(std::memory_order_acquire); }
    bool GetInMultithreadedEnvironment() const { return FInMultithreadedEnvironment; }
    void SetInMultithreadedEnvironment(bool AValue) { FInMultithreadedEnvironment = AValue; }
    // The computer's name as the logger stamps it on events; GetComputerNameText is the same
    // getter under a name that <windows.h> does not take.
    const std::string& GetComputerName() const { return FComputerName; }
    const std::string& GetComputerNameText() const { return FComputerName; }
    const std::string& GetProgramName() const { return FProgramName; }

    void EnableMessageType(std::string_view AMessageType);
    const std::vector<std::string>& GetMessageTypes() const { return FMessageTypes; }
    // Appends the structure, which the logger owns from then on; null is ignored. Structures
    // added while operational take effect the next time the logger becomes operational.
    void AddAppenderStructure(std::unique_ptr<TAppenderStructure> AAppenderStructure);
    const TAppenderStructureList& GetAppenderStructures() const { return FAppenderStructureList; }
    // Takes over the thresholds, message types and (deep copies of) the structures of a model
    // logger; the user, the name and the multithreaded flag stay. The logger becomes dormant.
    void CopyStructureFrom(const TLogger& ALogger);
    // True: builds one appender per structure (a structure whose appender cannot be built is
    // skipped with an error diagnostic); false: destroys all appenders.
    void SetOperational(bool AValue, bool AStealthMode);
    // Ends the logger's output: destroys its appenders (footers written, files released) and
    // drops its structures. The logger stays usable and writes nothing until it is given
    // structures again.
    void Retire();

    // --- backtrace -----------------------------------------------------------------------
    // Opt-in: the logger keeps the last ACapacity events below its threshold in a ring, and
    // writes them, oldest first and framed by a start and an end line, just before an event
    // at or above ATrigger (null: ERROR). The ring is emptied by that; each thread's logger
    // keeps its own. While a backtrace is kept, every logging call builds its message, also
    // below the threshold. ACapacity 0 (or less) turns it off and drops what was kept.
    void EnableBacktrace(int ACapacity, const TLevel* ATrigger = nullptr);
    void DisableBacktrace() { EnableBacktrace(0); }
    int GetBacktraceCapacity() const;
    const TLevel* GetBacktraceTrigger() const;

    // --- appenders -----------------------------------------------------------------------
    // Appends the appender, which the logger owns from then on.
    void AddAppender(std::unique_ptr<TAppender> AAppender);
    void RemoveAppender(std::string_view AName);
    void RemoveAllAppenders();
    // The first appender with that name (ignoring case), or null.
    TAppender* GetAppender(std::string_view AName) const;
    int AppenderCount() const;
    TAppender* GetAppenderAt(int AIndex) const;

    // --- logging -------------------------------------------------------------------------
    // Whether a level of value ALevelValue passes the threshold: the first, inline test of
    // every logging call, so that a message below the threshold costs next to nothing.
    // The threshold may be set by another thread meanwhile (a user's threshold, a
    // reconfiguration): the read is one relaxed atomic load, whole on the 32-bit build too.
    bool PassesThreshold(std::int32_t ALevelValue) const
    {
        return ALevelValue >= FThresholdValue.load(std::memory_order_relaxed);
    }
    // The acceptance test: ALevel passes the threshold, and the message type is empty or
    // enabled, or else ALevel passes ERROR. A null level is never accepted.
    bool IsLoggingActive(const TLevel* ALevel, std::string_view AMessageType) const
    {
        if (!ALevel || !PassesThreshold(ALevel->IntValue()))
            return false;
        return AMessageType.empty() || IsTypeAccepted(ALevel, AMessageType);
    }
    // Logs one message. With an exception and no call stack, the stack of the calling
    // thread's latest exception is attached. Every appender receives the event, also when an
    // appender before it fails.
    void Log(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType = {},
        const std::exception* AException = nullptr);
    void Log(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType, std::string_view ACallStack,
        const std::exception* AException);

    // The level calls test the threshold inline; only a message that passes it leaves.
    void Fatal(std::string_view AMsg, const std::exception* AException = nullptr, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Fatal))
            Log(Levels::Fatal, AMsg, AMessageType, AException);
    }
    void Error(std::string_view AMsg, const std::exception* AException = nullptr, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Error))
            Log(Levels::Error, AMsg, AMessageType, AException);
    }
    void Error(std::string_view AMsg, std::string_view ACallStack, const std::exception* AException,
        std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Error))
            Log(Levels::Error, AMsg, AMessageType, ACallStack, AException);
    }
    void Warn(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Warn))
            Log(Levels::Warn, AMsg, AMessageType);
    }
    void Info(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Info))
            Log(Levels::Info, AMsg, AMessageType);
    }
    void AdvInfo(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::AdvInfo))
            Log(Levels::AdvInfo, AMsg, AMessageType);
    }
    void Debug(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Debug))
            Log(Levels::Debug, AMsg, AMessageType);
    }
    void Trace(std::string_view AMsg, std::string_view AMessageType = {})
    {
        if (PassesThreshold(TLevelValue::Trace))
            Log(Levels::Trace, AMsg, AMessageType);
    }

    // The format-string calls: Infof("copied {} files to {}", n, path). The format is
    // checked against the arguments at compile time, and the message is formatted only
    // when it is accepted (threshold, then message type). The event carries the place of
    // the call (the pattern layout's %F, %N and %M, the JSON layout's "source"). Errorf and
    // Fatalf take an exception first, as Error and Fatal do.
    template <typename... TArgs> void Logf(const TLevel* ALevel, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (ALevel && PassesThreshold(ALevel->IntValue()))
            LogFormatted(ALevel, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs>
    void Logf(const TLevel* ALevel, TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (ALevel && PassesThreshold(ALevel->IntValue()))
            LogFormatted(ALevel, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Fatalf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Fatal))
            LogFormatted(Levels::Fatal, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Fatalf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Fatal))
            LogFormatted(
                Levels::Fatal, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Errorf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Error))
            LogFormatted(Levels::Error, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Errorf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Error))
            LogFormatted(
                Levels::Error, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Warnf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Warn))
            LogFormatted(Levels::Warn, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Warnf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Warn))
            LogFormatted(
                Levels::Warn, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Infof(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Info))
            LogFormatted(Levels::Info, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Infof(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Info))
            LogFormatted(
                Levels::Info, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void AdvInfof(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::AdvInfo))
            LogFormatted(Levels::AdvInfo, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void AdvInfof(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::AdvInfo))
            LogFormatted(
                Levels::AdvInfo, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Debugf(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Debug))
            LogFormatted(Levels::Debug, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Debugf(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Debug))
            LogFormatted(
                Levels::Debug, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Tracef(TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Trace))
            LogFormatted(Levels::Trace, {}, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs> void Tracef(TMessageType AType, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Trace))
            LogFormatted(
                Levels::Trace, AType.Name, nullptr, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs>
    void Fatalf(const std::exception& AException, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Fatal))
            LogFormatted(Levels::Fatal, {}, &AException, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    template <typename... TArgs>
    void Errorf(const std::exception& AException, TFormat<TArgs...> AFormat, TArgs&&... AArgs)
    {
        if (PassesThreshold(TLevelValue::Error))
            LogFormatted(Levels::Error, {}, &AException, AFormat.Where, AFormat.Text, fmt::make_format_args(AArgs...));
    }
    // What the format-string calls leave for: the acceptance test, then the formatting and
    // the event. A format that fails at run time (fmt::runtime) writes nothing.
    void LogFormatted(const TLevel* ALevel, std::string_view AMessageType, const std::exception* AException,
        const TSourceLocation& AWhere, fmt::string_view AFormat, fmt::format_args AArgs);

    // The call stack recorded at the latest exception of a thread, one frame per line, each
    // ending in CR LF; "Callstack unavailable" when nothing was recorded. 0 or -1 mean the
    // calling thread.
    static std::string GetCallStack(std::int64_t AThreadID);
    // The call stack recorded when AException itself was thrown, in the same form;
    // "Callstack unavailable" when its throw was not recorded (never thrown, a copy, or
    // thrown long before).
    static std::string GetCallStackOf(const std::exception& AException);

    // --- output queries ------------------------------------------------------------------
    // Makes the logger operational, then asks every database appender to clear older logs
    // when its setting says so.
    void CheckWhetherClearOlderLogs();
    // Redirects the first file structure to AOutputFileName (a bare name goes to the work
    // directory; the structure's extension wins). False when there is no file structure.
    // Only on a dormant logger.
    bool SetOutputFilenameForFirstFileAppender(std::string& AOutputFileName);
    // The file name of the first file appender; only on an operational logger.
    std::string GetOutputFilenameForFirstFileAppender() const;
    std::string GetOutputDirectoryForFirstFileAppender() const;
    std::string GetOutputExtensionForFirstFileAppender() const;
    bool IsFirstFileAppenderInHTML() const;
    // The destination of the first appender (dtError when there is none); only on an
    // operational logger.
    TAppenderDestinationInfo GetDestinationInfoForFirstAppender() const;

private:
    friend class TLoggerDispenser;

    // The live output: the structures it is built from and, once built, its appenders.
    // Replaced whole by a configuration; read and changed only under the delivery lock.
    struct TOutput {
        std::shared_ptr<const TAppenderStructureList> FStructures;
        bool FBuilt = false;
        std::vector<std::pair<std::string, std::unique_ptr<TAppender>>> FAppenders;
        // The configuration that published it (0: none); its appenders are built only once the
        // outputs that configuration replaced are closed.
        std::uint64_t FCommit = 0;
    };

    // A released logger taken again by the dispenser: named AName, with the settings of a
    // fresh logger (ResetSettings) made live.
    void Renew(std::string_view AName, const TLevel* AThreshold);
    // Whether a change of the settings waits for the end of the configuration in progress
    // (a registered logger, changed by the configuring thread) instead of going live at once.
    bool DefersChanges() const;
    // The settings of a fresh logger with AThreshold: no user, no message types, no
    // structures, no backtrace. For the dispenser, while it configures.
    void ResetSettings(const TLevel* AThreshold);
    // Makes the settings live in one step: a new output (the old one is returned, for the
    // caller to destroy once no lock is held), the message types, the backtrace and the
    // threshold. ACommit marks the new output (see TOutput::FCommit).
    std::shared_ptr<TOutput> PublishSettings(std::uint64_t ACommit);
    // A copy of the settings' structures, as the live output holds them.
    std::shared_ptr<const TAppenderStructureList> CopyOfStructures() const;
    // Makes the settings' message types live.
    void PublishMessageTypes();
    // Makes the settings' user live (the events' user text).
    void PublishUser();
    // The backtrace of the settings made live (the kept events dropped when it changes);
    // under the delivery lock.
    void PublishBacktraceLocked();

    // The first structure whose type names a file appender, or null.
    TAppenderStructure* FirstFileStructure() const;
    // The message-type half of the acceptance test, for a level that passed the threshold.
    bool IsTypeAccepted(const TLevel* ALevel, std::string_view AMessageType) const;
    // Sets the threshold of the settings (not the default threshold), and the live one
    // unless the change is deferred.
    void SetThreshold(const TLevel* ALevel);
    // Makes ALevel the live threshold.
    void SetLiveThreshold(const TLevel* ALevel);
    // Builds the event of an accepted message (the calling thread's record, refilled) and
    // hands it out.
    void Dispatch(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType,
        std::string_view ACallStack, const std::exception* AException, const TSourceLocation& AWhere = {});
    // Under the delivery lock: makes the logger operational when it is not, then gives the
    // event to every appender.
    void HandOut(const TLoggingEvent& AEvent);
    // SetOperational with the delivery lock held.
    void SetOperationalLocked(bool AValue, bool AStealthMode);
    // Under the delivery lock: gives one event to every appender.
    void DeliverLocked(const TLoggingEvent& AEvent);
    // Under the delivery lock: writes out and empties the backtrace ring before AEvent.
    void FlushBacktraceLocked(const TLoggingEvent& AEvent);

    // The kept events of an enabled backtrace: a ring of at most FCapacity events, FNext the
    // slot the next one goes to.
    struct TBacktrace {
        int FCapacity = 0;
        const TLevel* FTrigger = nullptr;
        std::vector<TLoggingEvent> FEvents;
        std::size_t FNext = 0;
    };

    // --- the settings (the configuring thread's copy) ---
    TAppenderStructureList FAppenderStructureList;
    const TLevel* FDefaultLevel;
    std::atomic<const TLevel*> FSettingsLevel{nullptr};
    std::vector<std::string> FMessageTypes;
    std::string FSettingsUser;
    int FBacktraceCapacity = 0;
    const TLevel* FBacktraceTrigger = nullptr;
    // Set by the dispenser while the logger is registered.
    std::atomic<bool> FRegistered{false};
    // Set when a change waits for the end of the configuration (DefersChanges); the
    // dispenser makes the settings live then and clears it.
    mutable bool FChanged = false;
    // Which registration this is (the dispenser reuses released loggers).
    std::uint64_t FIncarnation = 0;

    // --- the live copy ---
    // The live threshold level (the backtrace sorts events by it).
    std::atomic<const TLevel*> FLevel{nullptr};
    // FLevel's value, read by every logging call; wider than a level value so that a logger
    // without a threshold level can pass nothing.
    std::atomic<std::int64_t> FThresholdValue{0};
    // The live message types, replaced whole; read under FTypesLock.
    std::shared_ptr<const std::vector<std::string>> FLiveTypes;
    mutable std::mutex FTypesLock;
    // Under the delivery lock; never null.
    std::shared_ptr<TOutput> FOutput;
    std::string FName;
    std::atomic<bool> FIsOperational{false};
    // The user the events carry; changed only when the settings' user differs.
    std::string FUser;
    bool FInMultithreadedEnvironment = false;
    std::string FComputerName;
    std::string FProgramName;
    // Held while events are handed to the appenders, while appenders are built, added or
    // removed, and while the output is replaced. Recursive: an appender may log through the logger that is delivering to it.
    mutable TRecursiveLock FDeliveryLock;
    // Identifies the logger's own texts (name, user, program, computer) in a thread's event
    // record: unique in the process, renewed when the user changes, so that a record knows
    // when it must take them over again.
    std::uint64_t FEventSource = 0;
    // Set while a backtrace is kept (read by SetThreshold), the ring itself under the
    // delivery lock.
    std::atomic<bool> FBacktraceOn{false};
    std::unique_ptr<TBacktrace> FBacktrace;
};

} // namespace kclog

#pragma pop_macro("GetComputerName")
