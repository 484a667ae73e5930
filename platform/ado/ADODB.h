// Database components: a connection and a command with named colon parameters.
//
// The connection string chooses the back end:
//   "Provider=SQLite;Data Source=PATH"   SQLite, built in (no server needed)
//   anything else                         ODBC; "Provider=MSDASQL;..." is accepted and
//                                         "DSN=..." / "Driver={...};..." pass through.
// Every failed operation raises EADOError carrying the database's own message.
#pragma once
#include "base/Exceptions.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kclog::ado {

// A failed database operation. Message() and what() hold the back end's own message.
// ConnectionLost() tells that the connection is gone (the server went away, the link
// broke): the owner should close it and connect anew, since every further statement on it
// fails too.
class EADOError : public EDatabaseError {
public:
    explicit EADOError(const std::string& message, bool connectionLost = false)
        : EDatabaseError(message)
        , FConnectionLost(connectionLost)
    {
    }
    bool ConnectionLost() const { return FConnectionLost; }

private:
    bool FConnectionLost;
};

// How the command text is understood. Only plain SQL text exists.
enum class TCommandType {
    cmdText
};

// One named parameter of a command. Its value is null until set.
class TParameter {
public:
    using Value = std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double>;

    explicit TParameter(std::string name)
        : FName(std::move(name))
    {
    }
    const std::string& Name() const { return FName; }

    void SetText(std::string v) { FValue = std::move(v); }
    void SetInteger(std::int32_t v) { FValue = v; }
    void SetInt64(std::int64_t v) { FValue = v; }
    void SetFloat(double v) { FValue = v; }
    void SetNull() { FValue = std::monostate{}; }
    const Value& GetValue() const { return FValue; }
    bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }

private:
    std::string FName;
    Value FValue;
};

// The parameters of a command, in the order of their first appearance in the text.
class TParameters {
public:
    std::size_t Count() const { return FItems.size(); }
    TParameter& operator[](std::size_t i) { return FItems.at(i); }
    const TParameter& operator[](std::size_t i) const { return FItems.at(i); }
    // The parameter of that name (compared without regard to case); EADOError when absent.
    TParameter& ParamByName(const std::string& name);
    // The parameter of that name, or nullptr.
    TParameter* FindParam(const std::string& name);

private:
    friend class TADOCommand;
    std::vector<TParameter> FItems;
};

namespace detail {
class Backend;
class Statement;
} // namespace detail

// A connection to one database. Opening is explicit; the destructor closes it, and an
// open transaction is rolled back on close.
class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    void SetConnectionString(std::string value);
    const std::string& GetConnectionString() const { return FConnectionString; }
    // Seconds to wait for the connection (and, for SQLite, for a locked database);
    // 0 means no limit.
    void SetConnectionTimeout(int seconds) { FConnectionTimeout = seconds; }
    int GetConnectionTimeout() const { return FConnectionTimeout; }
    // No back end ever shows a login dialog; the flag is kept for callers that set it.
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    bool GetLoginPrompt() const { return FLoginPrompt; }

    void Open();
    void Close();
    bool Connected() const { return FBackend != nullptr; }
    // Called from another thread when the owner abandons the connection: the statement or
    // wait running on it gives up as soon as the back end allows, and every further
    // operation fails, opening again included. Opening itself is bounded by the connection
    // time-out only.
    void Cancel();

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return FInTransaction; }

    // Runs one statement without parameters (schema set-up, maintenance).
    void ExecuteDirect(const std::string& sql);

    // Which back end this string selects: "SQLite" or "ODBC".
    static std::string BackendName(const std::string& connectionString);

private:
    friend class TADOCommand;
    detail::Backend& RequireOpen(const char* operation) const;

    std::string FConnectionString;
    int FConnectionTimeout = 15;
    bool FLoginPrompt = true;
    bool FInTransaction = false;
    std::unique_ptr<detail::Backend> FBackend;
    // Held while FBackend is replaced and while Cancel reaches it from another thread.
    std::mutex FCancelLock;
    bool FCancelled = false;
    // Bumped on every open, so commands notice that their prepared statements are stale.
    std::uint64_t FGeneration = 0;
};

// Rows returned by a query, every value as text (null when the database gave null).
using TADORows = std::vector<std::vector<std::optional<std::string>>>;

// One statement on a connection. Setting the text parses its ":name" parameters.
class TADOCommand {
public:
    TADOCommand();
    ~TADOCommand();
    TADOCommand(const TADOCommand&) = delete;
    TADOCommand& operator=(const TADOCommand&) = delete;

    void SetConnection(TADOConnection* connection);
    TADOConnection* GetConnection() const { return FConnection; }
    void SetCommandText(std::string text);
    const std::string& GetCommandText() const { return FCommandText; }
    void SetCommandTimeout(int seconds) { FCommandTimeout = seconds; }
    int GetCommandTimeout() const { return FCommandTimeout; }
    void SetCommandType(TCommandType type) { FCommandType = type; }
    TCommandType GetCommandType() const { return FCommandType; }
    // Prepared: the statement is compiled once and reused by every Execute.
    void SetPrepared(bool value);
    bool GetPrepared() const { return FPrepared; }

    TParameters& Parameters() { return FParameters; }

    // Runs the statement with the current parameter values; returns the rows affected
    // (-1 when the back end does not tell).
    std::int64_t Execute();
    // Runs a statement that returns rows and collects them.
    TADORows ExecuteQuery();

private:
    detail::Statement& Ready();

    TADOConnection* FConnection = nullptr;
    std::string FCommandText;
    std::string FPositionalText;         // the text with every ":name" replaced by "?"
    std::vector<std::size_t> FBindOrder; // parameter index for each "?" in order
    int FCommandTimeout = 30;
    TCommandType FCommandType = TCommandType::cmdText;
    bool FPrepared = false;
    TParameters FParameters;
    std::unique_ptr<detail::Statement> FStatement;
    std::uint64_t FStatementGeneration = 0;
};

// The command text split into positional form: "?" for each ":name" outside quotes and
// comments, the names in order of appearance (a name may repeat). "::" (a type cast) and
// a colon not followed by a name are kept as they are.
struct TParsedCommandText {
    std::string PositionalText;
    std::vector<std::string> Names;
};
TParsedCommandText ParseCommandText(const std::string& text);

// The connection string with every secret value replaced by "***": the values of keys
// whose name contains "password", "pwd", "secret" or "token" (any letter case), of any
// length, as an ADO string and as ODBC would read it, nested "Extended Properties" too.
std::string MaskConnectionString(const std::string& connectionString);
// The text (an error message, say) with every secret value of the connection string
// replaced by "***", wherever it appears, whatever its length.
std::string MaskSecretsIn(const std::string& text, const std::string& connectionString);

} // namespace kclog::ado
