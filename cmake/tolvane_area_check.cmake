# The order of one layer's areas, checked over its sources (cmake -P). An area is a folder of the layer ("."
# for the files at its top); a file may include its own area and the areas listed before it, never one listed
# after it. Folders that still reach into one another share one entry, joined by "|".
#
#   -DLAYER_DIR=<folder of the layer>  -DPREFIX=<include prefix, e.g. services>
#   -DORDER=<entries, lowest first, separated by ",">  -DFILES=<files, separated by ","> (default: every
#   .h/.cpp under LAYER_DIR)  [-DSTAMP=<file written when the check passes>]
#
# A file whose folder has no entry fails too, so a new folder gets its place in the order when it is made.

string(REPLACE "," ";" order "${ORDER}")
if(FILES)
  string(REPLACE "," ";" files "${FILES}")
else()
  file(GLOB_RECURSE files ${LAYER_DIR}/*.h ${LAYER_DIR}/*.cpp)
endif()

# rank_of(<path relative to the layer> <out rank> <out area>): the entry holding the path's folder (the
# longest folder that begins the path), or -1.
function(rank_of path out_rank out_area)
  set(best_rank -1)
  set(best_area "")
  set(best_length -1)
  get_filename_component(dir "${path}" DIRECTORY)
  set(rank 0)
  foreach(entry ${order})
    string(REPLACE "|" ";" folders "${entry}")
    foreach(folder ${folders})
      if(folder STREQUAL ".")
        set(match FALSE)
        if(dir STREQUAL "")
          set(match TRUE)
        endif()
      else()
        string(FIND "${dir}/" "${folder}/" at)
        set(match FALSE)
        if(at EQUAL 0)
          set(match TRUE)
        endif()
      endif()
      string(LENGTH "${folder}" length)
      if(match AND length GREATER best_length)
        set(best_rank ${rank})
        set(best_area "${folder}")
        set(best_length ${length})
      endif()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out_rank} ${best_rank} PARENT_SCOPE)
  set(${out_area} "${best_area}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(file ${files})
  file(RELATIVE_PATH relative ${LAYER_DIR} ${file})
  rank_of("${relative}" file_rank file_area)
  if(file_rank LESS 0)
    string(APPEND failures "${file}: its folder has no place in the order of ${PREFIX}/\n")
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${PREFIX}/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"${PREFIX}/([^\"]+)\".*" "\\1" included "${line}")
    rank_of("${included}" included_rank included_area)
    if(included_rank GREATER file_rank)
      set(from "${PREFIX}/${file_area}")
      if(file_area STREQUAL ".")
        set(from "the top of ${PREFIX}/")
      endif()
      string(APPEND failures
        "${file}: includes ${PREFIX}/${included}: ${from} must not depend on ${PREFIX}/${included_area}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  # Printed plainly: an error message would be wrapped, and the probes match whole lines.
  message("${failures}")
  message(FATAL_ERROR "The areas of ${PREFIX}/ must depend one way, lowest first (see above).")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
