# How the tree builds fast: unity builds, a compiler cache shared by every checkout on the machine, a fast
# linker, light debug information and precompiled headers for the large third-party headers every file parses.

# Each target compiles its sources sixteen at a time in one translation unit. Most of a file's compile time
# goes to the templates and inline functions of Qt, QCoro and GoogleTest that every file instantiates and
# optimises again; in one unit that is done once for all sixteen. Measured on the messaging services (21
# files): 110 s of processor time one by one, 66 s in fours, 52 s in eights, 40 s in sixteens; on the call
# tests (14 files) 183 s, 79 s, 51 s and 37 s. Files of one unit share their anonymous namespaces, so
# file-local names are unique within a target. Sixteen keeps enough units to fill the processors.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
# Inside a unity source the .cpp files count as included headers, and GCC then warns of every class of theirs
# (coroutine frames among them) that holds a type of the file's own anonymous namespace, which is no fault.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)

# tolvane_source_directories(<out>): the source root and every folder below it that the build added.
function(tolvane_source_directories out)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(all)
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tolvane_keep_out_of_unity(<file>): <file> compiles on its own in every target of every folder that has it (a
# source that targets pass on through INTERFACE_SOURCES lands in targets of other folders, where a source's
# properties are their own). For files whose object must stay apart, e.g. an archive member that a program
# takes only when nothing else defines its symbol.
function(tolvane_keep_out_of_unity file)
  set_property(GLOBAL APPEND PROPERTY TOLVANE_OUT_OF_UNITY ${file})
endfunction()
function(tolvane_apply_out_of_unity)
  get_property(files GLOBAL PROPERTY TOLVANE_OUT_OF_UNITY)
  if(NOT files)
    return()
  endif()
  tolvane_source_directories(dirs)
  foreach(dir ${dirs})
    set_source_files_properties(${files} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tolvane_apply_out_of_unity)

# The cache keys on paths relative to the source root and leaves the working folder out of its hash, so a
# fresh clone in another folder is served what an earlier build compiled. The sloppiness lets it cache files
# built with a precompiled header (whose defines and time stamps are the PCH's own business).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(launcher ${CMAKE_BINARY_DIR}/ccache-launcher)
  file(CONFIGURE OUTPUT ${launcher} @ONLY CONTENT [[#!/bin/sh
export CCACHE_BASEDIR='@CMAKE_SOURCE_DIR@'
export CCACHE_NOHASHDIR=1
# On a miss, compile once and take the dependencies from -MD instead of running the preprocessor first.
export CCACHE_DEPEND=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# A precompiled header's compile finds its own earlier output beside the header it includes and hashes it:
# the rebuilt header would be keyed by the stale one, and a fresh clone, which has none, would miss it and
# with it every file that uses it. The earlier output goes first.
# A unity source names its files by their absolute paths, so the cache would be keyed by the checkout's folder
# and a fresh clone elsewhere would compile everything again: the compile reads a copy beside it that names
# them relative to its own folder (the unity source itself stays as CMake wrote it).
prev=
for arg do
  shift
  if [ "$prev" = -o ]; then
    case $arg in *.gch) rm -f "$arg" ;; esac
  fi
  case $arg in
    */Unity/unity_*_cxx.cxx | */Unity/unity_*_c.c)
      case $prev in -o | -MF | -MT) ;; *)
        up=$(realpath -m --relative-to="${arg%/*}" '@CMAKE_SOURCE_DIR@')
        copy=${arg%.*}.relative.${arg##*.}
        sed "s|^#include \"@CMAKE_SOURCE_DIR@/|#include \"$up/|" "$arg" > "$copy.$$" && mv -f "$copy.$$" "$copy" || exit 1
        arg=$copy ;;
      esac ;;
  esac
  set -- "$@" "$arg"
  prev=$arg
done
# The cache is told to ignore its inputs' time stamps (a precompiled header is always newer than the compiles
# that use it), so a header saved while a compile ran would leave that compile's object, made from the old
# header, filed under the new one's contents, and every later build would be served it. A compile whose inputs
# changed while it ran is done again and filed anew.
started=$(date +%s.%N)
'@CCACHE_PROGRAM@' "$@" || exit $?
deps=
prev=
for arg do
  [ "$prev" = -MF ] && deps=$arg
  prev=$arg
done
[ -n "$deps" ] && [ -f "$deps" ] || exit 0
if sed -e '1s/^[^:]*://' -e 's/\\$//' "$deps" | tr ' ' '\n' | grep -v '^$' |
  xargs -r stat -c '%.9Y' -- 2>/dev/null | awk -v started="$started" '$1 > started { changed = 1 } END { exit !changed }'; then
  CCACHE_RECACHE=1 exec '@CCACHE_PROGRAM@' "$@"
fi
]])
  file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(TOLVANE_CCACHE_LAUNCHER ${launcher})
endif()

# mold links the 75 test programs in a fraction of the default linker's time. The sanitizer build links with
# the default linker: there mold takes archive members that nothing calls, with their sanitizer metadata (a
# test of the SIP stack came to 67 MB, against 17 MB), and its relocations cannot be packed for this glibc
# (mold leaves out the version that packed relocations need), so the build would take about 6 GB of disk
# instead of 2.5; the default linker is about as fast on those links.
find_program(TOLVANE_MOLD mold)
if(TOLVANE_SANITIZE)
  add_link_options(-Wl,-z,pack-relative-relocs)
elseif(TOLVANE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Line tables are all that backtraces and sanitizer reports read; full debug information triples the size
# of every object and link.
add_compile_options(-g1)
# Debug sections compressed in every object and link: two builds' objects, archives and programs fit on a
# machine with a few gigabytes free (uncompressed they took about 6 GB), for about 3% more compile time.
# gdb, the sanitizers' symbolizer and addr2line read them as they are.
add_compile_options(-gz)
add_link_options(-gz)
# Debug information names the source root relatively, so cached objects are the same from any checkout.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

# tolvane_use_pch(<target> <header>): <target> compiles cmake/pch/<header> once and every source includes it
# first. It is named in angle brackets so the generated wrapper holds no folder and the cache serves the
# compiled header to any checkout.
# tolvane_reuse_pch(<target> <from>): <target> uses <from>'s compiled header (same flags and defines).
function(tolvane_use_pch target header)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch)
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
endfunction()
function(tolvane_reuse_pch target from)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch)
  target_precompile_headers(${target} REUSE_FROM ${from})
endfunction()

# A target's moc step re-runs when a header it already knows changes, not when a file joins or leaves the
# target: a new Q_OBJECT header then links without its meta-object. At the end of each configure, every
# target whose source list changed since the last one loses its moc stamp, so its next build runs moc.
function(tolvane_autogen_follow_sources)
  tolvane_source_directories(dirs)
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(automoc ${target} AUTOMOC)
      if(NOT automoc)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(binary_dir ${target} BINARY_DIR)
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        set(autogen_dir ${binary_dir}/${target}_autogen)
      endif()
      string(SHA1 digest "${sources}")
      set(record ${binary_dir}/CMakeFiles/${target}.sources.sha1)
      set(known "")
      if(EXISTS ${record})
        file(READ ${record} known)
      endif()
      if(NOT known STREQUAL digest)
        file(REMOVE ${autogen_dir}/timestamp)
        file(WRITE ${record} ${digest})
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tolvane_autogen_follow_sources)

# A program's moc unit holds the meta-objects of its Q_OBJECT headers, and for most test programs and
# benchmarks there are none: the unit is empty, and with the shared compiled header it still took seconds to
# load it (the test programs' header is about 200 MB), for each of about 150 programs in each build. Outside
# the application's layers, whose moc units are large, they compile without it.
function(tolvane_moc_units_without_pch)
  tolvane_source_directories(dirs)
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(automoc ${target} AUTOMOC)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      if(NOT automoc OR (NOT reused AND NOT own) OR target MATCHES "^tolvane_(kernel|records|data|services|presentation)$")
        continue()
      endif()
      get_target_property(binary_dir ${target} BINARY_DIR)
      get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen_dir)
        set(autogen_dir ${binary_dir}/${target}_autogen)
      endif()
      set_source_files_properties(${autogen_dir}/mocs_compilation.cpp DIRECTORY ${dir}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tolvane_moc_units_without_pch)
