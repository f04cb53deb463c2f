# The tavrel tool of the build machine, as Tavrel::tavrel, for the cross
# builds whose programs carry resources made by it (tests/win/, samples/win32/):
# the Windows tool of such a build runs only under Wine, and the MSVC-mode
# builds have none. TAVREL_HOST_TOOL names a tool to use (the Windows presets
# take it from the environment variable of that name, so that one tool serves
# them all); without it one is built from these sources with the build
# machine's compiler, into <build>/host-tool (it needs the tool's packages:
# CLI11 and the image libraries). Included from the root CMakeLists.txt.
include_guard(GLOBAL)

set(TAVREL_HOST_TOOL "" CACHE FILEPATH
    "The build machine's tavrel tool for the resources of Windows programs (default: built here)")

if(TAVREL_HOST_TOOL)
  add_executable(Tavrel::tavrel IMPORTED GLOBAL)
  set_target_properties(Tavrel::tavrel PROPERTIES IMPORTED_LOCATION "${TAVREL_HOST_TOOL}")
  add_custom_target(tavrel_host_tool)
else()
  include(ExternalProject)
  set(_tavrel_host_dir "${CMAKE_BINARY_DIR}/host-tool")
  set(_tavrel_host_tool "${_tavrel_host_dir}/tools/tavrel/tavrel")
  # No tool chain file is handed down: the build machine's compiler builds it.
  ExternalProject_Add(tavrel_host_tool
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${_tavrel_host_dir}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVREL_TOOLS=ON -DTAVREL_TESTS=OFF -DTAVREL_INSTALL=OFF
               -DTAVREL_WERROR=${TAVREL_WERROR}
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${_tavrel_host_dir}" --target tavrel
    BUILD_BYPRODUCTS "${_tavrel_host_tool}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON # its own build tool decides what is out of date
    USES_TERMINAL_BUILD ON)
  add_executable(Tavrel::tavrel IMPORTED GLOBAL)
  set_target_properties(Tavrel::tavrel PROPERTIES IMPORTED_LOCATION "${_tavrel_host_tool}")
endif()
