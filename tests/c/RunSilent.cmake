# Runs a program (through RUN, "|"-separated, when not empty) and fails
# unless it exits with 0 and writes nothing to standard output.
#   cmake -DPROGRAM=<program> [-DRUN=<emulator>] -P RunSilent.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" run "${RUN}")
execute_process(COMMAND ${run} "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc}):\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to standard output:\n${out}")
endif()
