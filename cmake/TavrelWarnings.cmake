# Warning flags: tavrel_warnings(<target>) for every target of the project,
# and tavrel_strict_warnings(<target>) for the library itself, which also
# keeps every narrowing conversion explicit.
function(tavrel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TAVREL_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${TAVREL_WERROR}>:-Werror>)
  endif()
endfunction()

function(tavrel_strict_warnings target)
  tavrel_warnings(${target})
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wno-sign-conversion)
  endif()
endfunction()
