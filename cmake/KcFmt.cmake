# {fmt}, which formats the loggers' format-string calls ("copied {} files to {}").
# Natively it is the system's library (Debian's libfmt-dev). The Windows build uses the same
# headers in header-only mode: they are copied from the host into the build tree, so that
# the cross compiler is never pointed at the host's other headers, and installed with the
# logging package's headers.
add_library(kc_fmt INTERFACE)
if(KC_WINDOWS)
  find_path(KC_FMT_HOST_INCLUDE fmt/core.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KC_FMT_HOST_INCLUDE)
    message(FATAL_ERROR "The {fmt} headers are missing: scripts/bootstrap.sh installs libfmt-dev")
  endif()
  set(KC_FMT_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
  file(COPY ${KC_FMT_HOST_INCLUDE}/fmt DESTINATION ${KC_FMT_STAGED_INCLUDE})
  target_include_directories(kc_fmt SYSTEM INTERFACE
    $<BUILD_INTERFACE:${KC_FMT_STAGED_INCLUDE}> $<INSTALL_INTERFACE:include/kc>)
  target_compile_definitions(kc_fmt INTERFACE FMT_HEADER_ONLY=1)
else()
  find_package(fmt 9 REQUIRED)
  target_link_libraries(kc_fmt INTERFACE fmt::fmt)
endif()
