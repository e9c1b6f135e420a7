#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds two tiny hosts against it: once through
# find_package(bapdb) and once through pkg-config. Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
examples=$source/examples
expect_host='Frequency = 107.500000 MHz'
expect_ext='1.0.0 4 LSG versions {"Frequency":107.5} candump 0x66C 42.17.4 2 bytes'
failures=0
check() {  # what expected command...
  local what=$1 expected=$2
  shift 2
  local got
  got=$("$@" 2>&1) || true
  if [ "$got" != "$expected" ]; then echo "FAIL $what: '$got', expected '$expected'"; failures=$((failures + 1)); fi
}
libdir=$(ls -d "$prefix"/lib*/ | head -n 1)
# The shared libraries carry versioned names.
for lib in libbapdb libbapdb-ext; do
  [ -L "$libdir/$lib.so" ] && [ -L "$libdir/$lib.so.1" ] && [ -f "$libdir/$lib.so.1.0.0" ] ||
    { echo "FAIL $lib: not installed as $lib.so -> $lib.so.1 -> $lib.so.1.0.0"; failures=$((failures + 1)); }
done
check "installed bapdb --version" "bapdb 1.0.0 (interface 3.4)" "$prefix/bin/bapdb" --version

# find_package
cmake -S "$source/tests/install/host" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host" >/dev/null
cp "$examples/Config.xml" "$examples/Radio_Telephone_FBlock.xml" "$work/"
check "find_package host" "$expect_host" "$work/host/host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"
check "find_package ext host" "$expect_ext" "$work/host/ext_host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
check "pkg-config version" "1.0.0" pkg-config --modversion bapdb
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/pc_host" "$source/tests/install/host/host.cpp" $(pkg-config --cflags --libs bapdb)
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/pc_ext_host" "$source/tests/install/host/ext_host.cpp" $(pkg-config --cflags --libs bapdb-ext)
check "pkg-config host" "$expect_host" env LD_LIBRARY_PATH="$libdir" "$work/pc_host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"
check "pkg-config ext host" "$expect_ext" env LD_LIBRARY_PATH="$libdir" "$work/pc_ext_host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"

[ "$failures" = 0 ] && echo "install: all checks passed"
exit $((failures > 0))
