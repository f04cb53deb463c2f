cmake_minimum_required(VERSION 3.25)
# Runs tavrel_diagnostic_probe and checks its standard output byte for byte:
# the host's own line, then the library's diagnostic line exactly as
# "\r\nIMG: current errid is IMG_EID_INVALIDPARA, file:..., line:N\r\n",
# then the host's next line, still written in the host's mode.
#
#   cmake -DPROBE=<program> [-DRUN=<emulator, items split by |>]
#         -DMODE=text|binary -DSINK=pipe|file -DWORK=<folder> -P DiagnosticBytes.cmake
#
# Text mode is the default of a Windows program's standard output: there the
# runtime writes the host's "\n" as "\r\n", and the diagnostic line must come
# through unchanged all the same (not as "\r\r\n"). Elsewhere, and in binary
# mode, the host's "\n" stays "\n". The output is read as hex: CMake's own
# text reads drop the "\r" of "\r\n".
string(REPLACE "|" ";" RUN "${RUN}")
if(MODE STREQUAL "text" AND PROBE MATCHES "\\.exe$")
  set(nl "<CR><LF>")
else()
  set(nl "<LF>")
endif()

file(MAKE_DIRECTORY "${WORK}")
set(out_file "${WORK}/diagnostic-${MODE}-${SINK}.out")
file(REMOVE "${out_file}")
if(SINK STREQUAL "file")
  execute_process(COMMAND ${RUN} "${PROBE}" ${MODE} OUTPUT_FILE "${out_file}" RESULT_VARIABLE rc)
else()
  find_program(CAT cat REQUIRED)
  execute_process(COMMAND ${RUN} "${PROBE}" ${MODE} COMMAND "${CAT}" OUTPUT_FILE "${out_file}"
                  RESULTS_VARIABLE rc)
  list(GET rc 0 rc)
endif()

# The bytes as text, with CR and LF shown as <CR> and <LF>.
file(READ "${out_file}" hex HEX)
string(LENGTH "${hex}" n)
set(shown "")
set(i 0)
while(i LESS n)
  string(SUBSTRING "${hex}" ${i} 2 byte)
  if(byte STREQUAL "0d")
    string(APPEND shown "<CR>")
  elseif(byte STREQUAL "0a")
    string(APPEND shown "<LF>")
  else()
    math(EXPR code "0x${byte}")
    string(ASCII ${code} char)
    string(APPEND shown "${char}")
  endif()
  math(EXPR i "${i} + 2")
endwhile()

if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the probe failed (${rc}); its output: ${shown}")
endif()
set(line "<CR><LF>IMG: current errid is IMG_EID_INVALIDPARA, file:codec/[A-Za-z_]+\\.cpp, line:[0-9]+<CR><LF>")
if(NOT shown MATCHES "^host before${nl}${line}host after${nl}$")
  message(FATAL_ERROR "standard output (${MODE} mode, ${SINK}) is not as a host must see it:\n"
                      "  ${shown}\nexpected\n  host before${nl}${line}host after${nl}")
endif()
message(STATUS "${MODE} mode, ${SINK}: ${shown}")
