# Include roots. Every library is included by a prefix of its own ("varrow/...", "platform/...", and for the
# application's layers "core/...", "models/..." and so on), and each root exposes exactly one folder, so a
# header of one library can never shadow another's and a layer sees only the layers it links.
#
# tolvane_include_root(<root> <prefix> <folder>) makes <build>/include/<root>/<prefix> name <folder>.
function(tolvane_include_root root prefix folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${root})
  get_filename_component(parent ${dir}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${dir}/${prefix})
    file(CREATE_LINK ${folder} ${dir}/${prefix} SYMBOLIC COPY_ON_ERROR)
  endif()
endfunction()

# tolvane_add_layer(<target> FOLDERS <folders under app/> [DEPENDS <lower layers>] [AREAS <order>])
#
# One layer of the application: an object library over the named folders whose include path holds its own
# root and, through DEPENDS, only the roots of the layers below it. A wrong-way include does not compile.
#
# AREAS orders the folders inside a one-folder layer, lowest first ("." for the files at its top; folders
# that still reach into one another share an entry, joined by "|"): before the layer compiles, the build
# checks that no file includes an area listed after its own (cmake/tolvane_area_check.cmake). The order is
# kept on the target (TOLVANE_AREAS, with TOLVANE_AREAS_FOLDER) for the probes in tests/layers.
function(tolvane_add_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;DEPENDS;AREAS" ${ARGN})
  set(sources)
  foreach(folder ${L_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/app/${folder}/*.h)
    list(APPEND sources ${found})
    tolvane_include_root(${target} ${folder} ${CMAKE_SOURCE_DIR}/app/${folder})
  endforeach()
  add_library(${target} OBJECT ${sources})
  if(L_AREAS)
    list(LENGTH L_FOLDERS folder_count)
    if(NOT folder_count EQUAL 1)
      message(FATAL_ERROR "${target}: AREAS orders the folders of a one-folder layer")
    endif()
    string(REPLACE ";" "," order "${L_AREAS}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_areas.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLAYER_DIR=${CMAKE_SOURCE_DIR}/app/${L_FOLDERS} -DPREFIX=${L_FOLDERS}
        -DORDER=${order} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/tolvane_area_check.cmake
      DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/tolvane_area_check.cmake
      COMMENT "Checking the order of the areas of ${L_FOLDERS}/" VERBATIM)
    add_custom_target(${target}_areas DEPENDS ${stamp})
    add_dependencies(${target} ${target}_areas)
    set_target_properties(${target} PROPERTIES TOLVANE_AREAS "${order}" TOLVANE_AREAS_FOLDER ${L_FOLDERS})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/include/${target})
  target_link_libraries(${target} PUBLIC ${L_DEPENDS})
  target_compile_definitions(${target} PRIVATE TOLVANE_APP_LIBRARY)
  # The lowest layer, the kernel, compiles the shared header; the others reuse it.
  if(NOT target STREQUAL "tolvane_kernel")
    tolvane_reuse_pch(${target} tolvane_kernel)
  else()
    tolvane_use_pch(${target} app_pch.h)
  endif()
endfunction()
