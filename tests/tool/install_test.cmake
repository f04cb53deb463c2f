# Installs the build tree into a fresh prefix and builds a small host
# against it twice: through find_package(Tavrel) and through pkg-config.
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE_DIR=... -DGENERATOR=... -DCXX=...
#         -DCXX_FLAGS=... -DLINK_FLAGS=... -DLIBDIR=... -DVERSION=... -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../InstallScript.cmake")

install_fresh(prefix)

# What a package must hold.
foreach(f include/Tavrel.h ${LIBDIR}/cmake/Tavrel/TavrelConfig.cmake
          ${LIBDIR}/cmake/Tavrel/TavrelConfigVersion.cmake ${LIBDIR}/pkgconfig/tavrel.pc bin/tavrel
          share/man/man1/tavrel.1 share/bash-completion/completions/tavrel share/doc/Tavrel/LICENSE)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB versioned "${prefix}/${LIBDIR}/libTavrel.so.${VERSION}")
if(NOT versioned)
  message(FATAL_ERROR "no versioned shared object libTavrel.so.${VERSION}")
endif()
run("${prefix}/bin/tavrel" --version)
if(NOT LAST_OUTPUT MATCHES "tavrel ${VERSION}")
  message(FATAL_ERROR "installed tool says: ${LAST_OUTPUT}")
endif()

# 1. find_package(Tavrel)
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK}/build")
run("${WORK}/build/host")
message(STATUS "find_package(Tavrel) host: ${LAST_OUTPUT}")

# 2. pkg-config
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  run(${PKG_CONFIG} --cflags --libs tavrel)
  string(STRIP "${LAST_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
  run(${CXX} ${extra} -std=c++17 "${SOURCE_DIR}/host.cpp" -o "${WORK}/host_pc" ${flags}
      "-Wl,-rpath,${prefix}/${LIBDIR}")
  run("${WORK}/host_pc")
  message(STATUS "pkg-config host: ${LAST_OUTPUT}")
else()
  message(STATUS "pkg-config not found; only the CMake package was tried")
endif()
file(REMOVE_RECURSE "${WORK}")
