// SQLite back end: a file database opened through libsqlite3.
#include "platform/ado/Backend.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/SqliteHandles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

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
    SqliteStatement(Backend& owner, sqlite3* db, UniqueSqliteStmt st)
        : Statement(owner)
        , FDb(db)
        , FSt(std::move(st))
    {
    }
    ~SqliteStatement() override { Release(); }

    // Binds one value; text is copied by SQLite, so the caller's string may go away.
    void Bind(std::size_t position, const TParameter::Value& value) override
    {
        const int pos = static_cast<int>(position);
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value))
            rc = sqlite3_bind_null(FSt.get(), pos);
        else if (auto* s = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text64(FSt.get(), pos, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (auto* i = std::get_if<std::int32_t>(&value))
            rc = sqlite3_bind_int(FSt.get(), pos, *i);
        else if (auto* l = std::get_if<std::int64_t>(&value))
            rc = sqlite3_bind_int64(FSt.get(), pos, *l);
        else if (auto* d = std::get_if<double>(&value))
            rc = sqlite3_bind_double(FSt.get(), pos, *d);
        if (rc != SQLITE_OK)
            throw EADOError(Message(FDb, rc));
    }

    // Steps to the end, discarding any rows; the statement is reset in every case.
    std::int64_t Execute() override
    {
        int rc;
        while ((rc = sqlite3_step(FSt.get())) == SQLITE_ROW) { }
        if (rc != SQLITE_DONE) {
            EADOError error = StepError(FDb, rc);
            sqlite3_reset(FSt.get());
            throw error;
        }
        sqlite3_reset(FSt.get());
        return sqlite3_changes(FDb);
    }

    TADORows Query() override
    {
        TADORows rows;
        int rc;
        const int cols = sqlite3_column_count(FSt.get());
        while ((rc = sqlite3_step(FSt.get())) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int c = 0; c < cols; ++c) {
                if (sqlite3_column_type(FSt.get(), c) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                } else {
                    const auto* t = sqlite3_column_text(FSt.get(), c);
                    row.emplace_back(std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(FSt.get(), c)));
                }
            }
        }
        if (rc != SQLITE_DONE) {
            EADOError error = StepError(FDb, rc);
            sqlite3_reset(FSt.get());
            throw error;
        }
        sqlite3_reset(FSt.get());
        return rows;
    }

protected:
    void Release() override { FSt.reset(); }

private:
    sqlite3* FDb;
    UniqueSqliteStmt FSt;
};

class SqliteBackend final : public Backend {
public:
    // ABusyMilliseconds: how long a statement waits for a database locked by another
    // connection (0: no limit).
    SqliteBackend(UniqueSqlite db, long long ABusyMilliseconds)
        : FDb(std::move(db))
        , FBusyMilliseconds(ABusyMilliseconds)
    {
        sqlite3_busy_handler(FDb.get(), &SqliteBackend::Busy, this);
    }
    ~SqliteBackend() override
    {
        ReleaseStatements();
        FDb.reset();
    }

    // Compiles exactly one statement; trailing text other than blanks is refused, since
    // it would be silently ignored otherwise.
    std::unique_ptr<Statement> Prepare(const std::string& sql, int) override
    {
        UniqueSqliteStmt st;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(FDb.get(), sql.c_str(), static_cast<int>(sql.size() + 1), st.put(), &tail);
        if (rc != SQLITE_OK)
            throw EADOError(Message(FDb.get(), rc));
        if (!st)
            throw EADOError("The command text holds no statement");
        for (const char* p = tail; p && *p; ++p) {
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
                st.reset();
                throw EADOError("The command text holds more than one statement");
            }
        }
        return std::make_unique<SqliteStatement>(*this, FDb.get(), std::move(st));
    }

    void ExecuteDirect(const std::string& sql) override
    {
        char* err = nullptr;
        int rc = sqlite3_exec(FDb.get(), sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const bool lost = StepError(FDb.get(), rc).ConnectionLost();
            std::string msg = err ? err : Message(FDb.get(), rc);
            sqlite3_free(err);
            throw EADOError(msg, lost);
        }
    }

    // IMMEDIATE takes the write lock at once, so two writers wait for each other in the
    // busy handler instead of failing with a deadlock halfway through.
    void Begin() override { ExecuteDirect("BEGIN IMMEDIATE"); }
    void Commit() override { ExecuteDirect("COMMIT"); }
    void Rollback() override { ExecuteDirect("ROLLBACK"); }

    // The running statement stops with SQLITE_INTERRUPT and a wait for a lock ends at its
    // next turn (a few milliseconds), failing as busy.
    void Cancel() override
    {
        FCancelled.store(true);
        sqlite3_interrupt(FDb.get());
    }

private:
    // SQLite's busy handler: ACount is 0 at the start of each wait for a lock. Waits in
    // short steps, so a cancel is noticed quickly; 0 gives up.
    static int Busy(void* ASelf, int ACount)
    {
        auto* self = static_cast<SqliteBackend*>(ASelf);
        const auto now = std::chrono::steady_clock::now();
        if (ACount == 0)
            self->FBusySince = now;
        if (self->FCancelled.load())
            return 0;
        const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->FBusySince).count();
        if (self->FBusyMilliseconds > 0 && waited >= self->FBusyMilliseconds)
            return 0;
        long long step = std::min<long long>(1 + ACount, 20);
        if (self->FBusyMilliseconds > 0)
            step = std::min(step, self->FBusyMilliseconds - waited);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        return self->FCancelled.load() ? 0 : 1;
    }

    UniqueSqlite FDb;
    long long FBusyMilliseconds;
    std::chrono::steady_clock::time_point FBusySince{};
    std::atomic<bool> FCancelled{false};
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

    UniqueSqlite db;
    int rc = sqlite3_open_v2(path.c_str(), db.put(), flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = Message(db.get(), rc) + ": " + path;
        db.reset();
        throw EADOError(msg);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    return std::make_unique<SqliteBackend>(std::move(db), timeoutSeconds <= 0 ? 0 : timeoutSeconds * 1000LL);
}

} // namespace kclog::ado::detail
