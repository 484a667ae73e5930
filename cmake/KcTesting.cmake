# Test support shared by both builds.
#
# GoogleTest is always built from the Debian sources on the machine, so the sanitizer
# builds instrument it too and the Windows build gets a cross-compiled copy.
# Windows test programs run under Wine through the emulator script configured here; the
# Wine prefixes live in <build>/wine and are created on first use.

if(NOT BUILD_TESTING)
  return()
endif()

set(KC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
if(KC_WINDOWS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${KC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

set(KC_ARTIFACTS_DIR ${CMAKE_BINARY_DIR}/artifacts CACHE PATH "Screenshots and other test artefacts")
file(MAKE_DIRECTORY ${KC_ARTIFACTS_DIR})

if(KC_WINDOWS AND CMAKE_CROSSCOMPILING)
  set(KC_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  set(KC_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
endif()

# kc_quick_test_build(<target>): a test program's own sources are compiled for a quick
# build: optimised for debugging (-Og) in the optimised builds, with GoogleTest's headers
# precompiled once per program. The code under test keeps its build's own flags.
function(kc_quick_test_build target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# kc_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest program. Natively each test case becomes a CTest test; under Wine the
# program is one CTest test (one Wine start per program keeps the tier fast).
function(kc_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main kc_options)
  kc_quick_test_build(${name})
  if(KC_WINDOWS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit;wine;${A_LABELS}" TIMEOUT 300)
  else()
    # Discovered tests take only one label through their properties, so a program's own
    # labels go on its folder, whose tests all carry them.
    if(A_LABELS)
      set_property(DIRECTORY APPEND PROPERTY LABELS ${A_LABELS})
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()

# kc_winpath(<out> <path>): the path as a Windows program under Wine sees it (drive Z:
# maps the Unix root).
function(kc_winpath out path)
  string(REPLACE "/" "\\" p "${path}")
  set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# kc_gui_test_properties(<test> <arch>): a test that shows windows, in the 64- or 32-bit
# prefix. It needs a screen (DISPLAY) and holds it alone while it runs.
function(kc_gui_test_properties test arch)
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "KC_WINE_ARCH=${arch};KC_NEED_DISPLAY=1"
    LABELS "gui;wine"
    RESOURCE_LOCK display
    TIMEOUT 600)
endfunction()
