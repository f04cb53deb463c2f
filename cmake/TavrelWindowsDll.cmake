# What Tavrel.dll has beyond the library's code, in every Windows build:
# - a version resource (VERSIONINFO) with the project's version and the C++
#   ABI it was built for, so that Windows shows them in the file's properties
#   and the MinGW and MSVC builds of the DLL can be told apart;
# - the loader of tavrel_win.h (codec/windows/TavrelWin.cpp);
# - in the MSVC-mode builds of cmake/clang-msvc.cmake, which link no start-up
#   code and no C++ runtime (TAVREL_NO_CRT_STARTUP): its own entry point, the
#   operator delete of the class's deleting destructor, the TLS directory of
#   its thread-local data and, on x86, the 64-bit division helpers. A build with Microsoft's own tools has all of them in
#   its runtime libraries.
# Included from the root CMakeLists.txt after codec/.
if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR MSVC)
  set(TAVREL_MSVC_ABI ON)
else()
  set(TAVREL_MSVC_ABI OFF)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TAVREL_WINDOWS_ARCH x64)
else()
  set(TAVREL_WINDOWS_ARCH x86)
endif()
if(TAVREL_MSVC_ABI)
  set(_tavrel_abi "Microsoft C++ ABI")
else()
  set(_tavrel_abi "MinGW C++ ABI")
endif()

set(TAVREL_NO_STARTUP_FLAGS -Werror=global-constructors -Werror=exit-time-destructors)

# tavrel_win.h: resources and files to DIB sections, over the C interface;
# in the DLL alone, which then imports GDI32 besides KERNEL32.
target_sources(Tavrel PRIVATE "${PROJECT_SOURCE_DIR}/codec/windows/TavrelWin.cpp")
set_source_files_properties("${PROJECT_SOURCE_DIR}/codec/windows/TavrelWin.cpp" TARGET_DIRECTORY Tavrel
                            PROPERTIES COMPILE_DEFINITIONS TAVREL_BUILDING)
target_include_directories(Tavrel PRIVATE "${PROJECT_SOURCE_DIR}/codec")
if(TAVREL_NO_CRT_STARTUP)
  set(TAVREL_GDI32_LIBRARY "${TAVREL_IMPORT_LIBRARY_DIR}/libgdi32.a")
  set(TAVREL_USER32_LIBRARY "${TAVREL_IMPORT_LIBRARY_DIR}/libuser32.a")
else()
  set(TAVREL_GDI32_LIBRARY gdi32)
  set(TAVREL_USER32_LIBRARY user32)
endif()
target_link_libraries(Tavrel PRIVATE ${TAVREL_GDI32_LIBRARY})

enable_language(RC)
set(TAVREL_RC_DESCRIPTION "${PROJECT_DESCRIPTION} (${_tavrel_abi}, ${TAVREL_WINDOWS_ARCH})")
configure_file("${PROJECT_SOURCE_DIR}/codec/windows/Tavrel.rc.in" "${PROJECT_BINARY_DIR}/codec/Tavrel.rc" @ONLY)
target_sources(Tavrel PRIVATE "${PROJECT_BINARY_DIR}/codec/Tavrel.rc")

if(TAVREL_NO_CRT_STARTUP)
  target_sources(Tavrel PRIVATE "${PROJECT_SOURCE_DIR}/codec/windows/DllMain.cpp"
                                "${PROJECT_SOURCE_DIR}/codec/windows/NewDelete.cpp"
                                "${PROJECT_SOURCE_DIR}/codec/windows/TlsSupport.cpp")
  if(TAVREL_WINDOWS_ARCH STREQUAL "x86")
    target_sources(Tavrel PRIVATE "${PROJECT_SOURCE_DIR}/codec/windows/Int64Division.cpp")
    set(_tavrel_tls_directory __tls_used)
  else()
    set(_tavrel_tls_directory _tls_used)
  endif()
  # The TLS directory is referred to by no code, only by the image's header.
  target_link_options(Tavrel PRIVATE "LINKER:/entry:DllMain" "LINKER:/include:${_tavrel_tls_directory}")
  tavrel_warnings(Tavrel)
  # Without the runtime's start-up code nothing would construct or destroy a
  # global object: the compiler refuses any that needs it.
  target_compile_options(tavrel_objects PRIVATE ${TAVREL_NO_STARTUP_FLAGS})
  target_compile_options(Tavrel PRIVATE ${TAVREL_NO_STARTUP_FLAGS})
endif()
