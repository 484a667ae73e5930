// The ADO log inserter.
#include "logging/database/ADOLogInserter.h"

#include "logging/event/LogLog.h"
#include "logging/output/Layout.h"

#include <algorithm>

namespace kclog {

using ado::TADOCommand;
using ado::TADOConnection;
using ado::TCommandType;

namespace {

// A command of the inserter: plain SQL text, bounded by the inserter's command time-out.
std::unique_ptr<TADOCommand> NewCommand(
    TADOConnection& AConnection, std::string_view AText, bool APrepared, int ATimeout)
{
    // The command refers to AConnection by pointer, so it must be destroyed before that
    // connection; the destructor and CloseConnection drop the commands first for this reason.
    auto command = std::make_unique<TADOCommand>();
    command->SetConnection(&AConnection);
    command->SetCommandTimeout(ATimeout);
    command->SetCommandType(TCommandType::cmdText);
    command->SetCommandText(std::string(AText));
    // The two insert commands are prepared once per connection and then executed again for each
    // row with new parameter values; ClearAllLogs passes false because it changes the text for
    // each table.
    command->SetPrepared(APrepared);
    return command;
}

// A lost connection is recognised only from an ADO error that reports it itself; any other
// exception type, or an ADO error without that flag, leaves the connection open.
bool ConnectionLost(const std::exception& AError)
{
    const auto* ado = dynamic_cast<const ado::EADOError*>(&AError);
    return ado && ado->ConnectionLost();
}

} // namespace

// ---- failing streaks -----------------------------------------------------------------

bool TDbFailureStreak::MayConnect(std::int64_t AEvents)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto now = std::chrono::steady_clock::now();
    // During a streak, an attempt made within FInterval of the last one is refused and the waiting
    // events join the lost count. For example, with a 1000 ms interval and the last attempt 400 ms
    // ago, the attempt is refused. Outside a streak the time is not checked.
    if (FFailing && now - FLastAttempt < FInterval) {
        FLost += AEvents;
        return false;
    }
    // The attempt is stamped here and again in Failed, so the next attempt is paced from whichever
    // came later.
    FLastAttempt = now;
    return true;
}

bool TDbFailureStreak::Failed(std::int64_t AEvents)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Events count as lost on every failure. Only the change from not failing to failing returns
    // true, so inserters that share this record report a streak once.
    FLastAttempt = std::chrono::steady_clock::now();
    FLost += AEvents;
    if (FFailing)
        return false;
    FFailing = true;
    return true;
}

void TDbFailureStreak::AdjustLost(std::int64_t ADelta)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The count is clamped at zero. For example, an appender that subtracts 20 kept rows from a
    // streak that lost 5 leaves 0, not -15.
    FLost = std::max<std::int64_t>(0, FLost + ADelta);
}

std::int64_t TDbFailureStreak::Succeeded()
{
    std::lock_guard<std::mutex> lock(FLock);
    // -1 tells the caller that no streak was running, which is not the same as a streak that ended
    // with 0 events lost.
    if (!FFailing)
        return -1;
    FFailing = false;
    const std::int64_t lost = FLost;
    FLost = 0;
    return lost;
}

void TDbFailureStreak::SetReconnectInterval(std::chrono::milliseconds AInterval)
{
    std::lock_guard<std::mutex> lock(FLock);
    FInterval = AInterval;
}

std::chrono::milliseconds TDbFailureStreak::GetReconnectInterval() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FInterval;
}

// ---- the inserter --------------------------------------------------------------------

TADOLogInserter::TADOLogInserter(std::string_view AConnectionString)
{
    // This is set before the connection-string check, so an inserter without a connection is still
    // synchronous.
    FSynchronous = true;
    if (AConnectionString.empty()) {
        TLogLog::Error("TADOLogInserter#Create: ConnectionString not Assigned");
        return;
    }
    FConnectionString.assign(AConnectionString);
    // The connection is only created here; OpenConnection opens it on the first insert or clear.
    FAdoConnection = std::make_unique<TADOConnection>();
    FAdoConnection->SetConnectionTimeout(FConnectionTimeout);
    FAdoConnection->SetLoginPrompt(false);
    FAdoConnection->SetConnectionString(FConnectionString);
}

// The commands go before the connection they run on; closing the connection rolls back a
// transaction that a failure left open.
TADOLogInserter::~TADOLogInserter()
{
    FAdoCommand.reset();
    FAdoStackCommand.reset();
    FAdoConnection.reset();
}

void TADOLogInserter::SetConnectionTimeout(int ASeconds)
{
    FConnectionTimeout = ASeconds;
    // Without a connection only the stored value changes; the constructor and ShareSettingsOf pass
    // it on when a connection exists.
    if (FAdoConnection)
        FAdoConnection->SetConnectionTimeout(ASeconds);
}

void TADOLogInserter::ShareSettingsOf(const TADOLogInserter& AOriginal)
{
    SetConnectionTimeout(AOriginal.FConnectionTimeout);
    FCommandTimeout = AOriginal.FCommandTimeout;
    // The shared_ptr is copied, so both inserters count into one streak record, and this
    // inserter's previous record is released.
    FStreak = AOriginal.FStreak;
}

std::string TADOLogInserter::GetMaskedConnectionString() const
{
    return ado::MaskConnectionString(FConnectionString);
}

std::string TADOLogInserter::Masked(std::string_view AText) const
{
    return ado::MaskSecretsIn(std::string(AText), FConnectionString);
}

void TADOLogInserter::Failed(std::int64_t AEvents, const std::string& AFatalText)
{
    // Only the failure that starts a streak reaches the fatal diagnostic; later failures in the
    // streak are only counted.
    FLastFailureReported = FStreak->Failed(AEvents);
    if (FLastFailureReported)
        TLogLog::Fatal(AFatalText);
}

void TADOLogInserter::CloseConnection()
{
    // The commands are dropped before the close because they refer to the connection;
    // OpenConnection makes new ones after the next Open.
    FAdoCommand.reset();
    FAdoStackCommand.reset();
    if (FAdoConnection)
        FAdoConnection->Close();
}

bool TADOLogInserter::InitConnection()
{
    // Zero events are passed, so a refused or failed connection for clearing adds nothing to the
    // lost count.
    return OpenConnection(0);
}

bool TADOLogInserter::OpenConnection(std::int64_t AEvents)
{
    // An open connection skips the pacing and the streak bookkeeping entirely.
    if (FAdoConnection && FAdoConnection->Connected())
        return true;
    if (!FStreak->MayConnect(AEvents)) {
        // A refusal during the back-off reports nothing, so the flag is cleared for this call.
        FLastFailureReported = false;
        return false;
    }
    try {
        // A missing connection is raised as an exception so that it goes through the same streak
        // accounting as a database error.
        if (!FAdoConnection)
            throw Exception("ConnectionString not Assigned");
        FAdoConnection->Open();
        FAdoCommand = NewCommand(*FAdoConnection, MessageInsertSql, true, FCommandTimeout);
        FAdoStackCommand = NewCommand(*FAdoConnection, StackInsertSql, true, FCommandTimeout);
        return true;
    } catch (const std::exception& e) {
        // A half-made connection is closed again, so the next insert starts from the beginning.
        CloseConnection();
        Failed(AEvents,
            "TADOLogInserter#Insert: Connection initialization raised an exception: " + Masked(ExceptionMessage(e)));
        return false;
    }
}

void TADOLogInserter::InsertRow(const TDbLogRow& ARow)
{
    // This needs an open connection with both commands made; WriteRows calls it only after
    // OpenConnection has succeeded.
    auto& p = FAdoCommand->Parameters();
    p.ParamByName("loggername").SetText(ARow.LoggerName);
    p.ParamByName("startTime").SetText(ARow.StartTime);
    p.ParamByName("levelCode").SetInteger(ARow.LevelCode);
    p.ParamByName("msg").SetText(ARow.Msg);
    p.ParamByName("programName").SetText(ARow.ProgramName);
    p.ParamByName("computerName").SetText(ARow.ComputerName);
    p.ParamByName("logUser").SetText(ARow.LogUser);
    p.ParamByName("logType").SetText(ARow.LogType);
    p.ParamByName("thread").SetText(ARow.Thread);
    p.ParamByName("exceptionMsg").SetText(ARow.ExceptionMsg);
    p.ParamByName("exceptionClass").SetText(ARow.ExceptionClass);
    p.ParamByName("logLevel").SetText(ARow.LogLevel);
    FAdoCommand->Execute();

    // Stack rows are written only for an event with an exception class; an empty StackTrace then
    // writes none.
    if (ARow.ExceptionClass.empty())
        return;
    auto& s = FAdoStackCommand->Parameters();
    s.ParamByName("loggername").SetText(ARow.LoggerName);
    s.ParamByName("startTime").SetText(ARow.StartTime);
    s.ParamByName("thread").SetText(ARow.Thread);
    s.ParamByName("logUser").SetText(ARow.LogUser);
    for (std::size_t i = 0; i < ARow.StackTrace.size(); ++i) {
        // prog is the position of the line counting from 0, so the stack rows of one event keep
        // their order; a three-line trace gives 0, 1 and 2.
        s.ParamByName("prog").SetText(std::to_string(i));
        s.ParamByName("stackTrc").SetText(ARow.StackTrace[i]);
        FAdoStackCommand->Execute();
    }
}

bool TADOLogInserter::Insert(bool ABulk, const TLoggingEvent* AEvent, const TLoggingEventList* AEventList)
{
    const bool bulkCall = ABulk && AEvent == nullptr && AEventList != nullptr;
    const bool singleCall = !ABulk && AEvent != nullptr && AEventList == nullptr;
    // Exactly two shapes are accepted: bulk with a list and no event, or single with an event and
    // no list.
    Assert(bulkCall || singleCall, "Incorrect parameters");
    TDbLogRows rows;
    if (ABulk) {
        rows.reserve(static_cast<std::size_t>(AEventList->Count()));
        for (int i = 0; i < AEventList->Count(); ++i)
            rows.push_back(TDbLogRow::Of(*AEventList->GetItems(i)));
    } else {
        rows.push_back(TDbLogRow::Of(*AEvent));
    }
    // Both shapes end in WriteRows; a single event is written without a transaction.
    return WriteRows(ABulk, rows.data(), rows.size());
}

bool TADOLogInserter::InsertRows(const TDbLogRows& ARows)
{
    // An empty batch succeeds without touching the database, so it neither opens a connection nor
    // ends a streak.
    return ARows.empty() || WriteRows(true, ARows.data(), ARows.size());
}

void TADOLogInserter::Cancel()
{
    // StopWorker calls this from another thread to interrupt a statement that runs past the drain
    // deadline.
    if (FAdoConnection)
        FAdoConnection->Cancel();
}

bool TADOLogInserter::WriteRows(bool ABulk, const TDbLogRow* ARows, std::size_t ACount)
{
    const auto count = static_cast<std::int64_t>(ACount);

    if (!FAdoConnection || !FAdoConnection->Connected()) {
        if (!OpenConnection(count))
            return false;
        // Once per inserter: connecting again after a lost connection keeps what was written.
        if (!FConnectedOnce && FClearLogWhen == clOnFirstLog)
            ClearAllLogs();
        FConnectedOnce = true;
    }

    // Every failure below loses the whole call: a failed bulk insert leaves nothing
    // half-written, since its transaction is rolled back here rather than left to the
    // connection's end. A lost connection is closed instead (the database drops the
    // transaction with it), and the next insert connects anew.
    auto fail = [&](const std::exception& AError, const std::string& AText) {
        // The choice here is between closing and rolling back: a lost connection cannot roll back,
        // and an intact connection must not keep an open transaction into the next call.
        const bool lost = ConnectionLost(AError);
        Failed(count, AText + Masked(ExceptionMessage(AError)));
        if (lost) {
            CloseConnection();
        } else if (ABulk && FAdoConnection->InTransaction()) {
            try {
                FAdoConnection->RollbackTrans();
            } catch (const std::exception& e) {
                // A failed rollback is only logged; the call returns false either way.
                TLogLog::Error("TADOLogInserter#Insert: Rollback raised an exception: " + Masked(ExceptionMessage(e)));
            }
        }
        return false;
    };

    if (ABulk) {
        try {
            FAdoConnection->BeginTrans();
        } catch (const std::exception& e) {
            return fail(e, "TADOLogInserter#Insert: BeginTransaction raised an exception: ");
        }
    }
    try {
        for (std::size_t i = 0; i < ACount; ++i) {
            try {
                InsertRow(ARows[i]);
            } catch (const std::exception& e) {
                // The first failing row ends the call. In bulk mode the rollback undoes the rows
                // written before it.
                return fail(e, "TADOLogInserter#Insert: Exception in main insert: ");
            }
        }
        if (ABulk)
            FAdoConnection->CommitTrans();
    } catch (const std::exception& e) {
        // Row failures are caught by the inner handler, so this one is reached by a failing
        // commit.
        return fail(e, "TADOLogInserter#insert: Exception on bulk cycle: ");
    }
    // Each success ends any running streak, and the warning gives the number of events lost during
    // it.
    if (const std::int64_t lost = FStreak->Succeeded(); lost >= 0)
        TLogLog::Warn(
            "TADOLogInserter#Insert: writing again after a failure; events lost meanwhile: " + std::to_string(lost));
    return true;
}

void TADOLogInserter::ClearAllLogs()
{
    // A clear is paced like an insert: during a streak's back-off it is skipped without a
    // diagnostic.
    if (!InitConnection())
        return;
    try {
        // The command is not prepared because its text changes for each statement.
        const auto command = NewCommand(*FAdoConnection, "", false, FCommandTimeout);
        for (const char* table : {"WS_LOG_MESSAGES", "WS_LOG_STACKTRACE"}) {
            try {
                command->SetCommandText(std::string("TRUNCATE TABLE ") + table);
                command->Execute();
            } catch (const std::exception&) {
                command->SetCommandText(std::string("DELETE FROM ") + table);
                command->Execute();
            }
        }
    } catch (const std::exception& e) {
        TLogLog::Error("TADOLogInserter#ClearAll: Error clearing log tables: " + Masked(ExceptionMessage(e)));
        // Only a lost connection is closed; after any other error the connection stays open for
        // later inserts.
        if (ConnectionLost(e))
            CloseConnection();
    }
}

} // namespace kclog
