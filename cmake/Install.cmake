# Install rules: the headers, libbapdb and libbapdb-ext with versioned names, the bapdb command, the
# CMake package (find_package(bapdb) -> bapdb::bapdb, bapdb::ext) and pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/bapdb DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Only the headers whose code is in libbapdb-ext.
install(FILES
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/BapTransport.h ${PROJECT_SOURCE_DIR}/include/bapdb-ext/CanIdMap.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/CanLogReader.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Database.h ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Encode.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Export.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/MessageJson.h ${PROJECT_SOURCE_DIR}/include/bapdb-ext/PayloadLineReader.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Packing.h ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Plan.h
  ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Records.h ${PROJECT_SOURCE_DIR}/include/bapdb-ext/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bapdb-ext)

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
file(RELATIVE_PATH BAPDB_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc bapdb bapdb-ext)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
