# What the scripts that test an installed package share.

# run(<command> <args>...): runs the command, stops the script with its
# output if it fails, else leaves its standard output in LAST_OUTPUT.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# install_fresh(<out_var>): empties WORK and installs BUILD_DIR into
# WORK/prefix, whose path goes to <out_var>.
function(install_fresh out_var)
  file(REMOVE_RECURSE "${WORK}")
  set(prefix "${WORK}/prefix")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
  set(${out_var} "${prefix}" PARENT_SCOPE)
endfunction()
