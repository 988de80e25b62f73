# SPDX-License-Identifier: Apache-2.0
# Install tree, CMake package and pkg-config file (the Debian packages in
# debian/ install through these rules).
include(CMakePackageConfigHelpers)

set(ZELVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelvan)
set(ZELVAN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zelvan EXPORT zelvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/zelvan/zelvan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelvan)
install(EXPORT zelvanTargets NAMESPACE zelvan:: DESTINATION ${ZELVAN_CMAKE_DIR})

configure_package_config_file(cmake/zelvanConfig.cmake.in ${PROJECT_BINARY_DIR}/zelvanConfig.cmake
  INSTALL_DESTINATION ${ZELVAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelvanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelvanConfig.cmake ${PROJECT_BINARY_DIR}/zelvanConfigVersion.cmake
  DESTINATION ${ZELVAN_CMAKE_DIR})

# The prefix is found relative to the .pc file, so the tree can move.
file(RELATIVE_PATH ZELVAN_PC_PREFIX_FROM_PCDIR /prefix/${ZELVAN_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZELVAN_PC_PREFIX_FROM_PCDIR "${ZELVAN_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/zelvan.pc.in ${PROJECT_BINARY_DIR}/zelvan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelvan.pc DESTINATION ${ZELVAN_PC_DIR})
