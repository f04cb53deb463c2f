# Tool chain of the web build: the Emscripten compiler as Debian installs it
# (package emscripten), or any other whose em-config is on the PATH or whose
# folder the EMSCRIPTEN variable names.
if(DEFINED ENV{EMSCRIPTEN} AND EXISTS "$ENV{EMSCRIPTEN}/cmake/Modules/Platform/Emscripten.cmake")
  set(_tavrel_em_root "$ENV{EMSCRIPTEN}")
else()
  execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE _tavrel_em_root
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _tavrel_em_result)
  if(NOT _tavrel_em_result EQUAL 0 OR NOT EXISTS "${_tavrel_em_root}/cmake/Modules/Platform/Emscripten.cmake")
    message(FATAL_ERROR "The web build needs Emscripten (Debian: apt-get install emscripten)")
  endif()
endif()
include("${_tavrel_em_root}/cmake/Modules/Platform/Emscripten.cmake")
