# tavrel_add_resources as a project meets it: the package installed into a
# fresh prefix, the project resources/ (two embedded PNGs, a compressed BMP)
# configured, built and run under Ninja and Makefiles, then asked what a
# no-op build, a changed image, a removed resource and other options rebuild.
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_DIR=... -DGENERATOR=... -DCC=...
#         -DC_FLAGS=... -DLINK_FLAGS=... -DFIXTURES=... -P resources_test.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../InstallScript.cmake")

install_fresh(prefix)

# The times of the files `names` (paths under `build`), to the microsecond,
# as a list in `out_var`.
function(times_of out_var build)
  set(times "")
  foreach(name IN LISTS ARGN)
    file(TIMESTAMP "${build}/${name}" t "%s.%f")
    if(t STREQUAL "")
      message(FATAL_ERROR "no ${name} in ${build}")
    endif()
    list(APPEND times "${t}")
  endforeach()
  set(${out_var} "${times}" PARENT_SCOPE)
endfunction()

# Which of `names` changed between two lists of times_of: `changed`, in
# the order given, must be exactly those.
function(expect_changed what before after names changed)
  set(got "")
  foreach(name before_t after_t IN ZIP_LISTS names before after)
    if(NOT before_t STREQUAL after_t)
      list(APPEND got "${name}")
    endif()
  endforeach()
  if(NOT got STREQUAL changed)
    message(FATAL_ERROR "${what} rewrote [${got}], not [${changed}]")
  endif()
endfunction()

# The images of one call are compressed by one step; what a build rewrites
# is told by the files' times, under Ninja and under Makefiles.
set(generators "${GENERATOR}")
find_program(MAKE_PROGRAM NAMES gmake make)
if(MAKE_PROGRAM AND NOT GENERATOR STREQUAL "Unix Makefiles")
  list(APPEND generators "Unix Makefiles")
endif()
set(r tavrel_resources/show)
set(watched ${r}/logo.tvr ${r}/3d.tvr ${r}/logo_8.tvr ${r}/logo.h ${r}/logo.c ${r}/3d.h ${r}/3d.c show)
foreach(generator IN LISTS generators)
  string(MAKE_C_IDENTIFIER "${generator}" tag)
  # From a copy of the project: its files are touched below.
  set(project "${WORK}/${tag}/resources")
  set(build "${WORK}/${tag}/build")
  file(COPY "${SOURCE_DIR}/resources" DESTINATION "${WORK}/${tag}")
  file(COPY "${FIXTURES}/logo_8.bmp" DESTINATION "${project}")
  run(${CMAKE_COMMAND} -S "${project}" -B "${build}" -G "${generator}"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}"
      "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
      "-DTAVREL_TEST_BMP=${project}/logo_8.bmp")
  run(${CMAKE_COMMAND} --build "${build}")
  foreach(f show_resources.h ${r}/logo.tvr ${r}/logo.h ${r}/3d.h ${r}/logo_8.tvr)
    if(NOT EXISTS "${build}/${f}")
      message(FATAL_ERROR "tavrel_add_resources made no ${f} (${generator})")
    endif()
  endforeach()
  run("${build}/show")
  if(NOT LAST_OUTPUT STREQUAL "ok\n")
    message(FATAL_ERROR "the resources' program says: ${LAST_OUTPUT}")
  endif()

  # A second build does nothing (Makefiles run the tool, which writes nothing).
  times_of(t0 "${build}" ${watched})
  if(generator MATCHES "Ninja")
    run(${CMAKE_COMMAND} --build "${build}" -- -n)
    if(NOT LAST_OUTPUT MATCHES "no work to do")
      message(FATAL_ERROR "a second build would run again:\n${LAST_OUTPUT}")
    endif()
  endif()
  run(${CMAKE_COMMAND} --build "${build}")
  times_of(t1 "${build}" ${watched})
  expect_changed("a second build (${generator})" "${t0}" "${t1}" "${watched}" "")

  # A touched image rewrites its own resource and what is made of it alone.
  file(TOUCH "${project}/3d.png")
  run(${CMAKE_COMMAND} --build "${build}")
  times_of(t2 "${build}" ${watched})
  expect_changed("touching 3d.png (${generator})" "${t1}" "${t2}" "${watched}" "${r}/3d.tvr;${r}/3d.h;${r}/3d.c;show")

  # A removed resource is made again, the others are left alone.
  file(REMOVE "${build}/${r}/logo_8.tvr")
  run(${CMAKE_COMMAND} --build "${build}")
  if(NOT EXISTS "${build}/${r}/logo_8.tvr")
    message(FATAL_ERROR "a removed logo_8.tvr was not made again (${generator})")
  endif()
  times_of(t3 "${build}" ${watched})
  expect_changed("removing logo_8.tvr (${generator})" "${t2}" "${t3}" "${watched}" "${r}/logo_8.tvr")

  # Other options in CMake rewrite every resource of that call.
  file(READ "${project}/CMakeLists.txt" text)
  string(REPLACE "EMBED DEPTH 16" "EMBED DEPTH 16 DITHER none" text "${text}")
  file(WRITE "${project}/CMakeLists.txt" "${text}")
  run(${CMAKE_COMMAND} --build "${build}")
  times_of(t4 "${build}" ${watched})
  expect_changed("an option change (${generator})" "${t3}" "${t4}" "${watched}"
                 "${r}/logo.tvr;${r}/3d.tvr;${r}/logo.h;${r}/logo.c;${r}/3d.h;${r}/3d.c;show")
  run("${build}/show")
  if(NOT LAST_OUTPUT STREQUAL "ok\n")
    message(FATAL_ERROR "after the option change the program says: ${LAST_OUTPUT}")
  endif()
  run(${CMAKE_COMMAND} --build "${build}")
  times_of(t5 "${build}" ${watched})
  expect_changed("the build after the option change (${generator})" "${t4}" "${t5}" "${watched}" "")

  # A bad image fails the build, naming it; the other image of the step is
  # compressed and embedded all the same, and once the bad one is mended it
  # alone is.
  file(WRITE "${project}/3d.png" "not an image")
  file(TOUCH "${project}/logo.png")
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "tavrel: [^\n]*3d.png: ")
    message(FATAL_ERROR "a bad 3d.png did not fail the build (${generator}):\n${out}${err}")
  endif()
  times_of(t6 "${build}" ${watched})
  expect_changed("a failed build (${generator})" "${t5}" "${t6}" "${watched}" "${r}/logo.tvr;${r}/logo.h;${r}/logo.c")
  file(COPY "${SOURCE_DIR}/resources/3d.png" DESTINATION "${project}")
  file(TOUCH "${project}/3d.png")
  run(${CMAKE_COMMAND} --build "${build}")
  times_of(t7 "${build}" ${watched})
  expect_changed("the build after mending 3d.png (${generator})" "${t6}" "${t7}" "${watched}"
                 "${r}/3d.tvr;${r}/3d.h;${r}/3d.c;show")
  run("${build}/show")
  if(NOT LAST_OUTPUT STREQUAL "ok\n")
    message(FATAL_ERROR "after mending 3d.png the program says: ${LAST_OUTPUT}")
  endif()
endforeach()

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
