# Installation of the logging library as a CMake package and as pkg-config modules, with
# the headers under include/kc by their paths in the tree: #include "logging/api/LogLibrary.h".
#
#   KcLogging::Core               the core alone: no database, no exception tracking
#   KcLogging::Database           the database appender and its inserters
#   KcLogging::ExceptionTracking  call stacks of logged exceptions
#   KcLogging::KcLogging          all three (KcLogging::logging is the same, the older name)
#   pkg-config kc-logging-core    the core alone
#   pkg-config kc-logging         all three
#
# The package has a version of its own: 5.0 is the first with the headers under the tree's
# paths (logging/event, output, config, api, database; platform/ado, platform/exctrack),
# which is why its major number went up. logging/core/LogLibrary.h and LogLibraryUnits.h
# still lead to the facade for programs written against 4.x.
include(GNUInstallDirs)
set(KC_LOGGING_VERSION 5.0.0)
include(CMakePackageConfigHelpers)

# The targets the package exports, each under its exported name (EXPORT_NAME); the *_units
# archives are the parts' objects, which the parts take whole.
set(KC_LOGGING_PACKAGE_TARGETS
  kc_base kc_ado kc_exctrack kc_fmt
  kc_logging_event kc_logging_output kc_logging_config kc_logging_api kc_logging_core
  kc_logging_database_units kc_logging_database kc_logging_exctrack_units kc_logging_exception_tracking
  kc_logging
  CACHE INTERNAL "The logging package's targets")

# kc_logging_public_headers(<out>): the headers the package installs, as a user includes
# them ("logging/api/LogLibrary.h", "base/Utf.h", "platform/exctrack/ExceptionTracking.h",
# ...): the public header sets of the exported targets. The tests that hold the installed
# headers to their rules read the same list.
function(kc_logging_public_headers out)
  set(headers "")
  foreach(t IN LISTS KC_LOGGING_PACKAGE_TARGETS)
    get_target_property(set ${t} HEADER_SET)
    if(set)
      foreach(h IN LISTS set)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
        list(APPEND headers ${rel})
      endforeach()
    endif()
  endforeach()
  list(SORT headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(kc_logging_install)
  set(targets ${KC_LOGGING_PACKAGE_TARGETS})
  install(TARGETS ${targets} EXPORT KcLoggingTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc)
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/KcLogging)
  install(EXPORT KcLoggingTargets NAMESPACE KcLogging:: DESTINATION ${cmakedir})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/logging/install/KcLoggingConfig.cmake.in
    ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfig.cmake INSTALL_DESTINATION ${cmakedir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfigVersion.cmake
    VERSION ${KC_LOGGING_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfig.cmake
    ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfigVersion.cmake DESTINATION ${cmakedir})

  # The same link lines for pkg-config: each part's archive whole, as the CMake targets
  # link it, then what the parts stand on.
  set(KC_LOGGING_PC_CORE_LIBS "-lkc_logging_api -lkc_logging_config -lkc_logging_output -lkc_logging_event -lkc_base -lz")
  set(KC_LOGGING_PC_FULL_LIBS
    "-Wl,--whole-archive -lkc_logging_database_units -lkc_logging_exctrack_units -Wl,--no-whole-archive -lkc_logging_api -lkc_logging_config -lkc_logging_output -lkc_logging_event -lkc_ado -lkc_exctrack -lkc_base -lz")
  if(WIN32)
    # {fmt} header-only, its headers installed beside the library's.
    install(DIRECTORY ${KC_FMT_STAGED_INCLUDE}/fmt DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc)
    set(KC_LOGGING_PC_CORE_CFLAGS "-DFMT_HEADER_ONLY=1")
    set(KC_LOGGING_PC_CFLAGS "-DFMT_HEADER_ONLY=1 -fno-omit-frame-pointer")
    # Winsock for the syslog appender.
    string(APPEND KC_LOGGING_PC_CORE_LIBS " -lws2_32")
    string(APPEND KC_LOGGING_PC_FULL_LIBS " -lws2_32 -lodbc32 -Wl,--wrap=__cxa_throw")
  else()
    set(KC_LOGGING_PC_CORE_CFLAGS "")
    set(KC_LOGGING_PC_CFLAGS "")
    string(APPEND KC_LOGGING_PC_CORE_LIBS " -lfmt -pthread")
    string(APPEND KC_LOGGING_PC_FULL_LIBS " -lsqlite3 -lodbc -lfmt -ldl -pthread -rdynamic")
  endif()
  foreach(module kc-logging kc-logging-core)
    configure_file(${CMAKE_SOURCE_DIR}/logging/install/${module}.pc.in
      ${CMAKE_BINARY_DIR}/logging/install/${module}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/logging/install/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endfunction()

kc_logging_install()
