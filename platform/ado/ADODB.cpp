// The connection and the command: back-end choice, parameter parsing and binding.
#include "platform/ado/ADODB.h"
#include "platform/ado/Backend.h"
#include "platform/ado/ConnectionString.h"

namespace kclog::ado {

using detail::SameText;

// ---- parameters ----------------------------------------------------------------------

TParameter* TParameters::FindParam(const std::string& name)
{
    // A linear search without regard to case. SetCommandText keeps names unique, so the first
    // match is the only one.
    for (auto& p : FItems)
        if (SameText(p.Name(), name))
            return &p;
    return nullptr;
}

TParameter& TParameters::ParamByName(const std::string& name)
{
    if (TParameter* p = FindParam(name))
        return *p;
    throw EADOError("Parameter '" + name + "' not found");
}

// ---- connection ----------------------------------------------------------------------

TADOConnection::TADOConnection() = default;

// Close may raise EADOError, for instance from ExecuteDirect-free paths such as the backend's
// destructor. Every exception is swallowed here.
TADOConnection::~TADOConnection()
{
    try {
        Close();
    } catch (...) {
        // closing never fails the owner's destruction
    }
}

void TADOConnection::SetConnectionString(std::string value)
{
    // While open, the string cannot change, so FBackend always matches FConnectionString.
    if (Connected())
        throw EADOError("Operation is not allowed when the connection is open");
    FConnectionString = std::move(value);
}

std::string TADOConnection::BackendName(const std::string& connectionString)
{
    // Only Provider=SQLite, in any letter case, selects SQLite. An absent or empty Provider goes
    // to ODBC.
    const auto pairs = detail::ParseConnectionPairs(connectionString);
    return SameText(detail::PairValue(pairs, "Provider"), "SQLite") ? "SQLite" : "ODBC";
}

void TADOConnection::Open()
{
    // Opening an open connection neither reopens it nor bumps FGeneration.
    if (Connected())
        return;
    if (FConnectionString.empty())
        throw EADOError("Connection string is empty");
    {
        std::lock_guard<std::mutex> lock(FCancelLock);
        // A cancelled connection can never be opened again.
        if (FCancelled)
            throw EADOError("The connection was cancelled");
    }
    // The back end is opened outside the lock, so a Cancel from another thread is not blocked by a
    // slow connect. That Cancel only sets FCancelled, hence the second check below.
    auto backend = BackendName(FConnectionString) == "SQLite"
        ? detail::OpenSqlite(FConnectionString, FConnectionTimeout)
        : detail::OpenOdbc(FConnectionString, FConnectionTimeout);
    {
        std::lock_guard<std::mutex> lock(FCancelLock);
        // Publishing FBackend and checking FCancelled under one lock ensures that a Cancel made
        // during the connect still reaches the new back end.
        FBackend = std::move(backend);
        if (FCancelled)
            FBackend->Cancel();
    }
    FInTransaction = false;
    // Ready compares this counter, so statements prepared before a close and reopen (generation 1
    // → 2) are prepared again.
    ++FGeneration;
}

void TADOConnection::Close()
{
    if (!FBackend)
        return;
    if (FInTransaction) {
        // The flag is cleared before the rollback, so the connection ends up outside a transaction
        // even when the rollback raises. Only EADOError is swallowed.
        FInTransaction = false;
        try {
            FBackend->Rollback();
        } catch (const EADOError&) {
            // the connection goes away; the database drops the transaction with it
        }
    }
    // The back end is moved out under the lock, so Cancel never sees it half destroyed. It is
    // destroyed after the lock is released, so Cancel does not wait for that.
    std::unique_ptr<detail::Backend> gone;
    {
        std::lock_guard<std::mutex> lock(FCancelLock);
        gone = std::move(FBackend);
    }
    gone.reset();
}

void TADOConnection::Cancel()
{
    std::lock_guard<std::mutex> lock(FCancelLock);
    // FCancelled stays set, and Open refuses once it is set.
    FCancelled = true;
    if (FBackend)
        FBackend->Cancel();
}

detail::Backend& TADOConnection::RequireOpen(const char* operation) const
{
    if (!FBackend)
        throw EADOError(std::string(operation) + ": the connection is closed");
    return *FBackend;
}

void TADOConnection::BeginTrans()
{
    auto& b = RequireOpen("BeginTrans");
    // Transactions do not nest: a second BeginTrans raises before the back end is touched.
    if (FInTransaction)
        throw EADOError("BeginTrans: a transaction is already open");
    b.Begin();
    FInTransaction = true;
}

void TADOConnection::CommitTrans()
{
    auto& b = RequireOpen("CommitTrans");
    if (!FInTransaction)
        throw EADOError("CommitTrans: no transaction is open");
    // The flag is cleared only after a successful commit. A failed commit leaves the transaction
    // open, so RollbackTrans or Close can still roll it back.
    b.Commit();
    FInTransaction = false;
}

void TADOConnection::RollbackTrans()
{
    auto& b = RequireOpen("RollbackTrans");
    if (!FInTransaction)
        throw EADOError("RollbackTrans: no transaction is open");
    // Here the flag is cleared first, so even a failed rollback leaves this object outside the
    // transaction.
    FInTransaction = false;
    b.Rollback();
}

void TADOConnection::ExecuteDirect(const std::string& sql)
{
    RequireOpen("Execute").ExecuteDirect(sql);
}

// ---- command -------------------------------------------------------------------------

TADOCommand::TADOCommand() = default;
TADOCommand::~TADOCommand() = default;

void TADOCommand::SetConnection(TADOConnection* connection)
{
    FConnection = connection;
    // A prepared statement belongs to the old connection's back end, so it is dropped.
    FStatement.reset();
}

// Parses the parameters; values of parameters that keep their name are kept.
void TADOCommand::SetCommandText(std::string text)
{
    // FBindOrder maps each "?" to a parameter index, and repeated names share an index. For
    // example, ":a, :b, :A" gives the parameters [a, b] and the bind order [0, 1, 0].
    FCommandText = std::move(text);
    TParsedCommandText parsed = ParseCommandText(FCommandText);
    FPositionalText = std::move(parsed.PositionalText);
    TParameters fresh;
    FBindOrder.clear();
    for (const auto& name : parsed.Names) {
        // The index starts as the slot the name will take if it is new.
        std::size_t index = fresh.FItems.size();
        bool found = false;
        for (std::size_t k = 0; k < fresh.FItems.size(); ++k)
            if (SameText(fresh.FItems[k].Name(), name)) {
                index = k;
                found = true;
                break;
            }
        if (!found) {
            TParameter p(name);
            // Assigning *old copies the name as well as the value, so the parameter keeps its
            // earlier value and letter case.
            if (TParameter* old = FParameters.FindParam(name))
                p = *old;
            fresh.FItems.push_back(std::move(p));
        }
        FBindOrder.push_back(index);
    }
    FParameters = std::move(fresh);
    // New text needs a new statement. The next Ready prepares FPositionalText.
    FStatement.reset();
}

void TADOCommand::SetPrepared(bool value)
{
    FPrepared = value;
    // Switching Prepared off drops the cached statement now rather than after the next run.
    if (!value)
        FStatement.reset();
}

detail::Statement& TADOCommand::Ready()
{
    if (!FConnection)
        throw EADOError("TADOCommand: no connection assigned");
    if (FCommandText.empty())
        throw EADOError("TADOCommand: command text is empty");
    auto& backend = FConnection->RequireOpen("TADOCommand.Execute");
    // Prepares again when there is no statement, when it is no longer alive, or when the
    // connection has been reopened since. The old statement is destroyed before the new one is
    // created.
    if (!FStatement || !FStatement->Alive() || FStatementGeneration != FConnection->FGeneration) {
        FStatement.reset();
        FStatement = backend.Prepare(FPositionalText, FCommandTimeout);
        FStatementGeneration = FConnection->FGeneration;
    }
    // Positions are 1-based, and the current values are bound again on every run.
    for (std::size_t pos = 0; pos < FBindOrder.size(); ++pos)
        FStatement->Bind(pos + 1, FParameters[FBindOrder[pos]].GetValue());
    return *FStatement;
}

std::int64_t TADOCommand::Execute()
{
    auto& st = Ready();
    std::int64_t rows = 0;
    try {
        rows = st.Execute();
    } catch (...) {
        // An unprepared statement is discarded after each run, whether it succeeds or raises. A
        // prepared one is kept for the next Execute.
        if (!FPrepared)
            FStatement.reset();
        throw;
    }
    if (!FPrepared)
        FStatement.reset();
    return rows;
}

TADORows TADOCommand::ExecuteQuery()
{
    auto& st = Ready();
    TADORows rows;
    try {
        rows = st.Query();
    } catch (...) {
        // This follows the same rule as Execute: only a prepared statement survives the query,
        // even a failed one.
        if (!FPrepared)
            FStatement.reset();
        throw;
    }
    if (!FPrepared)
        FStatement.reset();
    return rows;
}

// ---- back-end plumbing ---------------------------------------------------------------

namespace detail {

Statement::Statement(Backend& owner)
    : FOwner(&owner)
{
    // Each statement registers with its back end so that ReleaseStatements can reach it.
    owner.FStatements.insert(this);
}

Statement::~Statement()
{
    // FOwner is null once the back end has released this statement, so its set is not touched
    // afterwards.
    if (FOwner)
        FOwner->FStatements.erase(this);
}

void Backend::ReleaseStatements()
{
    // Each statement is released and detached before the set is cleared, so its destructor does
    // not erase from the set while this loop runs.
    for (Statement* s : FStatements) {
        s->Release();
        s->FOwner = nullptr;
    }
    FStatements.clear();
}

} // namespace detail

} // namespace kclog::ado
