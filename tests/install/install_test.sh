#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds two tiny hosts against it: once through
# find_package(bapdb) and once through pkg-config, each with every installed header; checks that every
# public header is installed and compiles on its own, and that the README's C++ examples compile against
# the installed headers. Usage: install_test.sh BUILD_DIR SOURCE_DIR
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

# Every public header is installed, and each one compiles on its own.
installed=$(cd "$prefix/include" && find bapdb bapdb-ext -name '*.h' | sort)
public=$(cd "$source/include" && find bapdb bapdb-ext -name '*.h' | sort)
if [ "$installed" != "$public" ]; then
  echo "FAIL installed headers differ from include/:"
  diff <(echo "$public") <(echo "$installed") || true
  failures=$((failures + 1))
fi
every=$work/every_header.cpp
: >"$every"
for header in $installed; do
  echo "#include \"$header\"" >>"$every"
  echo "#include \"$header\"" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    { echo "FAIL $header does not compile on its own"; failures=$((failures + 1)); }
done

# The README's C++ examples: the blocks of one section, in order, make one function body (a later block
# goes on with the names of an earlier one); their includes go first. The Windows section's are for
# Windows only.
readme=$work/readme_examples
mkdir "$readme"
awk -v dir="$readme" '
  /^```/ {
    if (code) { code = 0; next }
    if ($0 == "```cpp" && section !~ /Windows/) { code = 1; if (!(section in file)) file[section] = dir "/" ++n ".cpp" }
    else other = !other
    next
  }
  !code && !other && /^##+ / { section = $0; next }
  code && /^#include/ { print > (file[section] ".head"); next }
  code { print > (file[section] ".body") }
' "$source/README.md"
examples_found=0
for head in "$readme"/*.cpp.head; do
  [ -e "$head" ] || continue
  example=${head%.head}
  { cat "$head"; echo "void Example() {"; cat "$example.body"; echo "}"; } >"$example"
  examples_found=$((examples_found + 1))
  c++ -std=c++17 -fsyntax-only -I"$prefix/include" "$example" ||
    { echo "FAIL the README example $(head -n 1 "$head") does not compile:"; cat -n "$example"; failures=$((failures + 1)); }
done
[ "$examples_found" -ge 3 ] || { echo "FAIL found $examples_found C++ examples in the README"; failures=$((failures + 1)); }

# find_package
cmake -S "$source/tests/install/host" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" -DEVERY_HEADER="$every" >/dev/null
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
c++ -std=c++17 -o "$work/pc_ext_host" "$source/tests/install/host/ext_host.cpp" "$every" $(pkg-config --cflags --libs bapdb-ext)
# The run path from the .pc files finds the libraries; no LD_LIBRARY_PATH.
check "pkg-config host" "$expect_host" env -u LD_LIBRARY_PATH "$work/pc_host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"
check "pkg-config ext host" "$expect_ext" env -u LD_LIBRARY_PATH "$work/pc_ext_host" "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"

[ "$failures" = 0 ] && echo "install: all checks passed"
exit $((failures > 0))
