# Compiler settings shared by every target of both builds.

set(KC_WINDOWS OFF)
if(WIN32)
  set(KC_WINDOWS ON)
endif()

add_library(kc_options INTERFACE)
target_compile_options(kc_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)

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
