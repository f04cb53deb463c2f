# tavrel_add_resources as a project meets it: the package installed into a
# fresh prefix, the project resources/ (an embedded PNG, a compressed BMP)
# configured, built and run, then asked what a changed source rebuilds.
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_DIR=... -DGENERATOR=... -DCC=...
#         -DC_FLAGS=... -DLINK_FLAGS=... -DFIXTURES=... -P resources_test.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../InstallScript.cmake")

install_fresh(prefix)

# From a copy of the project: its files are touched below.
file(COPY "${SOURCE_DIR}/resources" DESTINATION "${WORK}")
file(COPY "${FIXTURES}/logo_8.bmp" DESTINATION "${WORK}/resources")
set(project "${WORK}/resources")
run(${CMAKE_COMMAND} -S "${project}" -B "${WORK}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
    "-DTAVREL_TEST_BMP=${project}/logo_8.bmp")
run(${CMAKE_COMMAND} --build "${WORK}/build")
foreach(f show_resources.h tavrel_resources/show/logo.tvr tavrel_resources/show/logo.h
          tavrel_resources/show/3d.h tavrel_resources/show/logo_8.tvr)
  if(NOT EXISTS "${WORK}/build/${f}")
    message(FATAL_ERROR "tavrel_add_resources made no ${f}")
  endif()
endforeach()
run("${WORK}/build/show")
if(NOT LAST_OUTPUT STREQUAL "ok\n")
  message(FATAL_ERROR "the resources' program says: ${LAST_OUTPUT}")
endif()
if(GENERATOR MATCHES "Ninja")
  # A changed source rebuilds its own resource, nothing of the other.
  file(TOUCH "${project}/logo_8.bmp")
  run(${CMAKE_COMMAND} --build "${WORK}/build" -- -n)
  if(NOT LAST_OUTPUT MATCHES "Compressing [^\n]*logo_8.bmp" OR LAST_OUTPUT MATCHES "logo.png")
    message(FATAL_ERROR "after touching logo_8.bmp the build would run:\n${LAST_OUTPUT}")
  endif()
  run(${CMAKE_COMMAND} --build "${WORK}/build")
  run(${CMAKE_COMMAND} --build "${WORK}/build" -- -n)
  if(LAST_OUTPUT MATCHES "Compressing|Embedding")
    message(FATAL_ERROR "a second build would run again:\n${LAST_OUTPUT}")
  endif()
endif()


# Calls that cannot work stop the configuration with a reason.
set(bad_calls
  "DEPTH 12 FILES a.png|DEPTH is 8, 16 or 24"
  "DEPTH 24 RGB555 FILES a.png|RGB555 is a form of 16-bit pixels"
  "FILES a.png sub/a.bmp|two resources named 'a'"
  "EMBED|no FILES")
foreach(call IN LISTS bad_calls)
  string(REPLACE "|" ";" call "${call}")
  list(GET call 0 arguments)
  list(GET call 1 reason)
  file(REMOVE_RECURSE "${WORK}/bad")
  file(WRITE "${WORK}/bad/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.20)\nproject(Bad LANGUAGES C)\nfind_package(Tavrel REQUIRED)\n"
       "add_executable(x x.c)\ntavrel_add_resources(x ${arguments})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}/bad" -B "${WORK}/bad/build" -G "${GENERATOR}"
                          "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${reason}")
    message(FATAL_ERROR "tavrel_add_resources(x ${arguments}) should fail with \"${reason}\":\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
