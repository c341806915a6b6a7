# Install rules: libraries with their SONAME links, headers, CMake packages
# (find_package(chromexa), find_package(dotrune)) and pkg-config files; the
# tools, the sample database, the documentation and the manual pages.
include(CMakePackageConfigHelpers)
set(PRINTCORE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/printcore)

foreach(lib chromexa dotrune)
  install(TARGETS ${lib} EXPORT ${lib}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/printcore)
  install(EXPORT ${lib}Targets NAMESPACE ${lib}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/packageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${lib}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib}
    PATH_VARS PRINTCORE_DATA_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${lib}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}Config.cmake
                ${PROJECT_BINARY_DIR}/${lib}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  set(PC_NAME ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The tools find the installed libraries relative to themselves, so the tree
# works wherever it is installed or copied to.
foreach(tool paramdb dotprint)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The sample printer: its database (the installed dotprint's default), the
# description it is built from and the jobs that select each of its sets.
if(TARGET sample_database)
  install(FILES ${PARAMDB_SAMPLE_DB} ${PROJECT_SOURCE_DIR}/data/sample-printer.json
                ${PROJECT_SOURCE_DIR}/data/sample-jobs.json
    DESTINATION ${PRINTCORE_DATA_DIR})
endif()

# Documentation, the host example and the manual pages.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/host-guide.md
              ${PROJECT_SOURCE_DIR}/docs/database-format.md
              ${PROJECT_SOURCE_DIR}/docs/paramdb-schema.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/host_example.c
              ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/dotprint.1 ${PROJECT_SOURCE_DIR}/docs/man/paramdb.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/chromexa.3 ${PROJECT_SOURCE_DIR}/docs/man/dotrune.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
