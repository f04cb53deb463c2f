# Tavrel.dll for 32-bit hosts built with Microsoft's compiler: cmake/clang-msvc.cmake.
set(TAVREL_MSVC_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/clang-msvc.cmake)
