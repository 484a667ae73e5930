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
    // The value of "LogLibrary.diagnosticsFile" in the file AFilename: where that
    // configuration wants the diagnostics. Empty when the key is not set or the file cannot
    // be read; reports nothing (the diagnostics are not open yet when it is asked).
    static std::string ReadDiagnosticsFileName(std::string_view AFilename);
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
    static void ParseLogger(const TProperties& AProps, TLogger& ALogger, std::string_view AOptionKey,
        std::string_view ALoggerName, std::string_view AValue);
    static std::unique_ptr<TAppenderStructure> ParseAppender(const TProperties& AProps, std::string_view AAppenderName);
    static std::unique_ptr<TAppenderStructure> GetAppenderStructure(
        std::string_view AAppenderName, const TProperties& AProps, std::string_view APrefix);
};

} // namespace kclog
