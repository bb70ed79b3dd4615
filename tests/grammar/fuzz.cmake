# libFuzzer targets over the grammar, built with Debian's clang beside the main build (libFuzzer needs
# clang). Each compiles the Qt-free sources of the stack straight into one program and runs a bounded number
# of random and mutated inputs under ASan/UBSan as a CTest test of the grammar label.
# The sanitizer build leaves it out: the program is the same in every build, and the default run has it.
if(TOLVANE_SANITIZE)
  return()
endif()
find_program(TOLVANE_CLANGXX NAMES clang++ clang++-14)
if(NOT TOLVANE_CLANGXX)
  message(STATUS "clang++ not found: the grammar fuzz test is skipped")
  return()
endif()

set(varrow_src ${CMAKE_SOURCE_DIR}/varrow/src)
file(GLOB fuzz_grammar_sources CONFIGURE_DEPENDS ${varrow_src}/grammar_parser/*.cpp)
# The Qt-free files of the stack that the grammar and the message parser use.
set(fuzz_sources
  ${fuzz_grammar_sources}
  ${varrow_src}/utils/sip_method.cpp
  ${varrow_src}/utils/text_utils.cpp
  ${varrow_src}/utils/sip_constants.cpp
  ${varrow_src}/utils/sip_utils.cpp
  ${varrow_src}/uri/uri.cpp
  ${varrow_src}/uri/uri_parse.cpp
  ${varrow_src}/uri/name_addr_header.cpp
  ${varrow_src}/message/grammar.cpp
  ${varrow_src}/message/incoming_message.cpp
  ${varrow_src}/message/message_arena.cpp
  ${varrow_src}/message/message_parser.cpp
  ${varrow_src}/message/sanity_check.cpp
  ${CMAKE_SOURCE_DIR}/base/log.cpp
  ${CMAKE_SOURCE_DIR}/base/clock.cpp
  ${CMAKE_SOURCE_DIR}/base/random.cpp)
foreach(extra IN LISTS TOLVANE_FUZZ_EXTRA_SOURCES)
  list(APPEND fuzz_sources ${varrow_src}/${extra})
endforeach()

# The message parser logs through the stack's Qt logger, so the fuzz programs link Qt Core as well.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_QT REQUIRED Qt6Core)

# Every source is its own compile step (through the compiler cache), so the stack's files compile in parallel
# with the rest of the build and once for both programs; only the two links are left at the end.
set(fuzz_flags -std=c++20 -O1 -g1 -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -DNDEBUG -DQT_NO_KEYWORDS -I${CMAKE_BINARY_DIR}/include/varrow
  -I${CMAKE_BINARY_DIR}/include/base ${FUZZ_QT_CFLAGS})
set(fuzz_objects_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects)
file(MAKE_DIRECTORY ${fuzz_objects_dir})
# tolvane_fuzz_objects(<out-var> <sources...>): the object file of each source, compiled with clang.
function(tolvane_fuzz_objects out)
  set(objects)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    set(obj ${fuzz_objects_dir}/${stem}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${TOLVANE_CCACHE_LAUNCHER} ${TOLVANE_CLANGXX} ${fuzz_flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${rel} for the fuzz targets"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
if(NOT TOLVANE_CCACHE_LAUNCHER)
  set(TOLVANE_CCACHE_LAUNCHER "")
endif()
tolvane_fuzz_objects(fuzz_stack_objects ${fuzz_sources})
add_custom_target(grammar_fuzz_stack_objects DEPENDS ${fuzz_stack_objects})

# tolvane_grammar_fuzzer(<name> SOURCES <harness files> RUNS <count> SHARES <n>): the program <name> from the
# harness and the stack's sources, and <n> CTest tests <name>_<i>of<n> that together run it for <count> inputs
# from the seeds. A single-threaded run of the whole count would be the floor of the test run; shares of it,
# each from the same seeds and dictionary with a random seed of its own and a corpus folder of its own, spread
# over the cores and together try as many inputs. A run's first few thousand inputs cost several times what
# later ones do (the paths fuzzer: 17 s of processor time for the first 7,500, 54 s for all 60,000), and every
# share pays that again: a few shares, enough that none is the run's floor, not one per core.
function(tolvane_grammar_fuzzer name)
  cmake_parse_arguments(F "" "RUNS;SHARES" "SOURCES" ${ARGN})
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}er)
  tolvane_fuzz_objects(harness_objects ${F_SOURCES})
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${TOLVANE_CLANGXX} -fsanitize=fuzzer,address,undefined ${harness_objects} ${fuzz_stack_objects}
            ${FUZZ_QT_LDFLAGS} -o ${bin}
    DEPENDS ${harness_objects} ${fuzz_stack_objects}
    COMMENT "Linking the ${name} fuzz target with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})

  if(NOT F_SHARES)
    set(F_SHARES 1)
  endif()
  # The first shares take the remainder, one input each, so the shares add up to the count exactly.
  math(EXPR share_runs "${F_RUNS} / ${F_SHARES}")
  math(EXPR remainder "${F_RUNS} % ${F_SHARES}")
  foreach(share RANGE 1 ${F_SHARES})
    set(runs ${share_runs})
    if(share LESS_EQUAL remainder)
      math(EXPR runs "${runs} + 1")
    endif()
    math(EXPR seed "4474 + ${share}")
    set(test ${name}_${share}of${F_SHARES})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${test}_corpus)
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec '${bin}' -runs=${runs} -max_len=2048 -timeout=10 -seed=${seed} -rss_limit_mb=2048 -dict='${CMAKE_CURRENT_SOURCE_DIR}/grammar_fuzz.dict' '${work}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds'")
    # Among the run's longer tests: started first so they overlap the short cases (COST).
    set_tests_properties(${test} PROPERTIES LABELS grammar TIMEOUT 600 COST 200)
  endforeach()
endfunction()

# Nothing may crash, leak, loop or read out of bounds.
tolvane_grammar_fuzzer(grammar_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/grammar_fuzz.cpp RUNS 150000 SHARES 2)
# The fast paths and the plain rule path give the same outcome.
tolvane_grammar_fuzzer(grammar_paths_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/grammar_paths_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_check.cpp
  RUNS 60000 SHARES 4)
