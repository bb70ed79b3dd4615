# tolvane_add_test(<name> LABEL <area> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <ctest props...>]
#                  [BY_SUITE] [FULL_STACKS])
#
# Builds one GoogleTest program that runs inside an offscreen QApplication (tests/support/test_main.cpp)
# and registers each of its tests with CTest under the area's label. A program that links the application
# also gets what its start-up installs (tests/support/app_environment.cpp); one that links the backend double
# runs its cases on the CTest run's shared hub (tests/doubles/backend/fixture.py).
# BY_SUITE registers one CTest test per suite ("Suite.*") instead of one per case, for programs of many short
# cases that do not need a fresh process each (cmake/tolvane_suite_tests.cmake).
# FULL_STACKS: under the sanitizers the program unwinds allocation stacks fully and is checked against the
# suppressions that name callers only (tests/lsan.supp above its fast forms), for the programs that test our
# own calls into libraries whose allocations the fast forms cover.
include(GoogleTest)

function(tolvane_add_test name)
  cmake_parse_arguments(T "BY_SUITE;FULL_STACKS" "LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tolvane_test_support ${T_LIBS})
  tolvane_reuse_pch(${name} tolvane_test_pch)
  if("app" IN_LIST T_LIBS)
    target_link_libraries(${name} PRIVATE tolvane_app_test_support)
  endif()
  set(props LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_FULL_STACKS AND TOLVANE_SANITIZE)
    target_link_libraries(${name} PRIVATE tolvane_full_allocation_stacks)
    set(props LABELS "${T_LABEL}" ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${TOLVANE_FULL_STACKS_SUPPRESSIONS}:print_suppressions=0")
  endif()
  if(tolvane_backend_double IN_LIST T_LIBS)
    list(APPEND props FIXTURES_REQUIRED backend_double)
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  if(T_BY_SUITE)
    tolvane_register_suites(${name} "${props}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# The per-case time limit comes out of the properties (each suite gets its own from it); 60 s a case
# otherwise.
function(tolvane_register_suites name props)
  set(timeout 60)
  list(FIND props TIMEOUT at)
  if(at GREATER -1)
    math(EXPR value_at "${at} + 1")
    list(GET props ${value_at} timeout)
    list(REMOVE_AT props ${value_at} ${at})
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "set(program [==[$<TARGET_FILE:${name}>]==])
set(props [==[${props}]==])
set(timeout ${timeout})
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/tolvane_suite_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
