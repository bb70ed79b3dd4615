# cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<folder> -P cross_build.cmake
# Configures (once) and builds the Windows units and their tests with the MinGW-w64 cross compiler. A unit
# that does not compile fails this step, and with it every Windows test case.
find_program(mingw_cxx x86_64-w64-mingw32-g++-posix)
if(NOT mingw_cxx)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix not found: run tools/setup")
endif()
# No build type: unoptimised and without debug information the first build takes half the time, and the
# tests need neither.
if(NOT EXISTS ${BINARY_DIR}/build.ninja)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/host/win32 -B ${BINARY_DIR} -G Ninja
            --toolchain ${SOURCE_DIR}/cmake/toolchains/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=
            "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}" "-DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}"
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    file(REMOVE ${BINARY_DIR}/build.ninja)
    message(FATAL_ERROR "configuring the Windows build failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j4 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the Windows build failed")
endif()
