# Install rules: the headers, libbapdb and libbapdb-ext with versioned names, the bapdb command, the
# CMake package (find_package(bapdb) -> bapdb::bapdb, bapdb::ext) and pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every public header: the 3.4 interfaces (bapdb/) and the extension library's (bapdb-ext/).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/bapdb ${PROJECT_SOURCE_DIR}/include/bapdb-ext
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(TARGETS bapdb bapdb_ext EXPORT bapdbTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The command finds its library beside it, wherever the tree is installed.
file(RELATIVE_PATH BAPDB_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(bapdb_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${BAPDB_BIN_TO_LIB}")
install(TARGETS bapdb_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(BAPDB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bapdb)
install(EXPORT bapdbTargets NAMESPACE bapdb:: DESTINATION ${BAPDB_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bapdbConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/bapdbConfig.cmake INSTALL_DESTINATION ${BAPDB_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bapdbConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bapdbConfig.cmake ${PROJECT_BINARY_DIR}/bapdbConfigVersion.cmake
        DESTINATION ${BAPDB_CMAKE_DIR})

# pkg-config files that find the prefix from their own place, so "cmake --install --prefix" may move it.
# A host linked through them finds the libraries at run time by its run path, as one built through
# find_package does; Windows finds a DLL beside the program or on PATH instead.
file(RELATIVE_PATH BAPDB_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(BAPDB_PC_RPATH "")
if(NOT WIN32)
  set(BAPDB_PC_RPATH " -Wl,-rpath,\${libdir}")
endif()
foreach(pc bapdb bapdb-ext)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
