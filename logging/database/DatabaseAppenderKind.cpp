// The database appender as a kind of appender the configuration can name, with the log
// inserters it writes through: the package's Database part.
//
// The core knows no database: this unit adds the kind "TDBAppender" to the instantiator
// while the program starts. The part's archive is linked whole (logging/CMakeLists.txt), so
// the unit is in every program that asks for the part although nothing calls into it.
#include <string>
#include <string_view>

#include "logging/config/Instantiator.h"
#include "logging/config/Properties.h"
#include "logging/api/PropertyConfigurator.h"
#include "base/Exceptions.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"
#include "logging/database/DBAppender.h"
#include "base/Format.h"

namespace kclog {

namespace {

// The options of a database appender in a property file, under APrefix
// ("LogLibrary.appender.A"): when to clear the tables and the inserter with its own options.
// An inserter that the library does not have leaves the appender out.
bool ReadDbAppenderOptions(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure)
{
    const std::string& P = APrefix;
    TPropertyConfigurator::CopyWhenSet(AStructure, AProps, P + ".ClearLogWhen", "ClearLogWhen");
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
    return db;
}

constexpr TAppenderKind kDbAppenderKind{"TDBAppender", ReadDbAppenderOptions, CreateDbAppender};

// Registering stores a pointer in storage that needs no construction, so it does not
// depend on the order in which the program's units are initialised.
[[maybe_unused]] const bool gRegistered = TInstantiator::RegisterAppenderKind(kDbAppenderKind);

} // namespace

} // namespace kclog
