// The database appender as a kind of appender the configuration can name, with the log
// inserters it writes through: the package's Database part.
//
// The core knows no database: this unit adds the kind "TDBAppender" to the instantiator
// while the program starts. The part's archive is linked whole (logging/CMakeLists.txt), so
// the unit is in every program that asks for the part although nothing calls into it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "logging/config/Instantiator.h"
#include "logging/config/Properties.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/PropertyConfigurator.h"
#include "base/Exceptions.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBAppender.h"
#include "base/Format.h"

#include <chrono>

namespace kclog {

namespace {

// The options of a database appender in a property file, under APrefix
// ("LogLibrary.appender.A"): when to clear the tables and the inserter with its own options.
// An inserter that the library does not have leaves the appender out.
bool ReadDbAppenderOptions(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure)
{
    const std::string& P = APrefix;
    TPropertyConfigurator::CopyWhenSet(AStructure, AProps, P + ".ClearLogWhen", "ClearLogWhen");
    for (const char* option : {"OutboxFile", "OutboxMaxSize", "DrainTimeout", "MaxBackoff"})
        TPropertyConfigurator::CopyWhenSet(AStructure, AProps, P + "." + option, option);
    std::string inserter = AProps.GetProperty(P + ".LogInserter");
    AStructure.SetProperty("LogInserter.Type", inserter);
    if (SameText(inserter, "TADOLogInserter")) {
        TPropertyConfigurator::CopyWhenSet(
            AStructure, AProps, P + ".LogInserter.ADO.ConnectionString", "LogInserter.ADO.ConnectionString");
        TPropertyConfigurator::CopyWhenSet(
            AStructure, AProps, P + ".LogInserter.ADO.ConnectionTimeout", "LogInserter.ADO.ConnectionTimeout");
        TPropertyConfigurator::CopyWhenSet(
            AStructure, AProps, P + ".LogInserter.ADO.CommandTimeout", "LogInserter.ADO.CommandTimeout");
        if (SameText(AProps.GetProperty(P + ".LogInserter.ADO.DefaultDb"), "true"))
            // An absent system connection key sets the empty value, which removes the option.
            AStructure.SetProperty("LogInserter.ADO.ConnectionString", AProps.GetProperty(SystemConnectionKey));
    } else if (SameText(inserter, "TSQLiteLogInserter")) {
        TPropertyConfigurator::CopyWhenSet(
            AStructure, AProps, P + ".LogInserter.SQLite.DatabasePathname", "LogInserter.SQLite.DatabasePathname");
        TPropertyConfigurator::CopyWhenTrue(
            AStructure, AProps, P + ".LogInserter.SQLite.DatabaseInAppDir", "LogInserter.SQLite.DatabaseInAppDir");
    } else {
        TLogLog::Error(Format("Unknown logInserter type '%s'", {inserter}));
        return false;
    }
    return true;
}

// The log inserters a database appender can write through, by "LogInserter.Type".
std::unique_ptr<TDbLogInserter> CreateAdoLogInserter(const TAppenderStructure& AStructure)
{
    const std::string& type = AStructure.GetAppenderType();
    std::string connection = AStructure.GetProperty("LogInserter.ADO.ConnectionString");
    if (connection.empty())
        return nullptr;
    auto ado = std::make_unique<TADOLogInserter>(connection);
    // Passwords stay out of the diagnostics file.
    TLogLog::Debug(Format("TADOLogInserter Created: connection string '%s'", {ado->GetMaskedConnectionString()}));
    // Seconds the database may keep us waiting; 0 for no limit.
    for (const char* option : {"LogInserter.ADO.ConnectionTimeout", "LogInserter.ADO.CommandTimeout"}) {
        const std::string text = AStructure.GetProperty(option);
        if (text.empty())
            continue;
        long long seconds = 0;
        if (!TryStrToInt(text, seconds) || seconds < 0 || seconds > 86400) {
            TLogLog::Warn("Invalid value " + text + " for " + option + ", using default");
            continue;
        }
        if (std::string_view(option).ends_with("ConnectionTimeout"))
            ado->SetConnectionTimeout(static_cast<int>(seconds));
        else
            ado->SetCommandTimeout(static_cast<int>(seconds));
        TLogLog::Debug(type + " - " + option + "=" + text);
    }
    return ado;
}

// "10485760", "512K", "16M", "1G": bytes; false for anything else.
bool TryParseSize(const std::string& AText, std::uint64_t& ABytes)
{
    std::string_view number = AText;
    std::uint64_t unit = 1;
    if (!number.empty()) {
        switch (number.back()) {
        case 'K': unit = 1024; break;
        case 'M': unit = 1024 * 1024; break;
        case 'G': unit = 1024 * 1024 * 1024; break;
        default: break;
        }
        if (unit != 1)
            number.remove_suffix(1);
    }
    long long value = 0;
    if (!TryStrToInt(number, value) || value <= 0 || static_cast<std::uint64_t>(value) > (1ull << 40) / unit)
        return false;
    ABytes = static_cast<std::uint64_t>(value) * unit;
    return true;
}

// Seconds, with a fraction when wanted ("5", "0.25"), up to a day; false for anything else.
bool TryParseSeconds(const std::string& AText, std::chrono::milliseconds& AValue)
{
    double seconds = 0;
    char rest = 0;
    if (std::sscanf(AText.c_str(), "%lf%c", &seconds, &rest) != 1 || !(seconds >= 0) || seconds > 86400)
        return false;
    AValue = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    return true;
}

// The outbox's default place: beside the diagnostics file, named after the appender and the
// database (a short hash of the connection string), so a later run with the same
// configuration finds it and another database never receives its rows.
std::string DefaultOutboxFile(const std::string& AAppenderName, const std::string& AConnectionString)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : AConnectionString)
        hash = (hash ^ c) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
    return TLogLibrary::DiagnosticsFileName() + "." + AAppenderName + "-" + text + ".outbox";
}

// The outage options of a database appender: outbox, drain time-out, longest back-off.
void ApplyOutageOptions(const TAppenderStructure& AStructure, TDbAppender& ADb)
{
    const std::string& type = AStructure.GetAppenderType();
    if (const std::string text = AStructure.GetProperty("OutboxMaxSize"); !text.empty()) {
        std::uint64_t bytes = 0;
        if (TryParseSize(text, bytes)) {
            ADb.SetOutboxMaxBytes(bytes);
            TLogLog::Debug(type + " - OutboxMaxSize=" + text);
        } else {
            TLogLog::Warn("Invalid value " + text + " for OutboxMaxSize, using default");
        }
    }
    for (const char* option : {"DrainTimeout", "MaxBackoff"}) {
        const std::string text = AStructure.GetProperty(option);
        if (text.empty())
            continue;
        std::chrono::milliseconds value{};
        if (!TryParseSeconds(text, value)) {
            TLogLog::Warn("Invalid value " + text + " for " + option + ", using default");
            continue;
        }
        if (std::string_view(option) == "DrainTimeout")
            ADb.SetDrainTimeout(value);
        else
            ADb.SetMaxBackoff(value);
        TLogLog::Debug(type + " - " + option + "=" + text);
    }
    const auto* ado = dynamic_cast<const TADOLogInserter*>(ADb.GetDbLogInserter());
    if (!ado)
        return;
    std::string outbox = AStructure.GetProperty("OutboxFile");
    if (SameText(outbox, "none"))
        return;
    if (outbox.empty())
        outbox = DefaultOutboxFile(AStructure.GetName(), ado->GetConnectionString());
    ADb.SetOutboxFile(outbox);
    TLogLog::Debug(type + " - OutboxFile=" + outbox);
}

struct TLogInserterKind {
    const char* Name;
    std::unique_ptr<TDbLogInserter> (*Create)(const TAppenderStructure&);
};
constexpr TLogInserterKind kLogInserterKinds[] = {
    {"TADOLogInserter", CreateAdoLogInserter},
};

// The database appender with the inserter that "LogInserter.Type" names, when the table
// above has it.
std::unique_ptr<TAppender> CreateDbAppender(const TAppenderStructure& AStructure, bool AStealthMode)
{
    const std::string& type = AStructure.GetAppenderType();
    auto db = std::make_unique<TDbAppender>();
    db->SetStealthMode(AStealthMode);
    TLogLog::Debug("TDBAppender created.");
    std::string clearLogWhen = AStructure.GetProperty("ClearLogWhen");
    if (!clearLogWhen.empty()) {
        TClearLogWhen when;
        if (TryClearLogWhenFromName(clearLogWhen, when)) {
            db->SetClearLogWhen(when);
            TLogLog::Debug(type + " - ClearLogWhen=" + ClearLogWhenName(when));
        } else {
            TLogLog::Warn("Invalid value " + clearLogWhen + " for ClearLogWhen, using default");
        }
    }
    std::unique_ptr<TDbLogInserter> inserter;
    const std::string inserterType = AStructure.GetProperty("LogInserter.Type");
    for (const TLogInserterKind& kind : kLogInserterKinds)
        if (SameText(inserterType, kind.Name))
            inserter = kind.Create(AStructure);
    if (inserter)
        db->SetDbLogInserter(std::move(inserter));
    else
        TLogLog::Error("LogInserter not assigned to TDBAppender.");
    ApplyOutageOptions(AStructure, *db);
    return db;
}

// The per-thread loggers of a model share its database appender (one worker, one connection)
// unless the configuration says SharedOutputLogging=false.
constexpr TAppenderKind kDbAppenderKind{"TDBAppender", ReadDbAppenderOptions, CreateDbAppender, true};

// Registering stores a pointer in storage that needs no construction, so it does not
// depend on the order in which the program's units are initialised.
[[maybe_unused]] const bool gRegistered = TInstantiator::RegisterAppenderKind(kDbAppenderKind);

} // namespace

} // namespace kclog
