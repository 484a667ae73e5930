// SQLite back end: a file database opened through libsqlite3.
#include "platform/ado/Backend.h"
#include "platform/ado/ConnectionString.h"

#include <climits>
#include <sqlite3.h>

namespace kclog::ado::detail {

namespace {

std::string Message(sqlite3* db, int rc)
{
    if (db)
        return sqlite3_errmsg(db);
    return sqlite3_errstr(rc);
}

// The error of a failed step. An input/output error, or a file that can no longer be
// opened, leaves the connection unusable: opening it again is the way back.
EADOError StepError(sqlite3* db, int rc)
{
    const int primary = rc & 0xff;
    return EADOError(Message(db, rc), primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN);
}

class SqliteStatement final : public Statement {
public:
    SqliteStatement(Backend& owner, sqlite3* db, sqlite3_stmt* st)
        : Statement(owner)
        , FDb(db)
        , FSt(st)
    {
    }
    ~SqliteStatement() override { Release(); }

    // Binds one value; text is copied by SQLite, so the caller's string may go away.
    void Bind(std::size_t position, const TParameter::Value& value) override
    {
        const int pos = static_cast<int>(position);
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value))
            rc = sqlite3_bind_null(FSt, pos);
        else if (auto* s = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text64(FSt, pos, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (auto* i = std::get_if<std::int32_t>(&value))
            rc = sqlite3_bind_int(FSt, pos, *i);
        else if (auto* l = std::get_if<std::int64_t>(&value))
            rc = sqlite3_bind_int64(FSt, pos, *l);
        else if (auto* d = std::get_if<double>(&value))
            rc = sqlite3_bind_double(FSt, pos, *d);
        if (rc != SQLITE_OK)
            throw EADOError(Message(FDb, rc));
    }

    // Steps to the end, discarding any rows; the statement is reset in every case.
    std::int64_t Execute() override
    {
        int rc;
        while ((rc = sqlite3_step(FSt)) == SQLITE_ROW) { }
        if (rc != SQLITE_DONE) {
            EADOError error = StepError(FDb, rc);
            sqlite3_reset(FSt);
            throw error;
        }
        sqlite3_reset(FSt);
        return sqlite3_changes(FDb);
    }

    TADORows Query() override
    {
        TADORows rows;
        int rc;
        const int cols = sqlite3_column_count(FSt);
        while ((rc = sqlite3_step(FSt)) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int c = 0; c < cols; ++c) {
                if (sqlite3_column_type(FSt, c) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                } else {
                    const auto* t = sqlite3_column_text(FSt, c);
                    row.emplace_back(std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(FSt, c)));
                }
            }
        }
        if (rc != SQLITE_DONE) {
            EADOError error = StepError(FDb, rc);
            sqlite3_reset(FSt);
            throw error;
        }
        sqlite3_reset(FSt);
        return rows;
    }

protected:
    void Release() override
    {
        if (FSt)
            sqlite3_finalize(FSt);
        FSt = nullptr;
    }

private:
    sqlite3* FDb;
    sqlite3_stmt* FSt;
};

class SqliteBackend final : public Backend {
public:
    explicit SqliteBackend(sqlite3* db)
        : FDb(db)
    {
    }
    ~SqliteBackend() override
    {
        ReleaseStatements();
        sqlite3_close_v2(FDb);
    }

    // Compiles exactly one statement; trailing text other than blanks is refused, since
    // it would be silently ignored otherwise.
    std::unique_ptr<Statement> Prepare(const std::string& sql, int) override
    {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size() + 1), &st, &tail);
        if (rc != SQLITE_OK)
            throw EADOError(Message(FDb, rc));
        if (!st)
            throw EADOError("The command text holds no statement");
        for (const char* p = tail; p && *p; ++p) {
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
                sqlite3_finalize(st);
                throw EADOError("The command text holds more than one statement");
            }
        }
        return std::make_unique<SqliteStatement>(*this, FDb, st);
    }

    void ExecuteDirect(const std::string& sql) override
    {
        char* err = nullptr;
        int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const bool lost = StepError(FDb, rc).ConnectionLost();
            std::string msg = err ? err : Message(FDb, rc);
            sqlite3_free(err);
            throw EADOError(msg, lost);
        }
    }

    // IMMEDIATE takes the write lock at once, so two writers wait for each other in the
    // busy handler instead of failing with a deadlock halfway through.
    void Begin() override { ExecuteDirect("BEGIN IMMEDIATE"); }
    void Commit() override { ExecuteDirect("COMMIT"); }
    void Rollback() override { ExecuteDirect("ROLLBACK"); }

private:
    sqlite3* FDb;
};

} // namespace

std::unique_ptr<Backend> OpenSqlite(const std::string& connectionString, int timeoutSeconds)
{
    const auto pairs = ParseConnectionPairs(connectionString);
    std::string path = PairValue(pairs, "Data Source");
    if (path.empty())
        throw EADOError("SQLite connection string has no Data Source");
    const std::string mode = PairValue(pairs, "Mode");
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (SameText(mode, "ReadWriteCreate"))
        flags |= SQLITE_OPEN_CREATE;
    else if (SameText(mode, "ReadOnly"))
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
    else if (!mode.empty() && !SameText(mode, "ReadWrite"))
        throw EADOError("SQLite connection string: unknown Mode '" + mode + "'");

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = Message(db, rc) + ": " + path;
        sqlite3_close_v2(db);
        throw EADOError(msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, timeoutSeconds <= 0 || timeoutSeconds > INT_MAX / 1000 ? INT_MAX : timeoutSeconds * 1000);
    return std::make_unique<SqliteBackend>(db);
}

} // namespace kclog::ado::detail
