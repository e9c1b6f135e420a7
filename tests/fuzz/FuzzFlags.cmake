# Included by the root before any target when BAPDB_FUZZ is on: the fuzz build is a build directory
# of its own, made with clang, whose every object carries libFuzzer's coverage hooks and the
# sanitizers. The normal build is untouched.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BAPDB_FUZZ needs clang (CC=clang-14 CXX=clang++-14); scripts/fuzz.sh sets it up")
endif()
if(BAPDB_SANITIZE)
  message(FATAL_ERROR "BAPDB_FUZZ brings its own sanitizers; leave BAPDB_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
