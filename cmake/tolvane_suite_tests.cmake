# Included by CTest (a test include file) for a test program registered by suite: lists the program's
# cases and adds one CTest test per suite that runs all of its cases in one process. Set by the caller:
# program, props (the tests' properties), timeout (a case's), workdir.
#
# Starting a test program (the QApplication, the stack's start-up, and in the sanitizer build the
# sanitizer's own) costs more than most unit cases: a program of many short cases spends its run starting.
# The listing is kept beside the program and made again only when the program is newer.
set(listing "${program}.suites")
if(NOT EXISTS "${listing}" OR "${program}" IS_NEWER_THAN "${listing}")
  execute_process(COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    # A program that cannot list its cases is one failing test, not a silently empty program.
    add_test("${program} lists its cases" "${program}" --gtest_list_tests)
    return()
  endif()
  # Suites are the unindented lines ("Suite." or "Prefix/Suite."); cases are the indented ones.
  string(REPLACE ";" "," out "${out}")
  string(REPLACE "[" "(" out "${out}")
  string(REPLACE "]" ")" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(found "")
  set(suite "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      if(suite)
        string(APPEND found "${suite} ${count}\n")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
    elseif(line MATCHES "^  [^ ]")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(suite)
    string(APPEND found "${suite} ${count}\n")
  endif()
  file(WRITE "${listing}" "${found}")
endif()

file(STRINGS "${listing}" suites)
foreach(entry IN LISTS suites)
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 suite)
  list(GET entry 1 count)
  # The case's time limit holds for each of the suite's cases in turn, up to a quarter of an hour for the
  # suite, so a hung case cannot hold a run for long.
  math(EXPR limit "${timeout} * ${count}")
  if(limit GREATER 900)
    set(limit 900)
  endif()
  if(limit LESS timeout)
    set(limit ${timeout})
  endif()
  add_test("${suite}.*" "${program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${suite}.*" PROPERTIES ${props} TIMEOUT ${limit} WORKING_DIRECTORY "${workdir}")
endforeach()
