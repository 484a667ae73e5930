# Compiler settings shared by every target of both builds.

set(KC_WINDOWS OFF)
if(WIN32)
  set(KC_WINDOWS ON)
endif()

add_library(kc_options INTERFACE)
target_compile_options(kc_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)

# The presets (and so CI) build with warnings as errors; a plain build only shows them, so
# a newer compiler's new warning never stops someone who just wants the library.
option(KC_WARNINGS_AS_ERRORS "Treat the project's warnings as errors" OFF)
if(KC_WARNINGS_AS_ERRORS)
  target_compile_options(kc_options INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 warns about a copy inside its own std::basic_string (char_traits.h, -Wrestrict)
    # that cannot happen, depending on inlining (the MinGW build, -O3); it stays a warning.
    target_compile_options(kc_options INTERFACE -Wno-error=restrict)
  endif()
endif()

if(KC_WINDOWS)
  # Unicode Win32, no min/max macros, lean headers; everything linked statically so
  # KeltoCleaner.exe and the test programs are self-contained.
  target_compile_definitions(kc_options INTERFACE
    UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
  target_link_options(kc_options INTERFACE -static -static-libgcc -static-libstdc++)
else()
  if(KC_SANITIZE STREQUAL "address")
    target_compile_options(kc_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kc_options INTERFACE -fsanitize=address,undefined)
  elseif(KC_SANITIZE STREQUAL "thread")
    target_compile_options(kc_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(kc_options INTERFACE -fsanitize=thread)
  endif()
  find_package(Threads REQUIRED)
  target_link_libraries(kc_options INTERFACE Threads::Threads)
endif()

# kc_windows_gui(target): a Unicode GUI program with wWinMain.
function(kc_windows_gui target)
  target_link_options(${target} PRIVATE -municode -mwindows)
endfunction()

# kc_windows_console(target): a Unicode console program with wmain.
function(kc_windows_console target)
  target_link_options(${target} PRIVATE -municode)
endfunction()

# kc_add_library(<name> [INTERFACE] [EXPORT_NAME <name>] [SOURCES ...] [HEADERS ...])
# A library of the tree, declared in its own folder: a static archive of SOURCES (or an
# interface target), the alias kc::<name without its kc_ prefix>, and HEADERS as its public
# header set, based at the tree's root. The root is the one include path a target hands its
# users, so every project include is written from it: #include "cleaner/RemovalPlan.h".
# The project's warnings, sanitizers and static linking (kc_options) go to every program of
# this build that links the library; an installed target hands them to nobody.
function(kc_add_library name)
  cmake_parse_arguments(A "INTERFACE" "EXPORT_NAME" "SOURCES;HEADERS" ${ARGN})
  string(REGEX REPLACE "^kc_" "" short ${name})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:kc_options>)
  endif()
  add_library(kc::${short} ALIAS ${name})
  if(A_HEADERS)
    target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${A_HEADERS})
  elseif(NOT A_INTERFACE)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  endif()
  if(A_EXPORT_NAME)
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${A_EXPORT_NAME})
  endif()
endfunction()
