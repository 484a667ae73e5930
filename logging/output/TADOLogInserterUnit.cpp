// The ADO log inserter.
#include "logging/output/TADOLogInserterUnit.h"

#include "logging/core/TLogLogUnit.h"
#include "logging/output/TLayoutUnit.h"

using kc::ado::TADOCommand;
using kc::ado::TADOConnection;
using kc::ado::TCommandType;

namespace {

// A command of the inserter: no time-out, plain SQL text.
std::unique_ptr<TADOCommand> NewCommand(TADOConnection& AConnection, std::string_view AText, bool APrepared) {
  auto command = std::make_unique<TADOCommand>();
  command->SetConnection(&AConnection);
  command->SetCommandTimeout(0);
  command->SetCommandType(TCommandType::cmdText);
  command->SetCommandText(std::string(AText));
  command->SetPrepared(APrepared);
  return command;
}

}  // namespace

TADOLogInserter::TADOLogInserter(std::string_view AConnectionString) {
  FSynchronous = true;
  if (AConnectionString.empty()) {
    TLogLog::Error("TADOLogInserter#Create: ConnectionString not Assigned");
    return;
  }
  FConnectionString.assign(AConnectionString);
  FAdoConnection = std::make_unique<TADOConnection>();
  FAdoConnection->SetConnectionTimeout(0);
  // No login prompt is allowed, so opening the connection can never stop to ask for credentials.
  FAdoConnection->SetLoginPrompt(false);
  FAdoConnection->SetConnectionString(FConnectionString);
}

// The commands go before the connection they run on; closing the connection rolls back a
// transaction that a failure left open.
TADOLogInserter::~TADOLogInserter() {
  FAdoCommand.reset();
  FAdoStackCommand.reset();
  FAdoConnection.reset();
}

std::string TADOLogInserter::GetMaskedConnectionString() const {
  return kc::ado::MaskConnectionString(FConnectionString);
}

// Every exception text that goes to the diagnostics passes through here, so secrets from the
// connection string are masked in them.
std::string TADOLogInserter::Masked(std::string_view AText) const {
  return kc::ado::MaskSecretsIn(std::string(AText), FConnectionString);
}

bool TADOLogInserter::InitConnection() {
  // An open connection keeps its prepared commands, so the commands are made only when the
  // connection has just been opened.
  if (FAdoConnection && FAdoConnection->Connected()) return true;
  try {
    if (!FAdoConnection) throw Exception("ConnectionString not Assigned");
    FAdoConnection->Open();
    // Both commands are made after each successful open and are prepared for repeated execution.
    FAdoCommand = NewCommand(*FAdoConnection, MessageInsertSql, true);
    FAdoStackCommand = NewCommand(*FAdoConnection, StackInsertSql, true);
    return true;
  } catch (const std::exception& e) {
    // A half-made connection is closed again, so the next insert starts from the beginning.
    FAdoCommand.reset();
    FAdoStackCommand.reset();
    if (FAdoConnection) FAdoConnection->Close();
    TLogLog::Fatal("TADOLogInserter#Insert: Connection initialization raised an exception: " +
                   Masked(ExceptionMessage(e)));
    return false;
  }
}

void TADOLogInserter::InsertEvent(const TLoggingEvent& AEvent) {
  // The timestamp and thread text are worked out once, so the message row and its stack rows carry
  // the same key values.
  const std::string startTime = EventTimestamp(AEvent);
  const std::string thread = std::to_string(AEvent.GetThreadId());
  const TLevel* level = AEvent.GetLevel();

  auto& p = FAdoCommand->Parameters();
  p.ParamByName("loggername").SetText(AEvent.GetLogger());
  p.ParamByName("startTime").SetText(startTime);
  // A missing level is stored as code 0 with an empty level name.
  p.ParamByName("levelCode").SetInteger(level ? level->IntValue() : 0);
  p.ParamByName("msg").SetText(AEvent.GetMessage());
  p.ParamByName("programName").SetText(AEvent.GetProgramName());
  p.ParamByName("computerName").SetText(AEvent.GetComputerName());
  p.ParamByName("logUser").SetText(AEvent.GetUser());
  p.ParamByName("logType").SetText(AEvent.GetType());
  p.ParamByName("thread").SetText(thread);
  p.ParamByName("exceptionMsg").SetText(AEvent.GetExceptionMsg());
  p.ParamByName("exceptionClass").SetText(AEvent.GetExceptionClassName());
  p.ParamByName("logLevel").SetText(level ? level->Name() : std::string());
  FAdoCommand->Execute();

  // Stack rows are written only for events that carry an exception class.
  if (AEvent.GetExceptionClassName().empty()) return;
  auto& s = FAdoStackCommand->Parameters();
  s.ParamByName("loggername").SetText(AEvent.GetLogger());
  s.ParamByName("startTime").SetText(startTime);
  s.ParamByName("thread").SetText(thread);
  s.ParamByName("logUser").SetText(AEvent.GetUser());
  const auto& lines = AEvent.GetStackTrace();
  // Each stack line becomes one row, with prog as its index from 0, so three lines give prog 0, 1
  // and 2.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    s.ParamByName("prog").SetText(std::to_string(i));
    s.ParamByName("stackTrc").SetText(lines[i]);
    FAdoStackCommand->Execute();
  }
}

bool TADOLogInserter::Insert(bool ABulk, const TLoggingEvent* AEvent, const TLoggingEventList* AEventList) {
  // Exactly one of the two call shapes is allowed: bulk with a list only, or single with an event
  // only.
  const bool bulkCall = ABulk && AEvent == nullptr && AEventList != nullptr;
  const bool singleCall = !ABulk && AEvent != nullptr && AEventList == nullptr;
  Assert(bulkCall || singleCall, "Incorrect parameters");

  if (!FAdoConnection || !FAdoConnection->Connected()) {
    if (!InitConnection()) return false;
    // The clearing runs whenever this call had to open the connection, which includes reconnecting
    // after the connection was lost.
    if (FClearLogWhen == clOnFirstLog) ClearAllLogs();
  }

  if (ABulk) {
    try {
      FAdoConnection->BeginTrans();
    } catch (const std::exception& e) {
      TLogLog::Fatal("TADOLogInserter#Insert: BeginTransaction raised an exception: " + Masked(ExceptionMessage(e)));
      return false;
    }
  }

  // A failed bulk insert leaves nothing half-written: its transaction is rolled back here
  // rather than left to the connection's end.
  auto rollBack = [this, ABulk] {
    // A single insert has no transaction to undo, and a bulk insert whose transaction is already
    // gone is left alone.
    if (!ABulk || !FAdoConnection->InTransaction()) return;
    try {
      FAdoConnection->RollbackTrans();
    } catch (const std::exception& e) {
      TLogLog::Error("TADOLogInserter#Insert: Rollback raised an exception: " + Masked(ExceptionMessage(e)));
    }
  };

  try {
    const int count = ABulk ? AEventList->Count() : 1;
    for (int i = 0; i < count; ++i) {
      const TLoggingEvent& event = ABulk ? *AEventList->GetItems(i) : *AEvent;
      try {
        InsertEvent(event);
      } catch (const std::exception& e) {
        TLogLog::Fatal("TADOLogInserter#Insert: Exception in main insert: " + Masked(ExceptionMessage(e)));
        rollBack();
        return false;
      }
    }
    // The commit sits in the outer try, so a failed commit is logged and rolled back like any
    // other bulk failure.
    if (ABulk) FAdoConnection->CommitTrans();
  } catch (const std::exception& e) {
    TLogLog::Fatal("TADOLogInserter#insert: Exception on bulk cycle: " + Masked(ExceptionMessage(e)));
    rollBack();
    return false;
  }
  return true;
}

void TADOLogInserter::ClearAllLogs() {
  if (!InitConnection()) return;
  try {
    const auto command = NewCommand(*FAdoConnection, "", false);
    for (const char* table : {"WS_LOG_MESSAGES", "WS_LOG_STACKTRACE"}) {
      try {
        // TRUNCATE is tried first for each table, and DELETE is the fallback when it raises. If
        // DELETE also fails, the outer catch logs it and the remaining tables are not cleared.
        command->SetCommandText(std::string("TRUNCATE TABLE ") + table);
        command->Execute();
      } catch (const std::exception&) {
        command->SetCommandText(std::string("DELETE FROM ") + table);
        command->Execute();
      }
    }
  } catch (const std::exception& e) {
    TLogLog::Error("TADOLogInserter#ClearAll: Error clearing log tables: " + Masked(ExceptionMessage(e)));
  }
}
