# tavrel_add_resources with every conversion option, a movie and EMBED, for
# a device program: the package installed into a fresh prefix, the project
# device_resources/ configured, built and run, the options seen in the build
# steps; then calls that cannot work, each with its reason.
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_DIR=... -DGENERATOR=... -DCC=...
#         -DC_FLAGS=... -DLINK_FLAGS=... -DSAMPLES=... -P device_resources_test.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../InstallScript.cmake")

install_fresh(prefix)

file(COPY "${SOURCE_DIR}/device_resources" DESTINATION "${WORK}")
set(project "${WORK}/device_resources")
file(COPY "${SOURCE_DIR}/resources/logo.png" DESTINATION "${project}")
file(GLOB frames "${SAMPLES}/anim/ball*.BMP")
file(COPY ${frames} DESTINATION "${project}")
run(${CMAKE_COMMAND} -S "${project}" -B "${WORK}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(GENERATOR MATCHES "Ninja")
  # Every option reaches the tool.
  run(${CMAKE_COMMAND} --build "${WORK}/build" -- -t commands play)
  foreach(want "update -q -f --depth 8 --dither none --colors 4 --background 102030"
               "build-movie -q -f --key 00FF00 -o"
               "embed -q -f [^\n]*ball.tvm --name-from ball.tvm -o [^\n]*ball.h --source [^\n]*ball.c")
    if(NOT LAST_OUTPUT MATCHES "${want}")
      message(FATAL_ERROR "no build step runs \"${want}\":\n${LAST_OUTPUT}")
    endif()
  endforeach()
endif()
run(${CMAKE_COMMAND} --build "${WORK}/build")
foreach(f play_resources.h tavrel_resources/play/logo.tvr tavrel_resources/play/logo.h tavrel_resources/play/logo.c
          tavrel_resources/play/ball.tvm tavrel_resources/play/ball.h tavrel_resources/play/ball.c)
  if(NOT EXISTS "${WORK}/build/${f}")
    message(FATAL_ERROR "tavrel_add_resources made no ${f}")
  endif()
endforeach()
run("${WORK}/build/play")
if(NOT LAST_OUTPUT STREQUAL "ok\n")
  message(FATAL_ERROR "the device program says: ${LAST_OUTPUT}")
endif()

# A project without C: the data's C file is compiled as C++, and C++ code
# reaches it through the header's C linkage.
file(REMOVE_RECURSE "${WORK}/cxx")
file(COPY "${SOURCE_DIR}/resources/logo.png" DESTINATION "${WORK}/cxx")
file(WRITE "${WORK}/cxx/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.20)\nproject(CxxOnly LANGUAGES CXX)\nfind_package(Tavrel REQUIRED)\n"
     "add_executable(x x.cpp)\ntavrel_add_resources(x EMBED FILES logo.png)\n")
file(WRITE "${WORK}/cxx/x.cpp"
     "#include \"x_resources.h\"\nint main() { return logo[0] == 'B' && sizeof logo == LOGO_SIZE ? 0 : 1; }\n")
run(${CMAKE_COMMAND} -S "${WORK}/cxx" -B "${WORK}/cxx/build" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_CXX_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK}/cxx/build")
run("${WORK}/cxx/build/x")

set(bad_calls
  "DITHER fancy FILES a.png|DITHER is auto, none, ordered or diffusion"
  "COLORS 300 FILES a.png|COLORS is 2 to 256"
  "COLORS 16 DEPTH 24 FILES a.png|COLORS counts the colours of an 8-bit palette"
  "BACKGROUND red FILES a.png|BACKGROUND is a colour RRGGBB"
  "KEY 00FF00 FILES a.png|KEY is the key colour of a MOVIE"
  "MOVIE m KEY blue FILES a.png|KEY is a colour RRGGBB or auto"
  "FILES a.png MOVIE|MOVIE needs a value"
  "MOVIE a/b FILES a.png|MOVIE names a file"
  "MOVIE a FILES a.png b.png)\ntavrel_add_resources(x MOVIE a FILES c.png|two resources named 'a'")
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
