# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix).
# Programs of the build run under Wine (Debian: wine, wine64) through
# cmake/wine-run.sh, with a Wine prefix of the build's own in <build>/wine.
#
#   cmake --workflow --preset windows
#
# The posix flavour of the compiler is used for its C++ threads; libgcc,
# libstdc++ and winpthread are linked statically into every DLL and program,
# so that Tavrel.dll and the test programs need no MinGW runtime DLLs, only
# the system's own (KERNEL32, msvcrt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVREL_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TAVREL_MINGW_TRIPLE}-gcc-posix ${TAVREL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVREL_MINGW_TRIPLE}-g++-posix ${TAVREL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVREL_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${TAVREL_MINGW_TRIPLE}-objdump)

# Headers, libraries and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Every test and every program that the build itself runs (gtest discovery)
# goes through the wrapper, which keeps Wine quiet, headless and inside the
# build folder.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVREL_SH NAMES sh REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TAVREL_SH};${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
endif()
