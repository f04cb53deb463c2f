# The valgrind label (TAVREL_VALGRIND, the valgrind preset): every test
# executable of the build runs whole under memcheck, and any error, leak or
# uninitialised read fails it. Include after the test folders are added.
find_program(TAVREL_VALGRIND_COMMAND valgrind REQUIRED)
set(TAVREL_VALGRIND_ARGS
  --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet
  --suppressions=${CMAKE_CURRENT_LIST_DIR}/TavrelValgrind.supp)

function(tavrel_valgrind_test name target)
  if(TARGET ${target})
    add_test(NAME valgrind.${name}
             COMMAND ${TAVREL_VALGRIND_COMMAND} ${TAVREL_VALGRIND_ARGS} $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(valgrind.${name} PROPERTIES LABELS "valgrind" TIMEOUT 1500)
  endif()
endfunction()

tavrel_valgrind_test(unit tavrel_tests)
tavrel_valgrind_test(host tavrel_host_test)
tavrel_valgrind_test(faults tavrel_fault_tests)
foreach(entry IN LISTS TAVREL_FUZZ_TARGETS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  set(dirs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
  tavrel_valgrind_test(replay.${name} fuzz_${name}_replay ${dirs})
endforeach()
