# What the tool loads as it starts: none of the image libraries it opens on
# first use (tools/tavrel/LazyLibrary.h) and, when it carries the library
# and the C++ runtime inside, neither of those.
#   cmake -DTOOL=... -DOBJDUMP=... -DLAZY=libspng.so.0|... -DSELF_CONTAINED=ON|OFF -P start_up_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${TOOL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${TOOL} failed")
endif()
string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${dump}")
string(REPLACE "NEEDED" "" needed "${needed}")
string(REPLACE " " "" needed "${needed}")
message(STATUS "the tool starts with: ${needed}")

string(REPLACE "|" ";" unwanted "${LAZY}")
if(SELF_CONTAINED)
  list(APPEND unwanted libstdc++.so.6 libgcc_s.so.1 libTavrel.so.0)
endif()
foreach(library IN LISTS unwanted)
  if(library IN_LIST needed)
    message(FATAL_ERROR "the tool loads ${library} as it starts")
  endif()
endforeach()
