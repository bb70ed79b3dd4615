# tolvane_add_test(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <ctest props...>])
#
# Builds one GoogleTest program that runs inside an offscreen QApplication (tests/support/test_main.cpp)
# and registers each of its tests with CTest under the area's label. A program that links the application
# also gets what its start-up installs (tests/support/app_environment.cpp); one that links the backend double
# runs its cases on the CTest run's shared hub (tests/doubles/backend/fixture.py).
include(GoogleTest)

function(tolvane_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tolvane_test_support ${T_LIBS})
  tolvane_reuse_pch(${name} tolvane_test_pch)
  if("app" IN_LIST T_LIBS)
    target_link_libraries(${name} PRIVATE tolvane_app_test_support)
  endif()
  set(props LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(tolvane_backend_double IN_LIST T_LIBS)
    list(APPEND props FIXTURES_REQUIRED backend_double)
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
function(tolvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
