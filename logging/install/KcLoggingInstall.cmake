# Installation of the logging library as a CMake package (KcLogging, target
# KcLogging::logging) and as a pkg-config module (kc-logging), with the headers under
# include/kc: #include "logging/core/LogLibrary.h".
#
# The library stands on two platform layers (exception tracking and the database
# components) that are defined after this folder, so the rules run once the whole project
# has been read.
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
  set(targets kc_logging kc_base)
  foreach(layer kc_exctrack kc_ado)
    if(TARGET ${layer})
      list(APPEND targets ${layer})
    endif()
  endforeach()

  foreach(t IN LISTS targets)
    # Source-tree include paths hold for this build only; installed, the headers are under
    # include/kc.
    get_target_property(dirs ${t} INTERFACE_INCLUDE_DIRECTORIES)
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
    # The project's own warning and sanitizer settings are not handed to users.
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(TRANSFORM libs REPLACE "^\\$<LINK_ONLY:kc_options>$" "$<LINK_ONLY:$<BUILD_INTERFACE:kc_options>>")
      set_property(TARGET ${t} PROPERTY INTERFACE_LINK_LIBRARIES "${libs}")
    endif()
  endforeach()
  set_target_properties(kc_logging PROPERTIES EXPORT_NAME logging)
  set_target_properties(kc_base PROPERTIES EXPORT_NAME base)
  if(TARGET kc_exctrack)
    set_target_properties(kc_exctrack PROPERTIES EXPORT_NAME exctrack)
  endif()
  if(TARGET kc_ado)
    set_target_properties(kc_ado PROPERTIES EXPORT_NAME ado)
  endif()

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

  install(DIRECTORY ${CMAKE_SOURCE_DIR}/logging/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc/logging
    FILES_MATCHING PATTERN "*.h" PATTERN "install" EXCLUDE)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/base/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc/base
    FILES_MATCHING PATTERN "*.h")
  foreach(layer exctrack ado)
    if(TARGET kc_${layer})
      install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/${layer}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kc/${layer}
        FILES_MATCHING PATTERN "*.h")
    endif()
  endforeach()

  if(WIN32)
    set(KC_LOGGING_PC_CFLAGS "-fno-omit-frame-pointer")
    set(KC_LOGGING_PC_LIBS "-lodbc32 -Wl,--wrap=__cxa_throw")
  else()
    set(KC_LOGGING_PC_CFLAGS "")
    set(KC_LOGGING_PC_LIBS "-lsqlite3 -lodbc -ldl -pthread -rdynamic")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/logging/install/kc-logging.pc.in
    ${CMAKE_BINARY_DIR}/logging/install/kc-logging.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/logging/install/kc-logging.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kc_logging_install)
