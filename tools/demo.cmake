# The demo: runs the tavrel tool over samples/ and checks what comes back.
#   cmake -DTOOL=path/to/tavrel -DSAMPLES=samples -DWORK=out-folder -P demo.cmake
# Compresses and decompresses every sample, builds a movie from the frame
# series samples/anim/ball1.BMP ..., takes it apart again and checks every
# output against its source, byte for byte.
cmake_minimum_required(VERSION 3.25)

function(tavrel)
  list(JOIN ARGN " " shown)
  message("\n$ tavrel ${shown}")
  execute_process(COMMAND "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(checked 0)
function(check got want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${got}" "${want}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "demo: ${got} differs from ${want}")
  endif()
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# A copy of the samples, so that the tool's lines show short names.
file(COPY "${SAMPLES}/" DESTINATION "${WORK}/samples" FILES_MATCHING PATTERN "*.bmp" PATTERN "*.BMP")
file(GLOB bitmaps RELATIVE "${SAMPLES}" "${SAMPLES}/*.bmp")
list(SORT bitmaps)
list(TRANSFORM bitmaps PREPEND "samples/" OUTPUT_VARIABLE sources)

message("Tavrel demo: working in ${WORK}")
tavrel(compress --verify -o packed ${sources})
# Batch outputs are named after their inputs: packed/NAME.tvr, then unpacked/NAME.bmp.
list(TRANSFORM bitmaps REPLACE "\\.bmp$" ".tvr" OUTPUT_VARIABLE packed)
list(TRANSFORM packed PREPEND "packed/")
tavrel(decompress -o unpacked ${packed})
foreach(b IN LISTS bitmaps)
  check(unpacked/${b} "${SAMPLES}/${b}")
endforeach()
tavrel(info ${packed})

tavrel(build-movie --verify samples/anim/ball ball.tvm)
tavrel(info ball.tvm)
tavrel(verify ${packed} ball.tvm)
file(MAKE_DIRECTORY "${WORK}/frames")
tavrel(extract-movie ball.tvm frames/ball)
file(GLOB frames RELATIVE "${SAMPLES}/anim" "${SAMPLES}/anim/ball*.BMP")
foreach(f IN LISTS frames)
  check(frames/${f} "${SAMPLES}/anim/${f}")
endforeach()
tavrel(extract-frame ball.tvm 4 frame4.bmp)
check(frame4.bmp "${SAMPLES}/anim/ball5.BMP")

message("\ndemo: ${checked} outputs checked, each identical to its source")
