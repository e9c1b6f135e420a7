# libsodium (Debian's libsodium-dev; in the Windows build the static library scripts/build-windows.sh
# builds from Debian's source package). Gives Sodium::Sodium.
find_path(SODIUM_INCLUDE_DIR sodium.h)
if(WIN32)
  find_library(SODIUM_LIBRARY NAMES libsodium.a sodium)
else()
  find_library(SODIUM_LIBRARY NAMES sodium)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sodium REQUIRED_VARS SODIUM_LIBRARY SODIUM_INCLUDE_DIR)
if(Sodium_FOUND AND NOT TARGET Sodium::Sodium)
  add_library(Sodium::Sodium UNKNOWN IMPORTED)
  set_target_properties(Sodium::Sodium PROPERTIES IMPORTED_LOCATION ${SODIUM_LIBRARY}
                                                  INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR})
  # The static library: its header must not declare the functions imported from a DLL.
  if(WIN32)
    set_property(TARGET Sodium::Sodium APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  endif()
endif()
mark_as_advanced(SODIUM_INCLUDE_DIR SODIUM_LIBRARY)
