# kc_find_clang(<var>): the clang++ that scripts/bootstrap.sh installs (the distribution's
# "clang++"), for the targets that need clang's own runtime: libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer. The runtime comes in a package of clang's major version;
# one small fuzz target is linked here, so a clang without the matching runtime is found
# out when configuring, with the package to install, not halfway through a build.
# <var> is set to the compiler's path, or to an empty string (with a warning) when there is
# no usable clang.
function(kc_find_clang out)
  set(${out} "" PARENT_SCOPE)
  find_program(KC_CLANGXX_PROGRAM NAMES clang++)
  if(NOT KC_CLANGXX_PROGRAM)
    message(WARNING "clang++ not found (scripts/bootstrap.sh installs it): the fuzz tests are not built")
    return()
  endif()

  execute_process(COMMAND ${KC_CLANGXX_PROGRAM} --version OUTPUT_VARIABLE version ERROR_QUIET)
  if(NOT version MATCHES "clang version ([0-9]+)\\.")
    message(WARNING "${KC_CLANGXX_PROGRAM} does not tell its version: the fuzz tests are not built")
    return()
  endif()
  set(major ${CMAKE_MATCH_1})

  if(NOT DEFINED KC_CLANG_RUNTIME_OK OR NOT KC_CLANG_RUNTIME_CHECKED STREQUAL "${KC_CLANGXX_PROGRAM} ${major}")
    set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/kc-clang-check)
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${dir}/probe.cpp
      "#include <cstddef>\n#include <cstdint>\n"
      "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(
      COMMAND ${KC_CLANGXX_PROGRAM} -std=c++20 -fsanitize=fuzzer,address,undefined ${dir}/probe.cpp -o ${dir}/probe
      RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(result EQUAL 0)
      set(ok ON)
    else()
      set(ok OFF)
    endif()
    set(KC_CLANG_RUNTIME_OK ${ok} CACHE INTERNAL "clang++ links libFuzzer and the sanitizers")
    set(KC_CLANG_RUNTIME_CHECKED "${KC_CLANGXX_PROGRAM} ${major}" CACHE INTERNAL "")
  endif()
  if(NOT KC_CLANG_RUNTIME_OK)
    message(WARNING "clang ${major} (${KC_CLANGXX_PROGRAM}) cannot link a fuzz target: install its runtime "
                    "libraries, libclang-rt-${major}-dev (scripts/bootstrap.sh does). The fuzz tests are not built.")
    return()
  endif()
  message(STATUS "Fuzz targets: clang ${major} (${KC_CLANGXX_PROGRAM})")
  set(${out} ${KC_CLANGXX_PROGRAM} PARENT_SCOPE)
endfunction()
