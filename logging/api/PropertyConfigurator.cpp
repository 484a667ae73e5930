// The property configurator.
#include "logging/api/PropertyConfigurator.h"

#include <filesystem>
#include <fstream>

#include "logging/config/Instantiator.h"
#include "logging/config/OptionConverter.h"
#include "logging/event/String.h"
#include "base/Exceptions.h"
#include "base/Format.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"

namespace kclog {

namespace {

// Logger entries are "LogLibrary.logger.<name>", user thresholds
// "LogLibrary.userDebugLevel.<user>", and an appender's type is the value of
// "LogLibrary.appender.<name>", with its options under further dotted keys.
constexpr std::string_view LOGGER_PREFIX = "LogLibrary.logger.";
constexpr std::string_view USER_PREFIX = "LogLibrary.userDebugLevel.";
constexpr std::string_view APPENDER_PREFIX = "LogLibrary.appender.";

// Only a value SameText matches with "true" counts as true; empty, "false" or any other text is
// false.
bool IsTrue(std::string_view AValue)
{
    return SameText(AValue, "true");
}

// Building the path from a u8string makes std::filesystem read the bytes as UTF-8 rather than in
// the platform's narrow encoding.
std::filesystem::path PathOf(std::string_view AFileName)
{
    return std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
}

} // namespace

// Copies the property only when it is non-empty, so an empty or missing key leaves the option
// unset instead of setting it to an empty string.
void TPropertyConfigurator::CopyWhenSet(
    TAppenderStructure& AStructure, const TProperties& AProps, const std::string& AKey, std::string_view AOption)
{
    std::string value = AProps.GetProperty(AKey);
    if (!value.empty())
        AStructure.SetProperty(AOption, value);
}

// Copies the property only when it reads as true, so "false" has the same effect as leaving the
// key out.
void TPropertyConfigurator::CopyWhenTrue(
    TAppenderStructure& AStructure, const TProperties& AProps, const std::string& AKey, std::string_view AOption)
{
    std::string value = AProps.GetProperty(AKey);
    if (IsTrue(value))
        AStructure.SetProperty(AOption, value);
}

// A read failure is passed on as a message rather than thrown, so the overload below reports it
// and skips configuring.
void TPropertyConfigurator::DoConfigure(std::string_view AFilename, std::string_view ADbConnString)
{
    TProperties props;
    const std::string failure = ReadFile(AFilename, props);
    DoConfigure(AFilename, props, failure, ADbConnString);
}

// Returns an empty string on success, otherwise a message. A missing path or one that is not a
// regular file gives "File not found" without opening anything; the error_code keeps filesystem
// errors from throwing. Any std::exception thrown while opening or loading becomes the returned
// message.
std::string TPropertyConfigurator::ReadFile(std::string_view AFilename, TProperties& AProps)
{
    const std::string name(AFilename);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(name), ec))
        return "File not found";
    try {
        std::ifstream stream(PathOf(name), std::ios::binary);
        if (!stream)
            throw EInOutError("Cannot open file \"" + name + "\"");
        AProps.Load(stream);
        return {};
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
}

// Configures only when the read succeeded. Any std::exception from configuring is logged to the
// diagnostics like a read failure and not rethrown; by then the unwinding has already ended the
// configuration, so whatever was set before the throw goes live.
void TPropertyConfigurator::DoConfigure(
    std::string_view AFilename, TProperties& AProps, std::string_view AReadFailure, std::string_view ADbConnString)
{
    const std::string name(AFilename);
    std::string failure(AReadFailure);
    if (failure.empty()) {
        try {
            DoConfigure(AProps, ADbConnString);
        } catch (const std::exception& e) {
            failure = ExceptionMessage(e);
        }
    }
    if (!failure.empty()) {
        TLogLog::Error("Could not read configuration file [" + name + "] " + failure);
        TLogLog::Error("Ignoring configuration file [" + name + "]");
    }
}

std::string TPropertyConfigurator::DiagnosticsFileName(const TProperties& AProps)
{
    return AProps.GetProperty("LogLibrary.diagnosticsFile");
}

void TPropertyConfigurator::DoConfigure(TProperties& AProps, std::string_view ADbConnString)
{
    // Declared before the configuration guard, so it is destroyed after it: the message is logged
    // after EndConfiguration, even when an exception leaves early.
    struct TFinished {
        ~TFinished() { TLogLog::Debug("Finished configuring."); }
    } finished;
    // The loggers take the whole configuration in one step, when it ends.
    struct TConfiguration {
        TConfiguration() { TLoggerDispenser::BeginConfiguration(); }
        ~TConfiguration() { TLoggerDispenser::EndConfiguration(); }
    } configuration;
    // A non-blank connection string overrides the file's SystemConnectionKey entry; a blank one
    // keeps the file's.
    if (!Trim(ADbConnString).empty())
        AProps.SetProperty(SystemConnectionKey, ADbConnString);
    // Set first, so the diagnostics of every later step follow it: quiet unless internalDebug
    // reads as true.
    TLogLog::SetQuietMode(!IsTrue(AProps.GetProperty("LogLibrary.internalDebug")));
    // The root logger is configured first, then the named loggers, then the user thresholds.
    // SetUserThreshold writes the registry at once and is not held back until the configuration
    // ends.
    ConfigureRootLogger(AProps);
    ConfigureLoggers(AProps);
    ConfigureUserDebugLevels(AProps);
}

void TPropertyConfigurator::ConfigureRootLogger(const TProperties& AProps)
{
    TLogLog::Info("Configuring root logger.");
    const std::string key = "LogLibrary.defaultLogger";
    std::string value = TOptionConverter::FindAndSubst(key, AProps);
    // Without the key the root logger keeps its current settings: no level, appender or backtrace
    // change.
    if (value.empty()) {
        TLogLog::Warn("Could not find root logger information.");
        return;
    }
    ParseLogger(AProps, *GetNamedLogger(""), key, "ROOT", value);
}

void TPropertyConfigurator::ConfigureLoggers(const TProperties& AProps)
{
    for (const std::string& key : AProps.GetPropertyNames()) {
        if (!kclog::StartsWith(key, LOGGER_PREFIX, 0))
            continue;
        // Only direct children are loggers. For example, "LogLibrary.logger.DB" gives "DB", while
        // "LogLibrary.logger.DB.MessageTypes" gives "DB.MessageTypes" and is skipped, because
        // ParseLogger reads that key itself.
        std::string name = key.substr(LOGGER_PREFIX.size());
        if (name.find('.') != std::string::npos)
            continue;
        std::string value = TOptionConverter::FindAndSubst(key, AProps);
        // A logger named here that does not exist yet is created as a plain, not per-thread,
        // logger.
        TLogger* logger = GetOrCreateLogger(name, false, "");
        ParseLogger(AProps, *logger, key, name, value);
    }
}

void TPropertyConfigurator::ParseLogger(const TProperties& AProps, TLogger& ALogger, std::string_view AOptionKey,
    std::string_view ALoggerName, std::string_view AValue)
{
    const std::string loggerName(ALoggerName);
    TLogLog::Debug("Parsing for [" + loggerName + "] with value=[" + std::string(AValue) + "].");
    TStringTokenizer tokens(AValue, ",");
    // The value is "LEVEL, appender, ...". For example, "DEBUG, F1, CON" sets DEBUG and adds F1
    // and CON. A leading comma, as in ",F1", keeps the current level. An unknown level is reported
    // and the level left as it was; its token is still consumed and never read as an appender
    // name.
    if (!AValue.empty() && AValue.front() != ',' && tokens.HasMoreTokens()) {
        std::string levelItem = Trim(tokens.NextToken());
        TLogLog::Debug("Level token is [" + levelItem + "].");
        const TLevel* level = levelItem.empty() ? nullptr : toLevel(levelItem);
        if (level) {
            ALogger.SetLevel(level);
            TLogLog::Info("Assigned default debug level " + ALogger.GetLevel()->Name() + " to logger " + loggerName);
        } else {
            TLogLog::Error("Unable to find logger for level " + levelItem + " to logger " + loggerName);
        }
    }
    // The logger's appenders are replaced, not merged: a value with no appender names leaves it
    // none. An appender that fails to parse is reported and dropped.
    ALogger.RemoveAllAppenders();
    while (tokens.HasMoreTokens()) {
        std::string appenderName = Trim(tokens.NextToken());
        if (appenderName.empty())
            continue;
        TLogLog::Debug("Parsing appender named \"" + appenderName + "\".");
        if (auto structure = ParseAppender(AProps, appenderName))
            ALogger.AddAppenderStructure(std::move(structure));
    }
    // Message types are only added here; none enabled earlier are removed.
    std::string messageTypes = AProps.GetProperty(std::string(AOptionKey) + ".MessageTypes");
    if (!messageTypes.empty()) {
        TLogLog::Debug("Setting messageTypes [" + messageTypes + "] for logger [" + loggerName + "]");
        TStringTokenizer types(messageTypes, ",");
        while (types.HasMoreTokens()) {
            std::string type = Trim(types.NextToken());
            ALogger.EnableMessageType(type);
            TLogLog::Debug("Added messageType [" + type + "]");
        }
    }
    ParseBacktrace(AProps, ALogger, AOptionKey);
}

void TPropertyConfigurator::ParseBacktrace(const TProperties& AProps, TLogger& ALogger, std::string_view AOptionKey)
{
    // The configuration decides: a logger without the key keeps no backtrace.
    const std::string key(AOptionKey);
    const std::string capacityText = Trim(AProps.GetProperty(key + ".Backtrace"));
    long long capacity = 0;
    // The capacity must parse as a whole number from 0 to MaxBacktrace. For example, "-3", "abc"
    // or a number above the limit logs a warning and keeps no backtrace, and a missing key also
    // gives 0.
    if (!capacityText.empty() && (!TryStrToInt(capacityText, capacity) || capacity < 0 || capacity > MaxBacktrace)) {
        TLogLog::Warn("Backtrace of " + key + " must be a whole number from 0 to " + std::to_string(MaxBacktrace) +
            ", not \"" + capacityText + "\": no backtrace kept");
        capacity = 0;
    }
    const TLevel* trigger = nullptr;
    const std::string triggerText = Trim(AProps.GetProperty(key + ".BacktraceTrigger"));
    if (!triggerText.empty()) {
        // Both a missing trigger and an unknown one pass a null level to EnableBacktrace.
        trigger = toLevel(triggerText);
        if (!trigger)
            TLogLog::Warn("Unknown BacktraceTrigger level \"" + triggerText + "\" for " + key + ": ERROR used");
    }
    ALogger.EnableBacktrace(static_cast<int>(capacity), trigger);
}

std::unique_ptr<TAppenderStructure> TPropertyConfigurator::ParseAppender(
    const TProperties& AProps, std::string_view AAppenderName)
{
    // For example, "F1" gives the prefix "LogLibrary.appender.F1", whose own value names the
    // appender's type.
    std::string prefix = std::string(APPENDER_PREFIX) + std::string(AAppenderName);
    auto structure = GetAppenderStructure(AAppenderName, AProps, prefix);
    if (structure)
        TLogLog::Debug("Parsed \"" + std::string(AAppenderName) + "\" options.");
    else
        TLogLog::Error("Could not instantiate appender structure named \"" + std::string(AAppenderName) + "\".");
    return structure;
}

std::unique_ptr<TAppenderStructure> TPropertyConfigurator::GetAppenderStructure(
    std::string_view AAppenderName, const TProperties& AProps, std::string_view APrefix)
{
    const std::string P(APrefix);
    std::string type = AProps.GetProperty(P);
    TLogLog::Debug("GetAppenderStructure: " + type + ", " + P);
    auto structure = std::make_unique<TAppenderStructure>(type, AAppenderName);
    bool failed = false;

    // These queue options are copied for every appender type.
    CopyWhenSet(*structure, AProps, P + ".AsynchronousLogging", "AsynchronousLogging");
    CopyWhenSet(*structure, AProps, P + ".SharedOutputLogging", "SharedOutputLogging");
    CopyWhenSet(*structure, AProps, P + ".QueueLimit", "QueueLimit");
    CopyWhenSet(*structure, AProps, P + ".QueueFullPolicy", "QueueFullPolicy");
    // Any type containing "FileAppender" takes the file options. The rolling ones are read only
    // for a type SameText matches with TRollingFileAppender. Other types go to their registered
    // kind's reader, and a kind without one adds nothing.
    if (type.find("FileAppender") != std::string::npos) {
        if (SameText(type, "TRollingFileAppender")) {
            CopyWhenSet(*structure, AProps, P + ".MaxBackupIndex", "MaxBackupIndex");
            CopyWhenSet(*structure, AProps, P + ".MaxFileSize", "MaxFileSize");
            for (const char* key :
                {"RollPeriod", "MaxBackups", "MaxBackupAge", "MaxTotalBackupSize", "CompressBackups"})
                CopyWhenSet(*structure, AProps, P + "." + key, key);
        }
        CopyWhenTrue(*structure, AProps, P + ".Append", "Append");
        CopyWhenTrue(*structure, AProps, P + ".AppDir", "AppDir");
        CopyWhenTrue(*structure, AProps, P + ".AFilePerThread", "AFilePerThread");
        CopyWhenSet(*structure, AProps, P + ".File", "File");
    } else if (const TAppenderKind* kind = TInstantiator::FindAppenderKind(type)) {
        if (kind->ReadOptions && !kind->ReadOptions(AProps, P, *structure))
            failed = true;
    } else {
        // An unknown or empty type fails the appender, but the layout options below are still read
        // before it is discarded.
        TLogLog::Error(Format("Unknown appender type '%s'", {type}));
        failed = true;
    }

    std::string layout = AProps.GetProperty(P + ".layout");
    CopyWhenSet(*structure, AProps, P + ".layout", "Layout.Type");
    // Only THTMLLayout and TPatternLayout take options beyond the layout type.
    if (SameText(layout, "THTMLLayout")) {
        CopyWhenSet(*structure, AProps, P + ".layout.Title", "Layout.Title");
        CopyWhenTrue(*structure, AProps, P + ".layout.AllowMarkup", "Layout.AllowMarkup");
    } else if (SameText(layout, "TPatternLayout"))
        CopyWhenSet(*structure, AProps, P + ".layout.Pattern", "Layout.Pattern");

    // A failed structure is discarded whole, so the logger gets no partial appender.
    if (failed)
        return nullptr;
    return structure;
}

void TPropertyConfigurator::ConfigureUserDebugLevels(const TProperties& AProps)
{
    for (const std::string& key : AProps.GetPropertyNames()) {
        if (!kclog::StartsWith(key, USER_PREFIX, 0))
            continue;
        // The user name is kept as written in the key; SetUserThreshold stores it upper-cased, so
        // users differing only in ASCII case share one threshold.
        std::string user = key.substr(USER_PREFIX.size());
        std::string levelText = TOptionConverter::FindAndSubst(key, AProps);
        const TLevel* level = toLevel(levelText);
        // An unknown level or an empty user name is reported and records nothing.
        if (level && !user.empty()) {
            SetUserThreshold(user, level);
            TLogLog::Info(Format("Assigned debug level %s to user %s", {levelText, user}));
        } else {
            TLogLog::Error(Format("Unknown debug level %s or empty user %s", {levelText, user}));
        }
    }
}

std::unique_ptr<TAppenderStructure> TPropertyConfigurator::CompileBasicFileAppenderStructure(
    std::string_view AOutputFileName, bool AHtmlOutput)
{
    TLogLog::Debug(Format("Creating basic file appender structure for output file %s", {AOutputFileName}));
    // The "BASIC" structure always appends to one file shared by all threads, without AppDir, and
    // uses an HTML or a simple layout as AHtmlOutput asks.
    auto structure = std::make_unique<TAppenderStructure>("TFileAppender", "BASIC");
    structure->SetProperty("File", AOutputFileName);
    structure->SetProperty("Append", "True");
    structure->SetProperty("AppDir", "False");
    structure->SetProperty("AFilePerThread", "False");
    structure->SetProperty("Layout.Type", AHtmlOutput ? "THTMLLayout" : "TSimpleLayout");
    return structure;
}

} // namespace kclog
