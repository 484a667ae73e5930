# logpipe writing into a SQLite log database through the database appender: the rows
# arrive in order, with their levels and message types, and only the accepted ones.
#   -DLOGPIPE=<program> -DSQLITE3=<sqlite3 shell> -DSCHEMA=<schema script> -DWORK=<scratch>

function(fail msg)
  message(FATAL_ERROR "${msg}")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(db "${WORK}/log.db")
execute_process(COMMAND "${SQLITE3}" "${db}" INPUT_FILE "${SCHEMA}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("creating the log tables failed: ${err}")
endif()

file(WRITE "${WORK}/db.properties"
"LogLibrary.defaultLogger=DEBUG, DB
LogLibrary.defaultLogger.MessageTypes=SQL
LogLibrary.appender.DB=TDBAppender
LogLibrary.appender.DB.ClearLogWhen=clOnFirstLog
LogLibrary.appender.DB.LogInserter=TADOLogInserter
LogLibrary.appender.DB.LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=${db}
")
set(tab "\t")
file(WRITE "${WORK}/input.txt"
"info${tab}first row
debug${tab}SQL${tab}select 1
warn${tab}NET${tab}type not enabled: not written
trace${tab}below the threshold
error${tab}NET${tab}errors pass every type
")
# A row left from an earlier run must go: the appender clears the tables on its first log.
execute_process(COMMAND "${SQLITE3}" "${db}" "INSERT INTO WS_LOG_MESSAGES (msg) VALUES ('stale');")

execute_process(COMMAND "${LOGPIPE}" "${WORK}/db.properties"
  WORKING_DIRECTORY "${WORK}" INPUT_FILE "${WORK}/input.txt"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("logpipe exit status ${rc}: ${err}")
endif()

execute_process(COMMAND "${SQLITE3}" -separator "|" "${db}"
  "SELECT logLevel, levelCode, logType, msg FROM WS_LOG_MESSAGES ORDER BY id;"
  OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("reading the rows failed")
endif()
string(STRIP "${rows}" rows)
string(REPLACE "\n" ";" rows "${rows}")
list(LENGTH rows count)
if(NOT count EQUAL 3)
  fail("expected 3 rows, got ${count}: ${rows}")
endif()
list(GET rows 0 r0)
list(GET rows 1 r1)
list(GET rows 2 r2)
if(NOT r0 MATCHES "^INFO\\|30000\\|\\|.*first row$")
  fail("row 1: ${r0}")
endif()
if(NOT r1 MATCHES "^DEBUG\\|20000\\|SQL\\|.*select 1$")
  fail("row 2: ${r1}")
endif()
if(NOT r2 MATCHES "^ERROR\\|50000\\|NET\\|.*errors pass every type$")
  fail("row 3: ${r2}")
endif()
