# The format-string calls are checked when the program is compiled: FormatCheck.cpp
# compiles with its good case and is refused with each bad one.
#   -DCXX=<compiler> -DSOURCE_DIR=<tree> -DSOURCE=<FormatCheck.cpp>
foreach(case 0 1 2 3)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SOURCE_DIR} -DKC_CASE=${case} ${SOURCE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(case EQUAL 0 AND NOT result EQUAL 0)
    message(FATAL_ERROR "the good case does not compile:\n${out}")
  elseif(NOT case EQUAL 0)
    if(result EQUAL 0)
      message(FATAL_ERROR "case ${case} compiled, but its format does not fit its arguments")
    endif()
    # Refused for its format, not for something else.
    if(NOT out MATCHES "format_string_checker")
      message(FATAL_ERROR "case ${case} was refused for another reason:\n${out}")
    endif()
    message(STATUS "case ${case} refused, as it must be")
  endif()
endforeach()
