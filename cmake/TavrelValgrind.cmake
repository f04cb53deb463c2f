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

# A GoogleTest program split into `shards` tests (GoogleTest's own sharding),
# so that the slow programs spread over the cores.
function(tavrel_valgrind_gtest name target shards)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    tavrel_valgrind_test(${name}.${i} ${target})
    if(TEST valgrind.${name}.${i})
      set_tests_properties(valgrind.${name}.${i} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    endif()
  endforeach()
endfunction()

tavrel_valgrind_gtest(unit tavrel_tests 6)
tavrel_valgrind_test(host tavrel_host_test)
tavrel_valgrind_test(c_interface tavrel_c_interface_test)
tavrel_valgrind_test(c_host tavrel_c_host)
tavrel_valgrind_gtest(faults tavrel_fault_tests 3)
tavrel_valgrind_test(rules tavrel_rules_tests)
tavrel_valgrind_test(rules_c tavrel_rules_c_tests)
foreach(entry IN LISTS TAVREL_FUZZ_TARGETS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  set(dirs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
  tavrel_valgrind_test(replay.${name} fuzz_${name}_replay ${dirs})
endforeach()
