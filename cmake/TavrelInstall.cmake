# Installation of the library: the versioned shared object, its public
# headers, a CMake package (find_package(Tavrel) -> Tavrel::Tavrel) and a
# pkg-config file (tavrel.pc). Included from codec/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same name a parent project that adds this one links against.
add_library(Tavrel::Tavrel ALIAS Tavrel)
# The device decoder: one header, no library (device/tavrel_device.h).
add_library(tavrel_device INTERFACE)
target_include_directories(tavrel_device INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/device>)
add_library(Tavrel::device ALIAS tavrel_device)
if(NOT TAVREL_INSTALL)
  return()
endif()

target_include_directories(Tavrel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
list(TRANSFORM TAVREL_PUBLIC_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/codec/" OUTPUT_VARIABLE _tavrel_public)
set_target_properties(Tavrel PROPERTIES PUBLIC_HEADER "${_tavrel_public}")

install(TARGETS Tavrel EXPORT TavrelTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES "${PROJECT_SOURCE_DIR}/device/tavrel_device.h" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_tavrel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tavrel)
install(EXPORT TavrelTargets NAMESPACE Tavrel:: DESTINATION ${_tavrel_cmake_dir})
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/TavrelConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/TavrelConfig.cmake" INSTALL_DESTINATION ${_tavrel_cmake_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/TavrelConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/TavrelConfig.cmake" "${PROJECT_BINARY_DIR}/TavrelConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/TavrelResources.cmake"
  DESTINATION ${_tavrel_cmake_dir})

# The .pc file finds the prefix from its own place, so the installed tree
# may be moved (and cmake --install --prefix works).
file(RELATIVE_PATH TAVREL_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" TAVREL_PC_TO_PREFIX "${TAVREL_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/tavrel.pc.in" "${PROJECT_BINARY_DIR}/tavrel.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/tavrel.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence travels with every installed copy (share/doc/Tavrel/LICENSE).
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR})
