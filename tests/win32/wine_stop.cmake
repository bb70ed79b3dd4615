# cmake -DWINESERVER=<wineserver> -P wine_stop.cmake: ends the test prefix's server (none running is fine).
execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET)
