# cmake -DWINE64=<wine64> -DWINESERVER=<wineserver> -DPREFIX=<folder> -DFONTS=<wine's fonts> -P wine_prefix.cmake
# Makes (or brings up to date) the wine prefix the Windows tests run in, and starts its server for the
# run: a server that ends between two test programs costs each of them the start of wine's own services
# (seconds). It stays up for a minute after the last program unless the run's last step stops it.
# wine64 started directly does not find its own fonts, so the prefix's font folder gets links to them: the
# badge is drawn in Tahoma there.
file(MAKE_DIRECTORY ${PREFIX})
execute_process(COMMAND ${WINESERVER} --persistent=60 OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
# wine's services outlive wineboot: given this step's pipes they would hold it open until the server ends.
execute_process(COMMAND ${WINE64} wineboot --init RESULT_VARIABLE booted
  OUTPUT_FILE ${PREFIX}/wineboot.log ERROR_FILE ${PREFIX}/wineboot.log)
if(NOT booted EQUAL 0)
  file(READ ${PREFIX}/wineboot.log log)
  message(FATAL_ERROR "wineboot failed in ${PREFIX}:\n${log}")
endif()
# No display: wine's null graphics driver gives real (never drawn) windows, so the window cases run. The
# desktop process that wineboot started has the old driver; the server is restarted once to drop it.
# (wineserver writes user.reg some time after wineboot: a fresh prefix may not have it yet.)
set(null_driver "")
if(EXISTS ${PREFIX}/user.reg)
  file(STRINGS ${PREFIX}/user.reg null_driver REGEX "\"Graphics\"=\"null\"")
endif()
if(NOT null_driver)
  execute_process(COMMAND ${WINE64} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
    RESULT_VARIABLE set OUTPUT_FILE ${PREFIX}/wineboot.log ERROR_FILE ${PREFIX}/wineboot.log)
  if(NOT set EQUAL 0)
    message(FATAL_ERROR "setting wine's null graphics driver failed in ${PREFIX}")
  endif()
  execute_process(COMMAND ${WINESERVER} -k)
  execute_process(COMMAND ${WINESERVER} -w)
  execute_process(COMMAND ${WINESERVER} --persistent=60 OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
endif()
file(GLOB fonts ${FONTS}/*.ttf)
foreach(font ${fonts})
  get_filename_component(name ${font} NAME)
  if(NOT EXISTS ${PREFIX}/drive_c/windows/Fonts/${name})
    file(CREATE_LINK ${font} ${PREFIX}/drive_c/windows/Fonts/${name} SYMBOLIC)
  endif()
endforeach()
