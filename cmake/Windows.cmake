# Windows build (mingw-w64): bapdb.dll with import libraries for GNU and MSVC hosts, every program and
# library self-contained.

# The GCC runtimes (libgcc, libstdc++, winpthread) are linked in: bapdb.dll and the test programs need
# only Windows system DLLs.
add_link_options(-static)

# Windows finds a program's DLLs beside it: every program and DLL of the build goes into one folder
# (the fake container libraries of the tests excepted, which must stay out of the search path).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# Xerces-C is built static (scripts/build-windows.sh); its headers must not declare it imported. The
# Windows transcoder reads the code-page table from the registry.
if(TARGET XercesC::XercesC)
  set_property(TARGET XercesC::XercesC APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XERCES_STATIC_LIBRARY)
  set_property(TARGET XercesC::XercesC APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32)
endif()

# zlib (the log readers) static as well: no zlib1.dll beside the programs.
set(ZLIB_USE_STATIC_LIBS ON)

# CLI11 (the command) is header-only and the same for every system, but Debian installs it for the build
# machine only. Its headers are staged alone, so the cross build does not see the build machine's C
# headers beside them in /usr/include.
find_path(BAPDB_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(BAPDB_CLI11_INCLUDE AND NOT TARGET CLI11::CLI11)
  set(stage ${PROJECT_BINARY_DIR}/cli11-headers)
  file(MAKE_DIRECTORY ${stage})
  file(CREATE_LINK ${BAPDB_CLI11_INCLUDE}/CLI ${stage}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${stage})
endif()

find_program(BAPDB_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
find_program(BAPDB_MINGW_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool)

# bapdb.dll (no "lib" prefix), bapdb.dll.a for GNU hosts and bapdb.lib, made from manager/bapdb.def, for
# MSVC hosts.
function(bapdb_windows_library target)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set(def ${PROJECT_SOURCE_DIR}/manager/bapdb.def)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/bapdb.lib)
  if(BAPDB_LLVM_DLLTOOL)
    set(dlltool ${BAPDB_LLVM_DLLTOOL} -m i386:x86-64 -d ${def} -l ${lib})
  else()
    set(dlltool ${BAPDB_MINGW_DLLTOOL} -m i386:x86-64 -d ${def} -l ${lib})
  endif()
  add_custom_command(OUTPUT ${lib} COMMAND ${dlltool} DEPENDS ${def} COMMENT "Import library bapdb.lib")
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  add_dependencies(${target}_msvc_import_library ${target})
endfunction()
