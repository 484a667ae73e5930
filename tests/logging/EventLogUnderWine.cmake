# Runs the event log appender's reporting test under Wine with Wine's "eventlog" debug
# channel on, and checks that every report reached Wine's event log with its type: Wine's
# ReportEventW writes the insertion strings of error events on the channel's err class,
# of warnings on warn and of the others on trace; a closed appender reports nothing.
#   -DPROGRAM=<test_logging.exe> -DEMULATOR=<wine-run>

set(ENV{KC_WINEDEBUG} "+eventlog")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=EventLog.ReportsEveryEventUnderItsSource
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test ended with ${rc}\n${out}\n${err}")
endif()
foreach(expected
    "err:eventlog:ReportEventW L\"#### kc eventlog error probe\""
    "warn:eventlog:ReportEventW L\"## kc eventlog warn probe\""
    "trace:eventlog:ReportEventW L\"kc eventlog info probe\""
    "trace:eventlog:ReportEventW L\"kc eventlog layout probe Perch\\00e9\"")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in Wine's event log: ${expected}\n${err}")
  endif()
endforeach()
string(FIND "${err}" "L\"closed\"" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a closed appender reported an event\n${err}")
endif()
