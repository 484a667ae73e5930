# Runs logpipe on good and bad set-ups and checks its files, its standard error and its exit
# status (0 all logged, 1 malformed lines or lines not written, 2 nothing could be logged).
#   -DLOGPIPE=<program> -DEMULATOR=<runner or empty> -DWORK=<scratch directory>

function(fail msg)
  message(FATAL_ERROR "${msg}")
endfunction()

# The whole content of a file in hexadecimal, bytes as they are (CR LF kept): CMake strings
# cannot be compared byte for byte otherwise.
function(read_exact file out)
  if(NOT EXISTS "${file}")
    fail("missing file ${file}")
  endif()
  file(READ "${file}" hex HEX)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(hex_of text out)
  string(HEX "${text}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# run(<input file> <args...>): sets RC, OUT, ERR in the caller.
macro(run input)
  set(cmd ${LOGPIPE} ${ARGN})
  if(EMULATOR)
    set(cmd ${EMULATOR} ${cmd})
  endif()
  execute_process(COMMAND ${cmd}
    WORKING_DIRECTORY "${WORK}/elsewhere"
    INPUT_FILE "${input}"
    RESULT_VARIABLE RC OUTPUT_VARIABLE OUT ERROR_VARIABLE ERR)
endmacro()

# expect_run(<status> <text on standard error> <what>): after run(), checks both.
macro(expect_run status text what)
  string(FIND "${ERR}" "${text}" at)
  if(NOT RC EQUAL ${status} OR at EQUAL -1)
    fail("${what}: exit status ${RC}, expected ${status} with \"${text}\" on standard error (stderr: ${ERR})")
  endif()
endmacro()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/elsewhere")
get_filename_component(exe_name "${LOGPIPE}" NAME)
get_filename_component(exe_base "${LOGPIPE}" NAME_WE)
file(COPY "${LOGPIPE}" DESTINATION "${WORK}")
set(LOGPIPE "${WORK}/${exe_name}")
set(diagnostics "${WORK}/${exe_base}.LogLibrary.log")
set(tab "\t")

# --- 1. a configuration file with a pattern layout and a CSV layout ------------------------
# Both files go to the work directory (the executable's), named without a directory.
file(WRITE "${WORK}/pipe.properties"
"LogLibrary.defaultLogger=DEBUG, P, C
LogLibrary.defaultLogger.MessageTypes=AUDIT
LogLibrary.appender.P=TFileAppender
LogLibrary.appender.P.File=pattern.log
LogLibrary.appender.P.AppDir=true
LogLibrary.appender.P.layout=TPatternLayout
LogLibrary.appender.P.layout.Pattern=%-5p %m
LogLibrary.appender.C=TFileAppender
LogLibrary.appender.C.File=events.csv
LogLibrary.appender.C.AppDir=true
LogLibrary.appender.C.layout=TCSVLayout
")
file(WRITE "${WORK}/input.txt"
"info${tab}started\r
debug${tab}AUDIT${tab}user \"anna\" logged in
LOUD${tab}not a level
warn${tab}NET${tab}skipped: type not enabled, below ERROR
no tab at all
ERROR${tab}NET${tab}written: errors pass every type
trace${tab}below the threshold
")
run("${WORK}/input.txt" pipe.properties)
if(NOT RC EQUAL 1)
  fail("exit status ${RC}, expected 1 (stderr: ${ERR})")
endif()
foreach(expected "line 3: unknown level 'LOUD'" "line 5: expected LEVEL<TAB>MESSAGE")
  string(FIND "${ERR}" "${expected}" at)
  if(at EQUAL -1)
    fail("standard error lacks \"${expected}\": ${ERR}")
  endif()
endforeach()

read_exact("${WORK}/pattern.log" got)
hex_of("INFO  started\r\nDEBUG user \"anna\" logged in\r\nERROR #### written: errors pass every type\r\n" want)
if(NOT got STREQUAL want)
  file(READ "${WORK}/pattern.log" text)
  fail("pattern.log differs:\n${text}")
endif()

file(STRINGS "${WORK}/events.csv" rows)
list(LENGTH rows count)
if(NOT count EQUAL 4)
  fail("events.csv has ${count} lines: ${rows}")
endif()
list(GET rows 0 header)
if(NOT header STREQUAL "Time;Level;User;Type;Thread;Message;Exception")
  fail("CSV header: ${header}")
endif()
list(GET rows 2 row)
if(NOT row MATCHES "^[0-9]+_[0-9]+_[0-9]+;DEBUG;;AUDIT;[0-9]+;\"user ''anna'' logged in\";$")
  fail("CSV row: ${row}")
endif()
list(GET rows 3 row)
if(NOT row MATCHES "^[0-9]+_[0-9]+_[0-9]+;ERROR;;NET;[0-9]+;\"#### written: errors pass every type\";$")
  fail("CSV row: ${row}")
endif()
if(NOT EXISTS "${diagnostics}")
  fail("no diagnostics file beside the executable (${diagnostics})")
endif()

# --- 2. the basic configuration, HTML ------------------------------------------------------
file(WRITE "${WORK}/basic.txt" "info${tab}one\nadvinfo${tab}two\ndebug${tab}hidden\n")
run("${WORK}/basic.txt" --basic basic.htm AdvInfo --html)
if(NOT RC EQUAL 0)
  fail("basic: exit status ${RC} (stderr: ${ERR})")
endif()
file(READ "${WORK}/basic.htm" html)
foreach(expected "<html" "one" "two")
  string(FIND "${html}" "${expected}" at)
  if(at EQUAL -1)
    fail("basic.htm lacks ${expected}:\n${html}")
  endif()
endforeach()
string(FIND "${html}" "hidden" at)
if(NOT at EQUAL -1)
  fail("basic.htm holds a message below its level")
endif()

# --- 3. a missing configuration file -------------------------------------------------------
run("${WORK}/basic.txt" absent.properties)
expect_run(2 "cannot read configuration file" "missing configuration")
file(READ "${diagnostics}" diag)
string(FIND "${diag}" "### ERROR: Could not read configuration file [" at)
string(FIND "${diag}" "absent.properties] File not found" at2)
if(at EQUAL -1 OR at2 EQUAL -1)
  fail("diagnostics lack the missing file:\n${diag}")
endif()

# --- 4. an unreadable configuration file (a directory of that name) ---------------------------
file(MAKE_DIRECTORY "${WORK}/folder.properties")
run("${WORK}/basic.txt" folder.properties)
expect_run(2 "cannot read configuration file" "unreadable configuration")

# --- 5. no appender can open its destination ------------------------------------------------
# The log file's directory cannot be made: a plain file stands where it would go.
file(WRITE "${WORK}/in-the-way" "")
file(WRITE "${WORK}/blocked.properties"
"LogLibrary.defaultLogger=INFO, F
LogLibrary.appender.F=TFileAppender
LogLibrary.appender.F.File=${WORK}/in-the-way/sub/app.log
")
foreach(args "blocked.properties" "--basic;${WORK}/in-the-way/sub/basic.log;INFO")
  run("${WORK}/basic.txt" ${args})
  expect_run(2 "no appender could open its destination" "${args}")
endforeach()

# --- 6. a line longer than 1 MiB is cut there; the next line is logged ------------------------
string(REPEAT "x" 1100000 endless)
file(WRITE "${WORK}/long.txt" "info${tab}${endless}\ninfo${tab}after\n")
run("${WORK}/long.txt" --basic long.log INFO)
expect_run(0 "line 1: longer than 1048576 bytes, cut there" "long line")
# Two simple-layout lines: a 35-byte prefix, the message and CR LF each; the first message is
# what is left of 1048576 bytes after "info" and the tab.
file(SIZE "${WORK}/long.log" size)
math(EXPR want "35 + 1048571 + 2 + 35 + 5 + 2")
if(NOT size EQUAL want)
  fail("long.log has ${size} bytes, expected ${want}")
endif()
# --- 7. lines the destination refuses, lines a full queue drops: exit status 1 ----------------
# Linux devices stand in for a failing disk and a stalled reader: /dev/full refuses every
# write; a pipe whose reader sleeps holds the asynchronous worker up while the whole input
# is read, so a queue of four drops nearly all of it.
if(NOT EMULATOR AND EXISTS /dev/full AND EXISTS /dev/stdout)
  run("${WORK}/basic.txt" --basic /dev/full INFO)
  expect_run(1 "some lines were not written or were dropped" "a destination that refuses writes")

  file(WRITE "${WORK}/stalled.properties"
"LogLibrary.defaultLogger=INFO, Q
LogLibrary.appender.Q=TFileAppender
LogLibrary.appender.Q.File=/dev/stdout
LogLibrary.appender.Q.AsynchronousLogging=true
LogLibrary.appender.Q.QueueLimit=4
LogLibrary.appender.Q.QueueFullPolicy=DropNewest
")
  string(REPEAT "y" 1000 payload)
  string(REPEAT "info${tab}${payload}\n" 2000 many)
  file(WRITE "${WORK}/many.txt" "${many}")
  execute_process(COMMAND ${LOGPIPE} stalled.properties
    COMMAND sh -c "sleep 2; cat >/dev/null"
    WORKING_DIRECTORY "${WORK}/elsewhere"
    INPUT_FILE "${WORK}/many.txt"
    RESULTS_VARIABLE results ERROR_VARIABLE ERR)
  list(GET results 0 RC)
  expect_run(1 "some lines were not written or were dropped" "a full queue")
  file(READ "${diagnostics}" diag)
  if(NOT diag MATCHES "# WARN: TActualAppenderThread#RequestLogging: queue of '[^']*' full \\(QueueLimit=4\\): [0-9]+ events dropped")
    fail("diagnostics lack the dropped lines:\n${diag}")
  endif()
endif()
message(STATUS "logpipe end to end: ok")
