# The cleaner's units that do not need the wizard form: the component catalogue and the
# search's step tables (portable, checked by the native tests too), the registry key
# removal, the folder walk and the version reader (Windows program).
add_library(kc_catalogue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ApplConstants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistryKeyRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchPlan.cpp)
target_include_directories(kc_catalogue PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kc_catalogue PUBLIC kc_options)
if(KC_WINDOWS)
  target_sources(kc_catalogue PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GenericUtilities.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileWalk.cpp)
  target_link_libraries(kc_catalogue PUBLIC advapi32 version shell32)
endif()
