cmake_minimum_required(VERSION 3.25)
# Installs the build into PREFIX and checks the layout a Windows host
# expects: bin/Tavrel.dll, lib/Tavrel.lib (the import library to link
# against), include/Tavrel.h.
#
#   cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
set(missing "")
foreach(file IN ITEMS bin/Tavrel.dll lib/Tavrel.lib include/Tavrel.h include/tavrel_win.h)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "the installed tree lacks ${missing}")
endif()
message(STATUS "installed bin/Tavrel.dll, lib/Tavrel.lib, include/Tavrel.h, include/tavrel_win.h")
