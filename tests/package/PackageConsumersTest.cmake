# Installs the logging package into WORK/prefix, checks the installed headers, and builds,
# runs and examines a program of its own (CONSUMER) against the installation:
#
#   cmake-core   find_package(KcLogging) and KcLogging::Core
#   pkg-core     pkg-config kc-logging-core
#   cmake-full   find_package(KcLogging) and KcLogging::KcLogging
#   pkg-full     pkg-config kc-logging
#
# Each program is configured with a file appender and a database appender (a SQLite file
# with the shipped schema), logs a line and a caught exception. The core alone writes the
# file, reports the database appender as an unknown appender type, has no call stack, and
# links neither SQLite nor ODBC nor the library's throw interposition; all parts write the
# rows and the stack as well, and the same examination finds what the core lacks.
cmake_minimum_required(VERSION 3.25)

# run(<command>...): runs it, fails the test with its output when it fails; the standard
# output is left in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
# fail(<text>): notes a failure; the test fails at the end with all of them.
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${prefix})

# --- the installed headers: no macro defined, none removed but around its own use ----------
file(GLOB_RECURSE headers ${prefix}/include/kc/*.h)
list(LENGTH headers count)
if(NOT count GREATER 40)
  fail("only ${count} headers installed")
endif()
foreach(header IN LISTS headers)
  file(READ ${header} text)
  file(RELATIVE_PATH name ${prefix}/include/kc ${header})
  if(NOT text MATCHES "\n#pragma once\n")
    fail("${name}: no #pragma once")
  endif()
  if(text MATCHES "#[ \t]*(define|ifndef)[ \t]")
    fail("${name}: defines a macro or uses a guard macro")
  endif()
  string(REGEX MATCHALL "#[ \t]*undef[ \t]+[A-Za-z_][A-Za-z0-9_]*" undefs "${text}")
  foreach(undef IN LISTS undefs)
    string(REGEX REPLACE ".*undef[ \t]+" "" macro "${undef}")
    string(FIND "${text}" "#pragma push_macro(\"${macro}\")" pushed)
    string(FIND "${text}" "${undef}" removed)
    string(FIND "${text}" "#pragma pop_macro(\"${macro}\")" popped REVERSE)
    if(NOT (pushed GREATER -1 AND pushed LESS removed AND removed LESS popped))
      fail("${name}: #undef ${macro} without push_macro before and pop_macro after")
    endif()
  endforeach()
endforeach()

# --- the consumers -----------------------------------------------------------------------
file(GLOB_RECURSE pc_core ${prefix}/*/kc-logging-core.pc)
if(NOT pc_core)
  fail("kc-logging-core.pc not installed")
endif()
get_filename_component(pc_dir "${pc_core}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")

# build_with_cmake(<name> <target>) / build_with_pkg_config(<name> <module>): the consumer
# in WORK/<name>/build/consumer.
function(build_with_cmake name target)
  run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/${name}/build -G ${GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH=${prefix} -DKC_PART=${target})
  run(${CMAKE_COMMAND} --build ${WORK}/${name}/build)
endfunction()
function(build_with_pkg_config name module)
  run(${PKG_CONFIG} --cflags --libs ${module})
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  file(MAKE_DIRECTORY ${WORK}/${name}/build)
  run(${CXX} -std=c++20 -O2 -o ${WORK}/${name}/build/consumer ${CONSUMER}/consumer.cpp ${flags})
endfunction()

# examine(<name> <core|full>): runs the consumer and checks what it wrote and what it links.
function(examine name parts)
  set(dir ${WORK}/${name})
  set(exe ${dir}/build/consumer)
  run(${SQLITE3} ${dir}/consumer.db ".read ${SCHEMA}")
  file(WRITE ${dir}/consumer.properties
    "LogLibrary.defaultLogger=INFO, F, D\n"
    "LogLibrary.appender.F=TFileAppender\n"
    "LogLibrary.appender.F.File=${dir}/consumer.log\n"
    "LogLibrary.appender.F.layout=TPatternLayout\n"
    "LogLibrary.appender.F.layout.Pattern=%m|%e\n"
    "LogLibrary.appender.D=TDBAppender\n"
    "LogLibrary.appender.D.LogInserter=TADOLogInserter\n"
    "LogLibrary.appender.D.LogInserter.ADO.ConnectionString=Provider=SQLite;Data Source=${dir}/consumer.db\n")
  run(${exe} ${dir}/consumer.properties)

  # Text as CMake reads it (without carriage returns), and the bytes.
  file(READ ${dir}/consumer.log log)
  file(READ ${dir}/consumer.log log_bytes HEX)
  set(diagnostics "")
  if(EXISTS ${exe}.LogLibrary.log)
    file(READ ${exe}.LogLibrary.log diagnostics)
  endif()
  run(${SQLITE3} ${dir}/consumer.db "SELECT msg FROM WS_LOG_MESSAGES ORDER BY id")
  set(rows "${run_output}")
  run(${SQLITE3} ${dir}/consumer.db "SELECT count(*) FROM WS_LOG_STACKTRACE")
  string(STRIP "${run_output}" stack_rows)
  run(${NM} -C ${exe})
  set(symbols "${run_output}")
  run(${OBJDUMP} -p ${exe})
  set(headers "${run_output}")

  set(sqlite_or_odbc "sqlite3_[a-z_]+|SQLAllocHandle|SQLDriverConnect")
  set(interposition "\n[0-9a-f]+ T __cxa_throw\n")
  string(REGEX MATCH "\\[.*\\]" stack "${log}")
  if(parts STREQUAL "core")
    string(HEX "hello from a consumer|\r\n#### caught|std::runtime_error: thrown here [Callstack unavailable\r\n]\r\n"
           expected_bytes)
    if(NOT log_bytes STREQUAL expected_bytes)
      fail("${name}: the log file holds:\n${log}")
    endif()
    if(NOT diagnostics MATCHES "### ERROR: Unknown appender type 'TDBAppender'")
      fail("${name}: the database appender was not reported unknown:\n${diagnostics}")
    endif()
    if(NOT rows STREQUAL "")
      fail("${name}: rows written without the database part:\n${rows}")
    endif()
    if(symbols MATCHES "${sqlite_or_odbc}")
      fail("${name}: links SQLite or ODBC")
    endif()
    if(headers MATCHES "NEEDED[ \t]+lib(sqlite3|odbc)")
      fail("${name}: needs SQLite or ODBC at run time")
    endif()
    if(symbols MATCHES "${interposition}")
      fail("${name}: has the throw interposition")
    endif()
    if(symbols MATCHES "kclog::exctrack::|kclog::TDbAppender")
      fail("${name}: holds parts beyond the core")
    endif()
  else()
    if(NOT log MATCHES "^hello from a consumer\\|\n#### caught\\|std::runtime_error: thrown here \\[")
      fail("${name}: the log file holds:\n${log}")
    endif()
    if(stack MATCHES "Callstack unavailable" OR NOT stack MATCHES "\\] consumer ")
      fail("${name}: no stack of the throw in the program:\n${stack}")
    endif()
    if(diagnostics MATCHES "Unknown appender type")
      fail("${name}: the database appender was reported unknown:\n${diagnostics}")
    endif()
    if(NOT rows STREQUAL "hello from a consumer\n#### caught\n")
      fail("${name}: the rows are:\n${rows}")
    endif()
    if(NOT stack_rows GREATER 0)
      fail("${name}: no stack rows")
    endif()
    if(NOT symbols MATCHES "${sqlite_or_odbc}")
      fail("${name}: no SQLite or ODBC calls found")
    endif()
    if(NOT symbols MATCHES "${interposition}")
      fail("${name}: no throw interposition found")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

build_with_cmake(cmake-core Core)
examine(cmake-core core)
build_with_pkg_config(pkg-core kc-logging-core)
examine(pkg-core core)
build_with_cmake(cmake-full KcLogging)
examine(cmake-full full)
build_with_pkg_config(pkg-full kc-logging)
examine(pkg-full full)

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the package serves the core alone and all parts")
