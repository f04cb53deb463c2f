# `pip install` of the package as a Python user meets it: a fresh venv,
# offline (--no-index, --no-build-isolation: setuptools and wheel of the
# interpreter's own build it), from a copy of python/ so that the build leaves
# nothing in the source tree; then the installed package, not the source, imports and runs,
# finding the libraries by TAVREL_LIBRARY / TAVREL_RULES_LIBRARY and, with
# those unset, on the system's library path (LD_LIBRARY_PATH here).
#   cmake -DPYTHON=... -DSOURCE=... -DWORK=... -DLIBRARY=... -DRULES_LIBRARY=...
#         -DFIXTURES=... -DVERSION=... -DPRELOAD=... -P pip_install_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src")
file(COPY "${SOURCE}/pyproject.toml" "${SOURCE}/README.md" "${SOURCE}/tavrel" DESTINATION "${WORK}/src"
     PATTERN "__pycache__" EXCLUDE)
unset(ENV{PYTHONPATH})
unset(ENV{TAVREL_LIBRARY})
unset(ENV{TAVREL_RULES_LIBRARY})
unset(ENV{LD_PRELOAD})
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
# --system-site-packages: the system's setuptools and wheel build it (Debian:
# python3-setuptools, python3-wheel), as no index is reached for them.
run("${PYTHON}" -m venv --system-site-packages "${WORK}/venv")
set(venv_python "${WORK}/venv/bin/python")
run("${venv_python}" -m pip install --no-build-isolation --no-index "${WORK}/src")

# From outside the copy, so that only the installed package can be imported.
set(check [=[
import os, sys
from pathlib import Path
import tavrel
here = Path(tavrel.__file__).resolve()
assert Path(sys.prefix).resolve() in here.parents, f"{here} is not the venv's"
assert (here.parent / "py.typed").is_file(), "no py.typed"
assert tavrel.__version__ == sys.argv[2], (tavrel.__version__, sys.argv[2])
bmp = (Path(sys.argv[1]) / "logo_24.bmp").read_bytes()
assert tavrel.decompress(tavrel.compress(bmp)) == bmp
frames = sorted((Path(sys.argv[1]) / "series8").glob("walk*.BMP"))
assert len(tavrel.frames(tavrel.build_movie(frames))) == len(frames)
assert tavrel.convert(Path(sys.argv[1]) / "rose_32.bmp")[28] == 24
print("ok")
]=])
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
set(ENV{TAVREL_LIBRARY} "${LIBRARY}")
set(ENV{TAVREL_RULES_LIBRARY} "${RULES_LIBRARY}")
run("${venv_python}" -c "${check}" "${FIXTURES}" "${VERSION}" WORKING_DIRECTORY "${WORK}")
if(NOT LAST_OUTPUT STREQUAL "ok\n")
  message(FATAL_ERROR "the installed package said: ${LAST_OUTPUT}")
endif()

unset(ENV{TAVREL_LIBRARY})
unset(ENV{TAVREL_RULES_LIBRARY})
get_filename_component(library_dir "${LIBRARY}" DIRECTORY)
get_filename_component(rules_dir "${RULES_LIBRARY}" DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${library_dir}:${rules_dir}")
run("${venv_python}" -c "${check}" "${FIXTURES}" "${VERSION}" WORKING_DIRECTORY "${WORK}")
if(NOT LAST_OUTPUT STREQUAL "ok\n")
  message(FATAL_ERROR "the installed package, libraries on the library path, said: ${LAST_OUTPUT}")
endif()
file(REMOVE_RECURSE "${WORK}")
