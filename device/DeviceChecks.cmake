# The device checks that take more than one command (cmake -P, MODE=...):
#   includes  HEADER includes <stdint.h> and <stddef.h> and nothing else
#   m0plus    compile for a Cortex-M0+ (GCC, SIZE: the arm-none-eabi tools),
#             link with no C library and no start-up code, and hold the
#             decoder's code to BUDGET bytes; SOURCE is device/, WORK a folder
if(MODE STREQUAL "includes")
  file(STRINGS ${HEADER} includes REGEX "^[ \t]*#[ \t]*include")
  list(REMOVE_ITEM includes "#include <stddef.h>" "#include <stdint.h>")
  if(includes)
    message(FATAL_ERROR "${HEADER} includes more than <stdint.h> and <stddef.h>: ${includes}")
  endif()
elseif(MODE STREQUAL "m0plus")
  file(MAKE_DIRECTORY ${WORK})
  set(flags -std=c99 -mcpu=cortex-m0plus -mthumb -Os -ffreestanding -ffunction-sections -fdata-sections
            -Wall -Wextra -Werror -pedantic -I${SOURCE})
  execute_process(COMMAND ${GCC} ${flags} -c ${SOURCE}/freestanding_entry.c -o ${WORK}/decoder.o
                  RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "the decoder does not compile for a Cortex-M0+")
  endif()
  # No C library, no libgcc, no start-up files: any call to outside code
  # (a memcpy the compiler made of a loop, a division helper) fails the link.
  execute_process(COMMAND ${GCC} -mcpu=cortex-m0plus -mthumb -nostdlib -nostartfiles -Wl,--gc-sections
                          -Wl,-e,tavrel_device_entry -o ${WORK}/decoder.elf ${WORK}/decoder.o
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "the decoder needs code from outside on a Cortex-M0+:\n${err}")
  endif()
  execute_process(COMMAND ${SIZE} -A ${WORK}/decoder.o OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  # Every function of the decoder and its read-only data; the entry that
  # calls them is not part of it.
  string(REGEX MATCHALL "\n\\.(text|rodata)[^ \n]* +[0-9]+" lines "${sections}")
  set(total 0)
  set(entry 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[0-9]+$" bytes "${line}")
    if(line MATCHES "tavrel_device_entry|row_sink")
      math(EXPR entry "${entry} + ${bytes}")
    else()
      math(EXPR total "${total} + ${bytes}")
    endif()
  endforeach()
  message(STATUS "device decoder on a Cortex-M0+ (-Os, Thumb): ${total} bytes of code and read-only data "
                 "(budget ${BUDGET}); the calling entry adds ${entry}")
  if(total GREATER BUDGET)
    message(FATAL_ERROR "the device decoder takes ${total} bytes, over its budget of ${BUDGET}:\n${sections}")
  endif()
else()
  message(FATAL_ERROR "DeviceChecks.cmake: unknown MODE '${MODE}'")
endif()
