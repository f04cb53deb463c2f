# Cross build of Tavrel.dll for hosts built with Microsoft's compiler: clang
# in MSVC mode (Microsoft's C++ ABI, decorated names and calling conventions)
# and lld-link, all from Debian's packages. Included by the per-architecture
# tool chain files, which set TAVREL_MSVC_ARCH (x64 or x86) first:
#
#   cmake --workflow --preset windows-msvc-x64    (cmake/clang-msvc-x64.cmake)
#   cmake --workflow --preset windows-msvc-x86    (cmake/clang-msvc-x86.cmake)
#
# No C++ standard library exists for this target here, only the C runtime:
# - headers: the UCRT headers of Wine's development package (libwine-dev),
#   its msvcrt folder, with the sibling windows folder for sal.h and
#   windows.h (with the two settings below that clang in MSVC mode needs);
# - import libraries: ucrtbase and kernel32 of MinGW-w64 (gdi32 and user32
#   too, for the DLL's loader and the Windows programs)
#   (mingw-w64-x86-64-dev, mingw-w64-i686-dev), which lld-link reads.
# Nothing of Microsoft's CRT start-up code is linked: the DLL's entry is its
# own DllMain and a program's entry is its own start-up routine. So every
# object of this build does without exceptions, RTTI, stack-protector cookies
# and dynamic initialisers of globals.
#
# Programs of the build run under Wine through cmake/wine-run.sh, in a Wine
# prefix of the build folder's own, <build>/wine (a 32-bit prefix for x86).
set(CMAKE_SYSTEM_NAME Windows)

if(TAVREL_MSVC_ARCH STREQUAL "x64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(_tavrel_target x86_64-pc-windows-msvc)
  set(_tavrel_mingw x86_64-w64-mingw32)
  set(_tavrel_mingw_package mingw-w64-x86-64-dev)
  set(_tavrel_winearch win64)
elseif(TAVREL_MSVC_ARCH STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(_tavrel_target i686-pc-windows-msvc)
  set(_tavrel_mingw i686-w64-mingw32)
  set(_tavrel_mingw_package mingw-w64-i686-dev)
  set(_tavrel_winearch win32)
else()
  message(FATAL_ERROR "TAVREL_MSVC_ARCH must be x64 or x86, not '${TAVREL_MSVC_ARCH}'")
endif()

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${_tavrel_target})
set(CMAKE_CXX_COMPILER_TARGET ${_tavrel_target})
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
# For the checks of the DLL's exports and imports.
find_program(TAVREL_OBJDUMP NAMES llvm-objdump llvm-objdump-14)
find_program(TAVREL_UNDNAME NAMES llvm-undname llvm-undname-14)

# The C runtime: headers from Wine, import libraries from MinGW-w64.
set(TAVREL_UCRT_INCLUDE_DIR "/usr/include/wine/wine/msvcrt" CACHE PATH
    "UCRT headers for MSVC-mode builds (Debian: libwine-dev)")
set(TAVREL_WINDOWS_INCLUDE_DIR "/usr/include/wine/wine/windows" CACHE PATH
    "Windows headers beside the UCRT headers, for sal.h and windows.h (Debian: libwine-dev)")
set(TAVREL_IMPORT_LIBRARY_DIR "/usr/${_tavrel_mingw}/lib" CACHE PATH
    "Folder of libucrtbase.a and libkernel32.a for ${TAVREL_MSVC_ARCH} (Debian: ${_tavrel_mingw_package})")
foreach(_tavrel_file IN ITEMS "${TAVREL_UCRT_INCLUDE_DIR}/corecrt.h" "${TAVREL_WINDOWS_INCLUDE_DIR}/sal.h")
  if(NOT EXISTS "${_tavrel_file}")
    message(FATAL_ERROR "No ${_tavrel_file}: the UCRT headers come from Wine (Debian: apt-get install libwine-dev)")
  endif()
endforeach()
set(TAVREL_CRT_LIBRARIES "${TAVREL_IMPORT_LIBRARY_DIR}/libucrtbase.a" "${TAVREL_IMPORT_LIBRARY_DIR}/libkernel32.a")
foreach(_tavrel_file IN LISTS TAVREL_CRT_LIBRARIES)
  if(NOT EXISTS "${_tavrel_file}")
    message(FATAL_ERROR "No ${_tavrel_file}: the import libraries come from MinGW-w64 "
                        "(Debian: apt-get install ${_tavrel_mingw_package})")
  endif()
endforeach()

# The compiler's own headers (stddef.h, intrin.h, ...) first, then the C
# runtime's, as with Microsoft's tools; no header of the build machine.
set(_tavrel_flags "-nostdlibinc -idirafter ${TAVREL_UCRT_INCLUDE_DIR} -idirafter ${TAVREL_WINDOWS_INCLUDE_DIR}")
string(APPEND _tavrel_flags " -fms-compatibility -fms-extensions -fno-exceptions -fno-rtti -fno-stack-protector")
# Wine's windows.h, for the DLL's loader (tavrel_win.h) and the Windows
# programs of the build: WCHAR is wchar_t, as in Microsoft's headers, and
# the header's inline stand-ins for intrinsics that clang has built in are
# renamed out of their way.
string(APPEND _tavrel_flags " -DWINE_UNICODE_NATIVE")
foreach(_tavrel_intrinsic IN ITEMS _InterlockedCompareExchange128 _InterlockedAnd64 _InterlockedCompareExchangePointer
                                   _InterlockedExchangeAdd64 _InterlockedExchangePointer _InterlockedIncrement64
                                   _InterlockedDecrement64 _InterlockedOr64 _InterlockedXor64)
  string(APPEND _tavrel_flags " -D${_tavrel_intrinsic}=_tavrel_wine${_tavrel_intrinsic}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${_tavrel_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_tavrel_flags}")
# Tells cmake/TavrelWindowsDll.cmake and tests/msvc/ to bring their own entry points.
set(TAVREL_NO_CRT_STARTUP ON)
# No runtime-library flags: they would name Microsoft's static CRT libraries.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
# Every image links the C runtime's import libraries and nothing else.
list(JOIN TAVREL_CRT_LIBRARIES " " _tavrel_libraries)
set(CMAKE_C_STANDARD_LIBRARIES "${_tavrel_libraries}" CACHE STRING "Libraries every image links" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "${_tavrel_libraries}" CACHE STRING "Libraries every image links" FORCE)
# (The link step sees the compile flags too: -nostdlibinc has nothing to do there.)
set(_tavrel_link "-Wno-unused-command-line-argument -Xlinker /nodefaultlib")
if(TAVREL_MSVC_ARCH STREQUAL "x86")
  # The MinGW-w64 import libraries carry no SEH tables.
  string(APPEND _tavrel_link " -Xlinker /safeseh:no")
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_tavrel_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_tavrel_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_tavrel_link}")

# Headers, libraries and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH "${TAVREL_IMPORT_LIBRARY_DIR}/..")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The compiler checks build a library: a program would need start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVREL_SH NAMES sh REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${TAVREL_SH};${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--arch=${_tavrel_winearch};${CMAKE_BINARY_DIR}/wine")
endif()
