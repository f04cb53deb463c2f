# Reading a PE file's headers through objdump -p (GNU or LLVM), for the
# export checks of the MinGW and the MSVC builds.

# dump(<file> <out_var>): objdump -p's text of <file>, one list element a
# line.
function(dump file out_var)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  # One list element a line; no ";" or brackets, which lists treat specially.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# imports(<lines> <out_var>): the names of the DLLs that dump()'s <lines>
# import.
function(imports lines out_var)
  set(names "")
  foreach(l IN LISTS lines)
    if(l MATCHES "^[ \t]*DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      list(APPEND names "${name}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
