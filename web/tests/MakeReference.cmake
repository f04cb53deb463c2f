# The outputs of the Linux build that the browser tests compare the page's
# with: builds the library and the tavrel tool natively (host compiler, a
# build folder of its own) and runs the tool over the fixtures.
#
#   cmake -DSOURCE_DIR=<project> -DWORK=<folder> -P MakeReference.cmake
#
# WORK/native is the native build; WORK/out receives NAME.tvr and NAME.tvr.bmp
# for every fixture bitmap the library takes, SERIES.tvm (key chosen by the
# tool), SERIES-ff00ff.tvm (key #FF00FF) and SERIES.tvm.K.bmp (frame K) for
# every frame series.
foreach(v SOURCE_DIR WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "MakeReference.cmake needs -D${v}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
endfunction()

set(native ${WORK}/native)
if(NOT EXISTS ${native}/CMakeCache.txt)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${native} -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_TOOLS=ON
      -DTAVREL_TESTS=OFF -DTAVREL_WEB=OFF)
endif()
run(${CMAKE_COMMAND} --build ${native} --target tavrel -j 6)
set(tool ${native}/tools/tavrel/tavrel)

set(out ${WORK}/out)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

set(fixtures ${SOURCE_DIR}/tests/fixtures)
foreach(name logo_8 logo_16 logo_16_565 logo_24 rose_8 rose_16 rose_16_565 rose_24)
  run(${tool} -q compress ${fixtures}/${name}.bmp ${out}/${name}.tvr)
  run(${tool} -q decompress ${out}/${name}.tvr ${out}/${name}.tvr.bmp)
endforeach()

foreach(series series8/walk series16/walk series24/walk anim/ball)
  if(series STREQUAL "anim/ball")
    set(base ${SOURCE_DIR}/samples/anim/ball)
  else()
    set(base ${fixtures}/${series})
  endif()
  string(REGEX REPLACE "/.*" "" name ${series})
  run(${tool} -q build-movie ${base} ${out}/${name}.tvm)
  run(${tool} -q build-movie ${base} ${out}/${name}-ff00ff.tvm --key FF00FF)
  file(GLOB frames ${base}[0-9]*.BMP)
  list(LENGTH frames count)
  math(EXPR last "${count} - 1")
  foreach(k RANGE ${last})
    run(${tool} -q extract-frame ${out}/${name}.tvm ${k} ${out}/${name}.tvm.${k}.bmp)
  endforeach()
endforeach()
