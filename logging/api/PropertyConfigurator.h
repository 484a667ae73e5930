// The property configurator: turns a logging configuration file into logger settings (the
// root logger, named loggers, their levels, message types and appender structures, and the
// per-user levels). It creates no appenders: loggers build them from their structures when
// they first have something to write. Every problem becomes a line of the internal
// diagnostics; configuring never raises.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "logging/config/AppenderStructure.h"
#include "logging/config/Properties.h"
#include "logging/api/LoggerDispenser.h"

namespace kclog {

// The key under which the caller's database connection string is stored in the table.
inline constexpr std::string_view SystemConnectionKey = "$SYSTEM.RUNTIME.LOGDB$.{39B58786-D45D-42CB-BD8F-CC43B05D818A}";

class TPropertyConfigurator : public TLoggerDispenser {
public:
    TPropertyConfigurator() = delete;

    // Reads the file into a property table and configures from it. A missing or unreadable
    // file is reported to the diagnostics and leaves the loggers as they are.
    static void DoConfigure(std::string_view AFilename, std::string_view ADbConnString);
    // Configures from a table that the caller owns (the connection string may be added to it).
    static void DoConfigure(TProperties& AProps, std::string_view ADbConnString);

    // The two halves of the first DoConfigure, for a caller that must look into the file
    // before it is configured (the facade opens the diagnostics where the file says):
    // ReadFile loads AFilename into AProps and returns why it could not (the empty text when
    // it could), reporting nothing; DoConfigure then reports that failure, or configures
    // from AProps, as the first DoConfigure does.
    static std::string ReadFile(std::string_view AFilename, TProperties& AProps);
    static void DoConfigure(
        std::string_view AFilename, TProperties& AProps, std::string_view AReadFailure, std::string_view ADbConnString);
    // Where the configuration AProps wants the diagnostics ("LogLibrary.diagnosticsFile");
    // empty when it does not say.
    static std::string DiagnosticsFileName(const TProperties& AProps);
    // The structure of the basic configuration: a plain file appender "BASIC" writing to
    // AOutputFileName, in HTML when AHtmlOutput.
    static std::unique_ptr<TAppenderStructure> CompileBasicFileAppenderStructure(
        std::string_view AOutputFileName, bool AHtmlOutput);

    // For the option readers of appender kinds: copy the value of AKey into the option
    // AOption when it is not empty (CopyWhenSet), or when it reads "true" in any case
    // (CopyWhenTrue, which copies it as written).
    static void CopyWhenSet(
        TAppenderStructure& AStructure, const TProperties& AProps, const std::string& AKey, std::string_view AOption);
    static void CopyWhenTrue(
        TAppenderStructure& AStructure, const TProperties& AProps, const std::string& AKey, std::string_view AOption);

private:
    static void ConfigureRootLogger(const TProperties& AProps);
    static void ConfigureLoggers(const TProperties& AProps);
    static void ConfigureUserDebugLevels(const TProperties& AProps);
    // The logger's backtrace from ".Backtrace" (events kept, 0 to MaxBacktrace) and
    // ".BacktraceTrigger" (a level name, ERROR when unset) under its key.
    static void ParseBacktrace(const TProperties& AProps, TLogger& ALogger, std::string_view AOptionKey);
    static constexpr long long MaxBacktrace = 100000;
    static void ParseLogger(const TProperties& AProps, TLogger& ALogger, std::string_view AOptionKey,
        std::string_view ALoggerName, std::string_view AValue);
    static std::unique_ptr<TAppenderStructure> ParseAppender(const TProperties& AProps, std::string_view AAppenderName);
    static std::unique_ptr<TAppenderStructure> GetAppenderStructure(
        std::string_view AAppenderName, const TProperties& AProps, std::string_view APrefix);
};

} // namespace kclog
