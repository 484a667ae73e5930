// The seam between the database components and the libraries that reach a database.
#pragma once
#include "platform/ado/ADODB.h"

#include <set>

namespace kclog::ado::detail {

class Backend;

// One compiled statement with "?" placeholders, numbered from 1.
class Statement {
public:
    explicit Statement(Backend& owner);
    virtual ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    virtual void Bind(std::size_t position, const TParameter::Value& value) = 0;
    // Runs the statement, then makes it ready for the next run; rows affected or -1.
    virtual std::int64_t Execute() = 0;
    virtual TADORows Query() = 0;

    bool Alive() const { return FOwner != nullptr; }

protected:
    friend class Backend;
    // The connection is going away: release the back end's handle now.
    virtual void Release() = 0;
    Backend* FOwner;
};

// One open connection.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Statement> Prepare(const std::string& sql, int timeoutSeconds) = 0;
    virtual void ExecuteDirect(const std::string& sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Makes the operation running on another thread give up as soon as it can, and every
    // later one fail at once: the owner is abandoning the connection. Thread-safe.
    virtual void Cancel() = 0;

protected:
    friend class Statement;
    // Derived destructors call this before they close their handle.
    void ReleaseStatements();
    std::set<Statement*> FStatements;
};

// SQLite: "Data Source" is the file; "Mode=ReadWriteCreate" creates a missing file,
// "Mode=ReadOnly" opens read-only, the default opens an existing file for writing.
std::unique_ptr<Backend> OpenSqlite(const std::string& connectionString, int timeoutSeconds);
// ODBC through the system's driver manager.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectionString, int timeoutSeconds);

} // namespace kclog::ado::detail
