-- Log tables of the database appender, for SQLite.
-- The library never creates tables: run this once on the database file, for example
--   sqlite3 logs.db < docs/sql/sqlite.sql
-- Every column the appender writes is text except levelCode (the level's integer value).
-- id only keeps the order of arrival; the appender does not write it.

CREATE TABLE IF NOT EXISTS WS_LOG_MESSAGES (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  loggername     TEXT,
  startTime      TEXT,    -- yyyymmdd_hhnnss_zzz, local time
  levelCode      INTEGER, -- 60000 FATAL, 50000 ERROR, 40000 WARN, 30000 INFO, ...
  msg            TEXT,    -- the message with its severity prefix ("## " for WARN, ...)
  programName    TEXT,
  computerName   TEXT,
  logUser        TEXT,
  logType        TEXT,
  thread         TEXT,    -- the thread id in decimal
  exceptionMsg   TEXT,
  exceptionClass TEXT,
  logLevel       TEXT     -- the level name
);

CREATE TABLE IF NOT EXISTS WS_LOG_STACKTRACE (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  loggername TEXT,
  startTime  TEXT,        -- the same text as in the event's WS_LOG_MESSAGES row
  thread     TEXT,
  logUser    TEXT,
  prog       TEXT,        -- the line's position in the stack, from 0, in decimal
  stackTrc   TEXT
);

CREATE INDEX IF NOT EXISTS WS_LOG_MESSAGES_START ON WS_LOG_MESSAGES (startTime);
CREATE INDEX IF NOT EXISTS WS_LOG_STACKTRACE_EVENT ON WS_LOG_STACKTRACE (loggername, startTime, thread);
