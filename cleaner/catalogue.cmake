# The cleaner's units that do not need the wizard form: the component catalogue, the
# search's step tables, the removal plan and its executor (portable, checked by the native
# tests too), the registry key removal, the folder walk, the version reader, the trust
# check of found files and the isolated unregistration of controls (Windows program);
# the removal's Windows side (kc_cleaner_removal).
add_library(kc_cleaner STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ApplConstants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlUnregistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistryKeyRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalExecutor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalPlan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchPlan.cpp)
target_include_directories(kc_cleaner PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kc_cleaner PUBLIC kc_options)
if(KC_WINDOWS)
  target_sources(kc_cleaner PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GenericUtilities.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileTrust.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchRun.cpp)
  target_link_libraries(kc_cleaner PUBLIC advapi32 version shell32 ole32)

  # The removal's Windows side writes the removal's log through the logging library, so
  # it is a library of its own: the other users of kc_cleaner (most tests, the fixtures)
  # stay free of the logging library and of what it brings into a program's link.
  add_library(kc_cleaner_removal STATIC ${CMAKE_CURRENT_LIST_DIR}/RemovalSystemWin32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Unattended.cpp)
  target_link_libraries(kc_cleaner_removal PUBLIC kc_cleaner kc_logging PRIVATE kc_options)
endif()

# What administrators need around a removal: the program's command line, the report of a
# removal and of its undo with their translated texts, the registry file format (portable,
# checked natively too), and the removal's folder with the backup of keys and files and
# their way back (Windows program).
target_sources(kc_cleaner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileBackup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordedRemoval.cpp)
target_link_libraries(kc_cleaner PUBLIC kc_base kc_gettext)
if(KC_WINDOWS)
  target_sources(kc_cleaner PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RegistryBackup.cpp)
endif()
