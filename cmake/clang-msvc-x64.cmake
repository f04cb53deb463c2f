# Tavrel.dll for 64-bit hosts built with Microsoft's compiler: cmake/clang-msvc.cmake.
set(TAVREL_MSVC_ARCH x64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-msvc.cmake)
