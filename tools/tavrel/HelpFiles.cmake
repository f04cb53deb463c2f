# Writes the manual page and the bash completion script with the tool itself,
# from the same texts its --help pages show:
#   cmake -DTOOL=path/to/tavrel -DOUT=folder -P HelpFiles.cmake
foreach(kind man bash-completion)
  if(kind STREQUAL "man")
    set(file "${OUT}/tavrel.1")
  else()
    set(file "${OUT}/tavrel.bash")
  endif()
  execute_process(COMMAND "${TOOL}" help --${kind} OUTPUT_FILE "${file}.tmp" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${file}.tmp")
    message(FATAL_ERROR "'tavrel help --${kind}' failed (${rc})")
  endif()
  file(RENAME "${file}.tmp" "${file}")
endforeach()
