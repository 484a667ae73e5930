// The ADO log inserter: writes the log rows through the database components of
// platform/ado, so any database they reach (an SQLite file, or ODBC: PostgreSQL, SQL
// Server, ...) can hold the log. It connects lazily, on its first insert or clear, and stays
// connected until it is destroyed. One thread at a time uses it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ado/ADODB.h"
#include "logging/output/TDBLogInserterUnit.h"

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

  // Synchronous. With a non-empty connection string the connection is created (no time-out,
  // no login prompt) but not opened; with an empty one there is no connection, an error
  // diagnostic says so, and every insert or clear fails with a diagnostic.
  explicit TADOLogInserter(std::string_view AConnectionString);
  ~TADOLogInserter() override;

  // The connection string as given. It may hold credentials: print it only through
  // GetMaskedConnectionString.
  const std::string& GetConnectionString() const { return FConnectionString; }
  // The connection string with its password values replaced by "***".
  std::string GetMaskedConnectionString() const;

  // False selects the batch path of the appender: events are collected and each batch of
  // them is written by an exec thread on a connection of its own, in one transaction.
  void SetSynchronous(bool AValue) { FSynchronous = AValue; }

  // Runs TRUNCATE TABLE on both tables, or DELETE FROM where TRUNCATE fails (SQLite has
  // none; a user may lack the right). Failures become an error diagnostic.
  void ClearAllLogs() override;

 protected:
  bool InitConnection() override;
  bool Insert(bool ABulk, const TLoggingEvent* AEvent, const TLoggingEventList* AEventList) override;

 private:
  // Sets the parameters of the message command (and per stack line of the stack command)
  // and executes them. Raises the database's error.
  void InsertEvent(const TLoggingEvent& AEvent);
  // The text with every password value of the connection string masked.
  std::string Masked(std::string_view AText) const;

  std::string FConnectionString;
  std::unique_ptr<kc::ado::TADOConnection> FAdoConnection;
  std::unique_ptr<kc::ado::TADOCommand> FAdoCommand;
  std::unique_ptr<kc::ado::TADOCommand> FAdoStackCommand;
};
