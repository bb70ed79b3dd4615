# The media libraries (GStreamer and the GLib object and I/O layers under it, libnice, Qt Multimedia and
# PulseAudio) are loaded on the first call into them, not when the program starts: they and what they need are
# about thirty libraries that the first screen does not use, and mapping and relocating them was the largest
# part of the start before the first frame. The host and data/app.so link tolvane_lazy_media, whose stubs stand for every function the
# libraries export (cmake/lazy_library_stubs.py); the link then needs them no more. GLib itself stays linked:
# Qt's event loop loads it anyway. Code that names one of their variables (the type macros that read
# `_gst_..._type`) keeps the library needed, so the code uses the types' functions instead.
enable_language(ASM)
find_program(TOLVANE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(lazy_media_libraries)
# Qt Multimedia and the sound server's client, with the codecs under them, go the same way; a connection to a
# signal of Qt Multimedia's classes names the signal (app/services/media/media_signal.h), since the address of
# the signal's function that the program holds is its stub's.
get_target_property(lazy_qt_multimedia Qt6::Multimedia LOCATION)
foreach(library ${GST_LINK_LIBRARIES} ${NICE_LINK_LIBRARIES} ${lazy_qt_multimedia} ${PULSE_LINK_LIBRARIES})
  if(NOT library MATCHES "/libglib-2\\.0\\.so" AND NOT library IN_LIST lazy_media_libraries)
    list(APPEND lazy_media_libraries ${library})
  endif()
endforeach()
set(lazy_media_stubs ${CMAKE_BINARY_DIR}/lazy_media_stubs.S)
add_custom_command(OUTPUT ${lazy_media_stubs}
  COMMAND ${TOLVANE_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/lazy_library_stubs.py ${CMAKE_NM} ${lazy_media_stubs}
    ${lazy_media_libraries}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/lazy_library_stubs.py ${lazy_media_libraries} VERBATIM)
add_library(tolvane_lazy_media OBJECT ${lazy_media_stubs} ${CMAKE_SOURCE_DIR}/cmake/lazy_libraries.cpp)
target_link_libraries(tolvane_lazy_media PUBLIC ${CMAKE_DL_LIBS})
