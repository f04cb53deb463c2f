# The valgrind label (TAVREL_VALGRIND, the valgrind preset): the library's
# own tests, the C interface, the rules and the fuzz replays run under
# memcheck, and any error, leak or uninitialised read fails them. Include
# after the test folders are added.
#
# What memcheck finds that the sanitize preset does not is the use of bytes
# never written (AddressSanitizer sees only reads and writes out of bounds and
# leaks), so it runs the code that handles bytes itself: the codec, its C
# interface, the rules' C entry points and every fuzz input. Left out, as the
# sanitize preset runs them whole:
# - the row kernels' long differential tables (every width to 1000, every
#   cut, 20000 random token strings, per kernel and depth: under memcheck
#   most of this label's time). Their short case of long rows, the row code's
#   own tests (every example through every kernel) and the round trips stay,
#   so every kernel still runs under memcheck on rows of every depth;
# - the tests of the front ends (the tool's end-to-end tests, the readers and
#   the conversion, Python): they reach the library through the same entry
#   points tested here, and their own code is the sanitizers' and the fuzz
#   replays' concern;
# - the C interface's pixel limit raised to a 20000 x 20000 image: a
#   millisecond without memcheck, nearly two minutes under it (the image's
#   blocks), for a check of the order of refusals rather than of bytes.
find_program(TAVREL_VALGRIND_COMMAND valgrind REQUIRED)
set(TAVREL_VALGRIND_ARGS
  --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet
  --suppressions=${CMAKE_CURRENT_LIST_DIR}/TavrelValgrind.supp)

# The programs of the label, and nothing else, for the preset's build.
add_custom_target(tavrel_valgrind_programs)

function(tavrel_valgrind_test name target)
  if(TARGET ${target})
    add_dependencies(tavrel_valgrind_programs ${target})
    add_test(NAME valgrind.${name}
             COMMAND ${TAVREL_VALGRIND_COMMAND} ${TAVREL_VALGRIND_ARGS} $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(valgrind.${name} PROPERTIES LABELS "valgrind" TIMEOUT 1500)
  endif()
endfunction()

# A GoogleTest program split into `shards` tests (GoogleTest's own sharding),
# so that the slow programs spread over the cores; `filter` (GoogleTest's
# --gtest_filter syntax, "" for all) chooses its tests.
function(tavrel_valgrind_gtest name target shards filter)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    tavrel_valgrind_test(${name}.${i} ${target})
    if(TEST valgrind.${name}.${i})
      set(env "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${i}")
      if(filter)
        list(APPEND env "GTEST_FILTER=${filter}")
      endif()
      set_tests_properties(valgrind.${name}.${i} PROPERTIES ENVIRONMENT "${env}")
    endif()
  endforeach()
endfunction()

# The differential tables' slow cases, by name (tests/RowCodeDifferentialTest.cpp).
set(_long_tables
  "Kernels/RowCodeDifferential.EncoderWritesTheReferenceCode/*"
  "Kernels/RowCodeDifferential.RunsStartAndEndAtEveryOffset/*"
  "Kernels/RowCodeDifferential.DecoderLeavesTheReferenceArea/*"
  "Kernels/RowCodeDifferential.DecoderMatchesOnRandomTokenStrings/*")
list(JOIN _long_tables ":" _long_tables)

tavrel_valgrind_gtest(unit tavrel_tests 2 "-${_long_tables}")
tavrel_valgrind_test(host tavrel_host_test)
tavrel_valgrind_gtest(c_interface tavrel_c_interface_test 1 "-CInterface.PixelLimitRefusesLargeImagesFirst")
tavrel_valgrind_test(c_host tavrel_c_host)
tavrel_valgrind_gtest(faults tavrel_fault_tests 3 "")
tavrel_valgrind_test(rules tavrel_rules_tests)
tavrel_valgrind_test(rules_c tavrel_rules_c_tests)
foreach(entry IN LISTS TAVREL_FUZZ_TARGETS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  set(dirs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
  tavrel_valgrind_test(replay.${name} fuzz_${name}_replay ${dirs})
endforeach()
