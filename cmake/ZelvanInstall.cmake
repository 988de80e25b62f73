# SPDX-License-Identifier: Apache-2.0
# Install tree, CMake package and pkg-config file (the Debian packages in
# debian/ install through these rules).
include(CMakePackageConfigHelpers)

set(ZELVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelvan)
set(ZELVAN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zelvan EXPORT zelvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/zelvan/zelvan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelvan)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT zelvanTargets NAMESPACE zelvan:: DESTINATION ${ZELVAN_CMAKE_DIR})

configure_package_config_file(cmake/zelvanConfig.cmake.in ${PROJECT_BINARY_DIR}/zelvanConfig.cmake
  INSTALL_DESTINATION ${ZELVAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelvanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelvanConfig.cmake ${PROJECT_BINARY_DIR}/zelvanConfigVersion.cmake
  DESTINATION ${ZELVAN_CMAKE_DIR})

# zelvan.pc is written when it is installed, with the prefix installed to
# (cmake --install --prefix), so that its paths are plain ones under it.
install(CODE "
  set(ZELVAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/zelvan.pc.in\" \"${PROJECT_BINARY_DIR}/zelvan.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/zelvan.pc DESTINATION ${ZELVAN_PC_DIR})
