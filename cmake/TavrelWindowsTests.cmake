# Windows test executables, cross-built with MinGW-w64 and run under Wine
# (cmake/mingw-w64-x86_64.cmake, the windows preset). Included by
# tests/CMakeLists.txt in place of finding the build machine's GoogleTest.

# GoogleTest built from its sources for the target: Debian's googletest
# package installs them here. Gives GTest::gtest and GTest::gtest_main.
set(TAVREL_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources to build for cross builds (Debian package googletest)")
if(NOT EXISTS "${TAVREL_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${TAVREL_GOOGLETEST_SOURCE_DIR} "
                      "(Debian: apt-get install googletest), or set TAVREL_GOOGLETEST_SOURCE_DIR")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${TAVREL_GOOGLETEST_SOURCE_DIR}/googletest" "${CMAKE_BINARY_DIR}/googletest"
                 EXCLUDE_FROM_ALL SYSTEM)
# Every test program opens its files in binary mode by default, so that
# captured output reads back byte for byte (tests/WindowsBinaryFiles.cpp).
target_sources(gtest_main INTERFACE "${PROJECT_SOURCE_DIR}/tests/WindowsBinaryFiles.cpp")

# Wine, when the programs run through cmake/wine-run.sh (the toolchain's
# emulator): the prefix is made now, once, so that the first test discovery
# of the build does not wait for it; ctest starts Wine's server before the
# tests and stops it after them (CTestCustom.cmake), so that nothing of Wine
# outlives a test run.
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh")
  set(TAVREL_WINE_RUN ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(GET TAVREL_WINE_RUN -1 _tavrel_wine_prefix)
  if(NOT EXISTS "${_tavrel_wine_prefix}/.tavrel-ready")
    message(STATUS "Making the Wine prefix ${_tavrel_wine_prefix}")
    execute_process(COMMAND ${TAVREL_WINE_RUN} --start RESULT_VARIABLE _tavrel_wine_result)
    execute_process(COMMAND ${TAVREL_WINE_RUN} --stop)
    if(NOT _tavrel_wine_result EQUAL 0)
      message(FATAL_ERROR "Could not make a Wine prefix (Debian: apt-get install wine wine64)")
    endif()
  endif()
  list(JOIN TAVREL_WINE_RUN "\" \"" _tavrel_wine_command)
  set(_tavrel_wine_command "\"${_tavrel_wine_command}\"")
  file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
       "set(CTEST_CUSTOM_PRE_TEST [==[${_tavrel_wine_command} --start]==])\n"
       "set(CTEST_CUSTOM_POST_TEST [==[${_tavrel_wine_command} --stop]==])\n")
endif()
