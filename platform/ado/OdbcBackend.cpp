// ODBC back end: unixODBC on Linux, the system's ODBC on Windows. Text goes through the
// wide (UTF-16) functions, so no code page stands between the program and the driver.
#include "platform/ado/Backend.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcHandles.h"
#include "base/Utf.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16");

namespace kclog::ado::detail {

namespace {

SQLWCHAR* W(std::u16string& s)
{
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

bool Ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Drivers may change process-wide state while they connect and disconnect: the PostgreSQL
// driver calls setlocale(), which is not safe while another thread calls it too. Two
// database appenders (or an appender and the program) opening connections at once would
// corrupt the C library's locale data, so connecting and disconnecting go one at a time.
// Both are rare next to the statements run on a connection, which stay unserialised.
std::mutex& DriverGate()
{
    static std::mutex gate;
    return gate;
}

// SQLSTATEs that say the connection is gone: class 08 (connection exception: link
// failure, connection not open, server refused or ended it) and PostgreSQL's shutdown codes
// (57P01 administrator shutdown, 57P02 crash shutdown, 57P03 cannot connect now), and
// HY008, a statement cancelled by the client: the connection's watch does that only to a
// server that stopped answering, or when the owner abandons the connection.
bool LostState(const std::string& state)
{
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03" || state == "HY008";
}

// Every diagnostic record of the handle, "[SQLSTATE] message", joined by "; ", as an
// error. It counts as a lost connection when a record's state says so, or when the driver
// reports the connection dead (dbc, when given, is asked).
EADOError Failure(SQLSMALLINT type, SQLHANDLE handle, const char* fallback, SQLHDBC dbc = SQL_NULL_HDBC)
{
    std::string all;
    bool lost = false;
    for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(
            type, handle, rec, state, &native, text, static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]), &len);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        if (len > 1023)
            len = 1023;
        const std::string sqlState = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(state), 5));
        lost = lost || LostState(sqlState);
        if (!all.empty())
            all += "; ";
        all += '[';
        all += sqlState;
        all += "] ";
        // Drivers pass on the server's message with its line breaks and indents; an error is
        // reported as one line.
        const std::string message =
            Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(len)));
        bool gap = false;
        for (char c : message) {
            if (c == '\n' || c == '\r' || c == '\t') {
                gap = true;
                continue;
            }
            if (gap && !all.empty() && all.back() != ' ')
                all += ' ';
            gap = false;
            all += c;
        }
    }
    if (!lost && dbc != SQL_NULL_HDBC) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (Ok(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
            lost = dead == SQL_CD_TRUE;
    }
    return EADOError(all.empty() ? std::string(fallback) : all, lost);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what, SQLHDBC dbc = SQL_NULL_HDBC)
{
    if (!Ok(rc) && rc != SQL_NO_DATA)
        throw Failure(type, h, what, dbc);
}

// The client-side bound of a connection's statements. Some drivers (psqlODBC) turn the
// query time-out into a server-side one, which a server that no longer answers never
// applies; the watch calls SQLCancel on a statement still running a second after its
// time-out, and at once on Cancel. One thread per connection, started with the first
// statement that has a time-out.
class StatementWatch {
public:
    StatementWatch() = default;
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;
    ~StatementWatch()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    // AStatement starts running; ASeconds 0: only Cancel stops it. False when the
    // connection was cancelled: the statement must not run.
    bool Arm(SQLHSTMT AStatement, int ASeconds)
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FCancelled)
            return false;
        FRunning = AStatement;
        FHasDeadline = ASeconds > 0;
        if (FHasDeadline) {
            FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds + 1);
            if (!FThread.joinable())
                FThread = std::thread([this] { Run(); });
        }
        FChanged.notify_all();
        return true;
    }
    // The statement has returned; SQLCancel is no longer called on it.
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRunning = SQL_NULL_HSTMT;
        FHasDeadline = false;
    }
    void Cancel()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCancelled = true;
        if (FRunning != SQL_NULL_HSTMT)
            SQLCancel(FRunning);
    }
    bool Cancelled() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCancelled;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(FLock);
        while (!FStop) {
            if (FRunning == SQL_NULL_HSTMT || !FHasDeadline) {
                FChanged.wait(lock);
                continue;
            }
            if (FChanged.wait_until(lock, FDeadline) == std::cv_status::timeout && FRunning != SQL_NULL_HSTMT &&
                FHasDeadline && std::chrono::steady_clock::now() >= FDeadline) {
                SQLCancel(FRunning);
                FHasDeadline = false;
            }
        }
    }

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    SQLHSTMT FRunning = SQL_NULL_HSTMT;
    bool FHasDeadline = false;
    std::chrono::steady_clock::time_point FDeadline{};
    bool FCancelled = false;
    bool FStop = false;
    std::thread FThread;
};

class OdbcStatement final : public Statement {
public:
    OdbcStatement(Backend& owner, SQLHDBC dbc, UniqueOdbcStmt st, StatementWatch& watch, int timeoutSeconds)
        : Statement(owner)
        , FDbc(dbc)
        , FSt(std::move(st))
        , FWatch(watch)
        , FTimeout(timeoutSeconds)
    {
    }
    ~OdbcStatement() override { Release(); }

    // Keeps the value in a buffer of its own; ODBC reads bound buffers at execution. A
    // parameter is bound again only when its kind, its declared size or its buffer's address
    // changes: a statement executed once per row with texts of ordinary length keeps its
    // bindings, and the driver keeps its prepared plan, from row to row.
    void Bind(std::size_t position, const TParameter::Value& value) override
    {
        // Each buffer has a fixed address: the driver keeps the pointers bound earlier.
        while (FBuffers.size() < position)
            FBuffers.push_back(std::make_unique<Buffer>());
        Buffer& b = *FBuffers[position - 1];
        Binding wanted;
        if (std::holds_alternative<std::monostate>(value)) {
            b.Ind = SQL_NULL_DATA;
            wanted = {SQL_C_WCHAR, SQL_WVARCHAR, 1, nullptr, 0};
        } else if (auto* s = std::get_if<std::string>(&value)) {
            // Converted into the buffer's own storage, which keeps its address while it fits.
            Utf8ToUtf16Into(*s, b.Text);
            const SQLULEN chars = b.Text.size();
            b.Ind = static_cast<SQLLEN>(chars * sizeof(char16_t));
            b.Text.push_back(u'\0');
            // Texts up to 4000 characters are declared as one size, longer ones as long text.
            const bool longText = chars > LongTextChars;
            wanted = {SQL_C_WCHAR, static_cast<SQLSMALLINT>(longText ? SQL_WLONGVARCHAR : SQL_WVARCHAR),
                longText ? chars : LongTextChars, W(b.Text), static_cast<SQLLEN>(b.Text.capacity() * sizeof(char16_t))};
        } else if (auto* i = std::get_if<std::int32_t>(&value)) {
            b.I32 = *i;
            b.Ind = 0;
            wanted = {SQL_C_SLONG, SQL_INTEGER, 0, &b.I32, 0};
        } else if (auto* l = std::get_if<std::int64_t>(&value)) {
            b.I64 = *l;
            b.Ind = 0;
            wanted = {SQL_C_SBIGINT, SQL_BIGINT, 0, &b.I64, 0};
        } else {
            b.F = std::get<double>(value);
            b.Ind = 0;
            wanted = {SQL_C_DOUBLE, SQL_DOUBLE, 0, &b.F, 0};
        }
        if (b.Bound && b.Current == wanted)
            return;
        b.Bound = false;
        const SQLRETURN rc = SQLBindParameter(FSt.get(), static_cast<SQLUSMALLINT>(position), SQL_PARAM_INPUT,
            wanted.CType, wanted.SqlType, wanted.Size, 0, wanted.Data, wanted.Length, &b.Ind);
        Check(rc, SQL_HANDLE_STMT, FSt.get(), "SQLBindParameter failed", FDbc);
        b.Current = wanted;
        b.Bound = true;
    }

    std::int64_t Execute() override
    {
        SQLRETURN rc = Run();
        if (!Ok(rc) && rc != SQL_NO_DATA) {
            EADOError error = Failure(SQL_HANDLE_STMT, FSt.get(), "SQLExecute failed", FDbc);
            SQLFreeStmt(FSt.get(), SQL_CLOSE);
            throw error;
        }
        SQLLEN rows = -1;
        if (rc != SQL_NO_DATA)
            SQLRowCount(FSt.get(), &rows);
        else
            rows = 0;
        SQLFreeStmt(FSt.get(), SQL_CLOSE);
        return rows;
    }

    TADORows Query() override
    {
        SQLRETURN rc = Run();
        if (!Ok(rc) && rc != SQL_NO_DATA) {
            EADOError error = Failure(SQL_HANDLE_STMT, FSt.get(), "SQLExecute failed", FDbc);
            SQLFreeStmt(FSt.get(), SQL_CLOSE);
            throw error;
        }
        TADORows rows;
        SQLSMALLINT cols = 0;
        SQLNumResultCols(FSt.get(), &cols);
        try {
            while (cols > 0 && Ok(rc = SQLFetch(FSt.get()))) {
                auto& row = rows.emplace_back();
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c)
                    row.push_back(Column(c));
            }
            if (cols > 0 && rc != SQL_NO_DATA)
                Check(rc, SQL_HANDLE_STMT, FSt.get(), "SQLFetch failed", FDbc);
        } catch (...) {
            SQLFreeStmt(FSt.get(), SQL_CLOSE);
            throw;
        }
        SQLFreeStmt(FSt.get(), SQL_CLOSE);
        return rows;
    }

protected:
    void Release() override { FSt.reset(); }

private:
    // What a parameter is bound as, and where its value lives.
    struct Binding {
        SQLSMALLINT CType = 0, SqlType = 0;
        SQLULEN Size = 0;
        SQLPOINTER Data = nullptr;
        SQLLEN Length = 0;
        bool operator==(const Binding&) const = default;
    };
    static constexpr SQLULEN LongTextChars = 4000;
    struct Buffer {
        std::u16string Text;
        SQLINTEGER I32 = 0;
        SQLBIGINT I64 = 0;
        double F = 0;
        SQLLEN Ind = 0;
        bool Bound = false;
        Binding Current;
    };

    // SQLExecute under the watch of the connection.
    SQLRETURN Run()
    {
        if (!FWatch.Arm(FSt.get(), FTimeout))
            throw EADOError("The connection was cancelled", true);
        const SQLRETURN rc = SQLExecute(FSt.get());
        FWatch.Disarm();
        return rc;
    }

    // Reads one column as text, in pieces when it is long.
    std::optional<std::string> Column(SQLUSMALLINT c)
    {
        std::u16string value;
        char16_t buf[512];
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(FSt.get(), c, SQL_C_WCHAR, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA)
                break;
            Check(rc, SQL_HANDLE_STMT, FSt.get(), "SQLGetData failed", FDbc);
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            std::size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                ? sizeof buf / sizeof buf[0] - 1
                : static_cast<std::size_t>(ind) / sizeof(char16_t);
            value.append(buf, got);
            if (rc == SQL_SUCCESS)
                break;
        }
        return Utf16ToUtf8(value);
    }

    SQLHDBC FDbc;
    UniqueOdbcStmt FSt;
    StatementWatch& FWatch;
    int FTimeout;
    std::vector<std::unique_ptr<Buffer>> FBuffers;
};

class OdbcBackend final : public Backend {
public:
    OdbcBackend(UniqueOdbcEnv env, UniqueOdbcDbc dbc)
        : FEnv(std::move(env))
        , FDbc(std::move(dbc))
    {
    }
    ~OdbcBackend() override
    {
        ReleaseStatements();
        FWatch.Cancel();
        // Disconnected and freed, connection before environment, inside the gate.
        std::lock_guard<std::mutex> lock(DriverGate());
        SQLDisconnect(FDbc.get());
        FDbc.reset();
        FEnv.reset();
    }

    std::unique_ptr<Statement> Prepare(const std::string& sql, int timeoutSeconds) override
    {
        UniqueOdbcStmt st = AllocStatement();
        // Drivers without a query time-out only warn; the statement is still usable.
        SQLSetStmtAttr(st.get(), SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds > 0 ? timeoutSeconds : 0)), 0);
        std::u16string text = Utf8ToUtf16(sql);
        SQLRETURN rc = SQLPrepareW(st.get(), W(text), static_cast<SQLINTEGER>(text.size()));
        if (!Ok(rc)) {
            EADOError error = Failure(SQL_HANDLE_STMT, st.get(), "SQLPrepare failed", FDbc.get());
            st.reset();
            throw error;
        }
        return std::make_unique<OdbcStatement>(*this, FDbc.get(), std::move(st), FWatch, timeoutSeconds);
    }

    void ExecuteDirect(const std::string& sql) override
    {
        UniqueOdbcStmt st = AllocStatement();
        std::u16string text = Utf8ToUtf16(sql);
        if (!FWatch.Arm(st.get(), 0))
            throw EADOError("The connection was cancelled", true);
        SQLRETURN rc = SQLExecDirectW(st.get(), W(text), static_cast<SQLINTEGER>(text.size()));
        FWatch.Disarm();
        std::optional<EADOError> error;
        if (!Ok(rc) && rc != SQL_NO_DATA)
            error = Failure(SQL_HANDLE_STMT, st.get(), "SQLExecDirect failed", FDbc.get());
        st.reset();
        if (error)
            throw *error;
    }

    void Begin() override
    {
        Check(SQLSetConnectAttr(FDbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_HANDLE_DBC, FDbc.get(), "Cannot begin a transaction", FDbc.get());
    }
    void Commit() override { End(SQL_COMMIT); }
    void Rollback() override { End(SQL_ROLLBACK); }
    void Cancel() override { FWatch.Cancel(); }

private:
    // A new statement on the connection; raises the connection's error when there is none.
    UniqueOdbcStmt AllocStatement()
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, FDbc.get(), &st);
        UniqueOdbcStmt owner(Ok(rc) ? st : SQL_NULL_HSTMT);
        Check(rc, SQL_HANDLE_DBC, FDbc.get(), "SQLAllocHandle failed", FDbc.get());
        return owner;
    }

    // Ends the transaction and returns to autocommit, even when the end itself failed.
    void End(SQLSMALLINT how)
    {
        if (how == SQL_COMMIT && FWatch.Cancelled())
            throw EADOError("The connection was cancelled", true);
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc.get(), how);
        std::optional<EADOError> error;
        if (!Ok(rc))
            error = Failure(SQL_HANDLE_DBC, FDbc.get(), "SQLEndTran failed", FDbc.get());
        SQLSetConnectAttr(FDbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (error)
            throw *error;
    }

    UniqueOdbcEnv FEnv;
    UniqueOdbcDbc FDbc;
    StatementWatch FWatch;
};

// The PostgreSQL driver's TCP keep-alive, unless the string sets its own: a server that
// vanishes from the network is noticed in about half a minute instead of TCP's hours.
std::string WithKeepAlive(const std::string& AOdbcString)
{
    const auto pairs = ParseConnectionPairs(AOdbcString, TReading::Odbc);
    std::string driver = PairValue(pairs, "Driver");
    for (char& c : driver)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (driver.find("postgres") == std::string::npos || HasKey(pairs, "KeepaliveTime"))
        return AOdbcString;
    std::string out = AOdbcString;
    if (!out.empty() && out.back() != ';')
        out += ';';
    return out + "KeepaliveTime=10;KeepaliveInterval=5";
}

} // namespace

std::unique_ptr<Backend> OpenOdbc(const std::string& connectionString, int timeoutSeconds)
{
    std::lock_guard<std::mutex> lock(DriverGate());
    SQLHENV rawEnv = SQL_NULL_HENV;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &rawEnv)))
        throw EADOError("ODBC: cannot allocate an environment (is the ODBC driver manager installed?)");
    UniqueOdbcEnv env(rawEnv);
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC rawDbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &rawDbc))) {
        EADOError error = Failure(SQL_HANDLE_ENV, env.get(), "ODBC: cannot allocate a connection");
        env.reset();
        throw error;
    }
    UniqueOdbcDbc dbc(rawDbc);
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds > 0 ? timeoutSeconds : 0)), 0);
    std::u16string text = Utf8ToUtf16(WithKeepAlive(OdbcConnectionString(connectionString)));
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), out,
        static_cast<SQLSMALLINT>(sizeof out / sizeof out[0]), &outLen, SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        EADOError error = Failure(SQL_HANDLE_DBC, dbc.get(), "ODBC: cannot connect");
        dbc.reset();
        env.reset();
        throw error;
    }
    return std::make_unique<OdbcBackend>(std::move(env), std::move(dbc));
}

} // namespace kclog::ado::detail
