# Installation of the logging library as a CMake package and as pkg-config modules, with
# the headers under include/kc: #include "logging/core/LogLibrary.h".
#
#   KcLogging::Core               the core alone: no database, no exception tracking
#   KcLogging::Database           the database appender and its inserters
#   KcLogging::ExceptionTracking  call stacks of logged exceptions
#   KcLogging::KcLogging          all three (KcLogging::logging is the same, the older name)
#   pkg-config kc-logging-core    the core alone
#   pkg-config kc-logging         all three
#
# The parts stand on two platform layers (exception tracking and the database components)
# that are defined after this folder, so the rules run once the whole project has been read.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# kc_logging_public_headers(<out>): the headers the package installs, as a user includes
# them ("logging/core/LogLevel.h", "base/Utf.h", "exctrack/ExceptionTracking.h", ...). The
# tests that hold the installed headers to their rules read the same list.
function(kc_logging_public_headers out)
  set(headers "")
  foreach(room base logging platform/exctrack platform/ado)
    file(GLOB_RECURSE found RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${room}/*.h)
    list(APPEND headers ${found})
  endforeach()
  list(TRANSFORM headers REPLACE "^platform/" "")
  list(SORT headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(kc_logging_install)
  # Target, exported name. The *_units archives are the parts' objects; users link the
  # parts, which take the archives whole.
  set(exported
    kc_base base
    kc_ado ado
    kc_exctrack exctrack
    kc_logging_core Core
    kc_logging_database_units database_units
    kc_logging_database Database
    kc_logging_exctrack_units exctrack_units
    kc_logging_exception_tracking ExceptionTracking
    kc_logging KcLogging)
  set(targets "")
  while(exported)
    list(POP_FRONT exported t name)
    list(APPEND targets ${t})
    set_target_properties(${t} PROPERTIES EXPORT_NAME ${name})

    # Source-tree include paths hold for this build only; installed, the headers are under
    # include/kc.
    get_target_property(dirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      set(fixed "")
      foreach(d IN LISTS dirs)
        if(d MATCHES "^\\$<")
          list(APPEND fixed "${d}")
        else()
          list(APPEND fixed "$<BUILD_INTERFACE:${d}>")
        endif()
      endforeach()
      list(APPEND fixed "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kc>")
      set_property(TARGET ${t} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${fixed}")
    endif()
    # The project's own warning and sanitizer settings are not handed to users.
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(TRANSFORM libs REPLACE "^\\$<LINK_ONLY:kc_options>$" "$<LINK_ONLY:$<BUILD_INTERFACE:kc_options>>")
      set_property(TARGET ${t} PROPERTY INTERFACE_LINK_LIBRARIES "${libs}")
    endif()
  endwhile()

  # The export renames targets in link lists, but not inside $<LINK_LIBRARY:...>: installed,
  # each part names its installed archive itself.
  foreach(part IN ITEMS database exctrack)
    set(units kc_logging_${part}_units)
    get_target_property(whole ${units} EXPORT_NAME)
    if(part STREQUAL "exctrack")
      set(part exception_tracking)
    endif()
    set_property(TARGET kc_logging_${part} PROPERTY INTERFACE_LINK_LIBRARIES
      "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${units}>>"
      "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,KcLogging::${whole}>>")
  endforeach()

  install(TARGETS ${targets} EXPORT KcLoggingTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/KcLogging)
  install(EXPORT KcLoggingTargets NAMESPACE KcLogging:: DESTINATION ${cmakedir})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/logging/install/KcLoggingConfig.cmake.in
    ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfig.cmake INSTALL_DESTINATION ${cmakedir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfigVersion.cmake
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfig.cmake
    ${CMAKE_BINARY_DIR}/logging/install/KcLoggingConfigVersion.cmake DESTINATION ${cmakedir})

  kc_logging_public_headers(headers)
  foreach(header IN LISTS headers)
    get_filename_component(dir ${header} DIRECTORY)
    set(source ${CMAKE_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      set(source ${CMAKE_SOURCE_DIR}/platform/${header})
    endif()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc/${dir})
  endforeach()

  # The same link lines for pkg-config: each part's archive whole, as the CMake targets
  # link it, then what the parts stand on.
  set(KC_LOGGING_PC_CORE_LIBS "-lkc_logging_core -lkc_base")
  set(KC_LOGGING_PC_FULL_LIBS
    "-Wl,--whole-archive -lkc_logging_database_units -lkc_logging_exctrack_units -Wl,--no-whole-archive -lkc_logging_core -lkc_ado -lkc_exctrack -lkc_base")
  if(WIN32)
    set(KC_LOGGING_PC_CORE_CFLAGS "")
    set(KC_LOGGING_PC_CFLAGS "-fno-omit-frame-pointer")
    string(APPEND KC_LOGGING_PC_FULL_LIBS " -lodbc32 -Wl,--wrap=__cxa_throw")
  else()
    set(KC_LOGGING_PC_CORE_CFLAGS "")
    set(KC_LOGGING_PC_CFLAGS "")
    string(APPEND KC_LOGGING_PC_CORE_LIBS " -pthread")
    string(APPEND KC_LOGGING_PC_FULL_LIBS " -lsqlite3 -lodbc -ldl -pthread -rdynamic")
  endif()
  foreach(module kc-logging kc-logging-core)
    configure_file(${CMAKE_SOURCE_DIR}/logging/install/${module}.pc.in
      ${CMAKE_BINARY_DIR}/logging/install/${module}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/logging/install/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kc_logging_install)
