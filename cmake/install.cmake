# Install rules: libraries with their SONAME links, headers, CMake packages
# (find_package(chromexa), find_package(dotrune)) and pkg-config files.
include(CMakePackageConfigHelpers)

foreach(lib chromexa dotrune)
  install(TARGETS ${lib} EXPORT ${lib}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/printcore)
  install(EXPORT ${lib}Targets NAMESPACE ${lib}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/packageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${lib}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${lib}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}Config.cmake
                ${PROJECT_BINARY_DIR}/${lib}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  set(PC_NAME ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
