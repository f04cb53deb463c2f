# The outputs of the Linux build that the browser tests compare the page's
# with: builds the library and the tavrel tool natively (host compiler, a
# build folder of its own) and runs the tool over the fixtures.
#
#   cmake -DSOURCE_DIR=<project> -DWORK=<folder> -P MakeReference.cmake
#
# WORK/native is the native build; WORK/out receives NAME.tvr and NAME.tvr.bmp
# for every fixture bitmap the library takes, SERIES.tvm (key chosen by the
# tool), SERIES-ff00ff.tvm (key #FF00FF) and SERIES.tvm.K.bmp (frame K) for
# every frame series, NAME.h (embed of NAME.tvr or NAME.tvm) and rose_named.h
# (embed --name rose), NAME.png (export of NAME.tvr), anim.gif, anim-12fps.gif
# and anim-frames/ (export of anim.tvm), series8.gif, and for each conversion
# case below ID.tvr and
# ID.tvr.bmp (compress with options) or ID.tvm (build-movie -o). The browser
# tests read the same table from WORK/out/conversions.txt.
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

# C headers of a compressed bitmap, a plain copy and a movie, as embed writes them.
foreach(file logo_24.tvr rose_24.tvr anim.tvm)
  string(REGEX REPLACE "\\.[^.]*$" "" stem ${file})
  run(${tool} -q embed ${out}/${file} -o ${out}/${stem}.h)
endforeach()
run(${tool} -q embed ${out}/rose_8.tvr --name rose -o ${out}/rose_named.h)

# PNG files of compressed bitmaps of each depth, as export writes them.
foreach(name logo_8 logo_16 logo_16_565 rose_24)
  run(${tool} -q export ${out}/${name}.tvr ${out}/${name}.png)
endforeach()

# A movie exported as export writes it: an animated GIF at the default and at
# 12 frames a second, and a folder of PNG frames.
run(${tool} -q export ${out}/anim.tvm ${out}/anim.gif)
run(${tool} -q export --fps 12 ${out}/anim.tvm ${out}/anim-12fps.gif)
run(${tool} -q export ${out}/anim.tvm ${out}/anim-frames/)
run(${tool} -q export ${out}/series8.tvm ${out}/series8.gif)

# Conversions: "ID|FILE|OPTION..." for compress, "ID|-o|FILE...|--|OPTION..." for
# build-movie -o. FILE is relative to tests/.
set(imageio imageio/fixtures)
set(conversions
  "d16-logo_24|fixtures/logo_24.bmp|--depth|16"
  "d555-logo_24|fixtures/logo_24.bmp|--rgb555"
  "ordered-rose_24|fixtures/rose_24.bmp|--depth|16|--dither|ordered"
  "none-rose_24|fixtures/rose_24.bmp|--depth|16|--dither|none"
  "d24-logo_8|fixtures/logo_8.bmp|--depth|24"
  "d24-rose_16|fixtures/rose_16.bmp|--depth|24"
  "keep-rose_32|fixtures/rose_32.bmp"
  "keep-rose_4|fixtures/rose_4.bmp"
  "keep-v5|fixtures/rose_16_565_v5.bmp"
  "keep-rle4|${imageio}/pal4_rle4.bmp"
  "bg-argb32|${imageio}/argb32_v5.bmp|--background|336699"
  "keep-os2|${imageio}/os2v1_pal8.bmp"
  "keep-topdown|${imageio}/rgb16_565_topdown.bmp"
  "d16-rgb30|${imageio}/rgb30_v4.bmp|--depth|16"
  "d8-pal8|${imageio}/pal8.bmp|--depth|8|--colors|256"
  "q8-logo_24|fixtures/logo_24.bmp|--depth|8"
  "q4-rose_4|fixtures/rose_4.bmp|--colors|4|--dither|none"
  "q16-rose_24|fixtures/rose_24.bmp|--colors|16|--dither|ordered"
  "d16-png|${imageio}/rgb8.png|--depth|16"
  "keep-png|${imageio}/rgb8.png"
  "bg-png|${imageio}/rgba8.png|--background|336699"
  "keep-palpng|${imageio}/pal4.png"
  "keep-graypng|${imageio}/gray8.png"
  "keep-gif|${imageio}/pal.gif"
  "keep-jpg|${imageio}/rgb.jpg"
  "movie-q32|-o|fixtures/rose_24.bmp|fixtures/rose_32.bmp|--|--colors|32"
  "movie-d8|-o|${imageio}/pal8.bmp|${imageio}/rgb24.bmp|${imageio}/pal4.bmp|--|--depth|8"
  "movie-d16|-o|${imageio}/rgb24.bmp|${imageio}/rgb32.bmp|${imageio}/rgb16_565.bmp|--|--depth|16"
  "movie-asis|-o|fixtures/series8/walk1.BMP|fixtures/series8/walk2.BMP|fixtures/series8/walk3.BMP"
  "movie-png|-o|${imageio}/rgb8.png|${imageio}/rgb24.bmp|--|--depth|24"
  "movie-gif|-o|${imageio}/anim.gif")
set(table "")
foreach(case IN LISTS conversions)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields id)
  list(GET fields 0 first)
  set(files "")
  set(opts "")
  if(first STREQUAL "-o")
    list(POP_FRONT fields)
    set(inOptions FALSE)
    foreach(f IN LISTS fields)
      if(f STREQUAL "--")
        set(inOptions TRUE)
      elseif(inOptions)
        list(APPEND opts ${f})
      else()
        list(APPEND files ${SOURCE_DIR}/tests/${f})
      endif()
    endforeach()
    run(${tool} -q build-movie -o ${out}/${id}.tvm ${opts} ${files})
  else()
    list(POP_FRONT fields file)
    set(opts ${fields})
    set(files ${SOURCE_DIR}/tests/${file})
    run(${tool} -q compress ${opts} ${files} ${out}/${id}.tvr)
    run(${tool} -q decompress ${out}/${id}.tvr ${out}/${id}.tvr.bmp)
  endif()
  string(REPLACE ";" " " optsText "${opts}")
  string(REPLACE "${SOURCE_DIR}/tests/" "" filesText "${files}")
  string(REPLACE ";" " " filesText "${filesText}")
  string(APPEND table "${id}|${filesText}|${optsText}\n")
endforeach()
file(WRITE ${out}/conversions.txt "${table}")
