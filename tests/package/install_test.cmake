# The installed package as a C host and a Python program meet it:
# 1. a C program built against the installed tavrel_c.h (silent: nothing on
#    standard output);
# 2. the Python package from its installed place, with the library beside it.
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_DIR=... -DCC=... -DC_FLAGS=...
#         -DLINK_FLAGS=... -DLIBDIR=... -DPYTHON_DIR=... -DPYTHON=...
#         -DPYTHON_PRELOAD=... -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../InstallScript.cmake")

install_fresh(prefix)
foreach(f include/tavrel_c.h include/tavrel_rules_c.h ${LIBDIR}/cmake/Tavrel/TavrelResources.cmake
          ${PYTHON_DIR}/tavrel/__init__.py ${PYTHON_DIR}/tavrel/pillow.py ${PYTHON_DIR}/tavrel/py.typed)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(library Tavrel TavrelRules)
  file(GLOB beside "${prefix}/${PYTHON_DIR}/tavrel/lib${library}.so*")
  if(NOT beside)
    message(FATAL_ERROR "no lib${library} beside the Python package")
  endif()
endforeach()

# 1. A C99 host.
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
run(${CC} ${flags} -std=c99 -pedantic -Wall -Wextra -Werror "-I${prefix}/include"
    "${SOURCE_DIR}/../c/c_host.c" -o "${WORK}/c_host" "-L${prefix}/${LIBDIR}" -lTavrel
    "-Wl,-rpath,${prefix}/${LIBDIR}")
run("${WORK}/c_host")
if(NOT LAST_OUTPUT STREQUAL "")
  message(FATAL_ERROR "the C host wrote to standard output:\n${LAST_OUTPUT}")
endif()

# 2. Python: the installed package, its library found beside it.
set(ENV{PYTHONPATH} "${prefix}/${PYTHON_DIR}")
set(ENV{TAVREL_EXPECT_INSTALLED} "${prefix}/${PYTHON_DIR}")
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
unset(ENV{TAVREL_LIBRARY})
unset(ENV{TAVREL_RULES_LIBRARY})
if(PYTHON_PRELOAD)
  set(ENV{LD_PRELOAD} "${PYTHON_PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
foreach(suite tavrel pillow pillow_saving tool_agreement)
  execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/../../python/tests/test_${suite}.py"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 77)
    message(STATUS "python ${suite}: skipped (${out})")
  elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed Python package, ${suite} tests failed:\n${out}\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
