// The ADO log inserter: writes the log rows through the database components of
// platform/ado, so any database they reach (an SQLite file, or ODBC: PostgreSQL, SQL
// Server, ...) can hold the log. It connects lazily, on its first insert or clear, and stays
// connected until it is destroyed or the connection is lost. One thread at a time uses it
// (Cancel excepted).
//
// Every wait on the database is bounded: connecting (and, for SQLite, waiting for a locked
// file) and each statement give up after 30 seconds unless told otherwise (0: no limit). A
// statement whose error says that the connection is gone closes it; the next insert
// connects again. While inserts fail, connections are tried at most once per reconnect
// interval (a second, counted from the end of the failed attempt) and the events in between
// are dropped; the diagnostics get one line when the failures start and one, with the
// number of events lost, when writing works again. (The database appender paces its own
// attempts and keeps the events in its outbox; see DBAppender.h.)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ado/ADODB.h"
#include "logging/database/DBLogInserter.h"

namespace kclog {

// How an inserter's database has been answering. Shared by an inserter and the inserters
// that the appender's worker (and exec threads) make from it, so a failing streak is
// reported once for all of them and their reconnects share one pace. Thread-safe.
class TDbFailureStreak {
public:
    // Whether a connection may be tried now: always while the database answers; during a
    // streak once per reconnect interval. A yes counts as the attempt; a no counts AEvents,
    // which were waiting for the connection, as lost.
    bool MayConnect(std::int64_t AEvents);
    // AEvents could not be written. True when this starts a streak: the caller reports it.
    // The next connection is paced from now, the end of the failed attempt.
    bool Failed(std::int64_t AEvents);
    // Corrects the count of events lost in the current streak (never below 0).
    void AdjustLost(std::int64_t ADelta);
    // A write succeeded. When this ends a streak, the number of events lost in it; else -1.
    std::int64_t Succeeded();

    void SetReconnectInterval(std::chrono::milliseconds AInterval);
    std::chrono::milliseconds GetReconnectInterval() const;

private:
    mutable std::mutex FLock;
    bool FFailing = false;
    std::int64_t FLost = 0;
    std::chrono::steady_clock::time_point FLastAttempt{};
    std::chrono::milliseconds FInterval{1000};
};

class TADOLogInserter : public TDbLogInserter {
public:
    // The statements the inserter runs; the tables come from docs/sql.
    static constexpr std::string_view MessageInsertSql =
        "INSERT INTO WS_LOG_MESSAGES (loggername, startTime, levelCode, msg, programName, computerName, "
        "logUser, logType, thread, exceptionMsg, exceptionClass, logLevel ) VALUES (:loggername, :startTime, "
        ":levelCode, :msg, :programName, :computerName, :logUser, :logType, :thread, :exceptionMsg, "
        ":exceptionClass, :logLevel)";
    static constexpr std::string_view StackInsertSql =
        "INSERT INTO WS_LOG_STACKTRACE (loggername, startTime, thread, logUser, prog, stackTrc ) VALUES "
        "(:loggername, :startTime, :thread, :logUser, :prog, :stackTrc)";

    // Seconds the connection and the statements wait by default.
    static constexpr int DefaultTimeout = 30;

    // Synchronous. With a non-empty connection string the connection is created (no login
    // prompt) but not opened; with an empty one there is no connection, an error diagnostic
    // says so, and every insert or clear fails with a diagnostic.
    explicit TADOLogInserter(std::string_view AConnectionString);
    ~TADOLogInserter() override;

    // Seconds to wait for the connection and, for SQLite, for a locked database file; 0 means
    // no limit. Takes effect at the next connection.
    void SetConnectionTimeout(int ASeconds);
    int GetConnectionTimeout() const { return FConnectionTimeout; }
    // Seconds each statement may take; 0 means no limit. Takes effect at the next connection.
    void SetCommandTimeout(int ASeconds) { FCommandTimeout = ASeconds; }
    int GetCommandTimeout() const { return FCommandTimeout; }
    // How long a failing inserter waits between two connection attempts (a second).
    void SetReconnectInterval(std::chrono::milliseconds AInterval) { FStreak->SetReconnectInterval(AInterval); }
    // Takes over the time-outs of AOriginal and shares its failing-streak record, so both
    // report one streak and pace their reconnects together (the worker's inserter).
    void ShareSettingsOf(const TADOLogInserter& AOriginal);

    // The connection string as given. It may hold credentials: print it only through
    // GetMaskedConnectionString.
    const std::string& GetConnectionString() const { return FConnectionString; }
    // The connection string with its secret values replaced by "***".
    std::string GetMaskedConnectionString() const;

    // False selects the batch path of the appender: events are collected and each batch of
    // them is written by the appender's worker on a connection of its own, in one
    // transaction.
    void SetSynchronous(bool AValue) { FSynchronous = AValue; }

    // Runs TRUNCATE TABLE on both tables, or DELETE FROM where TRUNCATE fails (SQLite has
    // none; a user may lack the right). Failures become an error diagnostic.
    void ClearAllLogs() override;
    bool InsertRows(const TDbLogRows& ARows) override;
    void AdjustLost(std::int64_t ADelta) override { FStreak->AdjustLost(ADelta); }
    void Cancel() override;
    std::chrono::milliseconds RetryInterval() const override { return FStreak->GetReconnectInterval(); }

protected:
    bool InitConnection() override;
    bool Insert(bool ABulk, const TLoggingEvent* AEvent, const TLoggingEventList* AEventList) override;

private:
    // Sets the parameters of the message command (and per stack line of the stack command)
    // and executes them. Raises the database's error.
    void InsertRow(const TDbLogRow& ARow);
    // Connects when needed and writes the rows: in one transaction when ABulk.
    bool WriteRows(bool ABulk, const TDbLogRow* ARows, std::size_t ACount);
    // The text with every secret value of the connection string masked.
    std::string Masked(std::string_view AText) const;
    // Opens the connection and its commands when closed. On failure AEvents count as lost
    // and the first failure of a streak is reported; during a streak's back-off nothing is
    // tried.
    bool OpenConnection(std::int64_t AEvents);
    // Drops the commands and closes the connection, so the next insert connects anew.
    void CloseConnection();
    // A failure that lost AEvents: AFatalText goes to the diagnostics when it starts a streak.
    void Failed(std::int64_t AEvents, const std::string& AFatalText);

    std::string FConnectionString;
    std::unique_ptr<ado::TADOConnection> FAdoConnection;
    std::unique_ptr<ado::TADOCommand> FAdoCommand;
    std::unique_ptr<ado::TADOCommand> FAdoStackCommand;
    bool FConnectedOnce = false; // an insert has connected: clOnFirstLog has done its work
    int FConnectionTimeout = DefaultTimeout;
    int FCommandTimeout = DefaultTimeout;
    std::shared_ptr<TDbFailureStreak> FStreak = std::make_shared<TDbFailureStreak>();
};

} // namespace kclog
