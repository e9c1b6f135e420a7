# Cross build for 64-bit Windows with Debian's mingw-w64, tests run under Wine.
# The posix thread model: GoogleTest needs std::mutex, which the win32 model of GCC 12 lacks.
# BAPDB_WINDOWS_DEPS names the prefix where scripts/build-windows.sh installs Xerces-C and GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BAPDB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BAPDB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BAPDB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BAPDB_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${BAPDB_MINGW_TRIPLET}-dlltool)

set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BAPDB_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${BAPDB_MINGW_TRIPLET})
if(BAPDB_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BAPDB_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${BAPDB_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine; the script points WINEPREFIX into the build directory.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
