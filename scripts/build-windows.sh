#!/usr/bin/env bash
# Cross-builds bapdb.dll, bapdb.lib, bapdb.exe, XMB64.dll and the test programs for 64-bit Windows with
# mingw-w64 and runs the whole suite under Wine. Xerces-C and libsodium (from Debian's source packages) and
# GoogleTest (from the sources Debian's googletest package ships) are built static under the build
# directory and reused by a later run.
# Usage: scripts/build-windows.sh [build-dir] [extra cmake arguments...]
# BAPDB_WINDOWS_NO_TESTS=1 builds without running the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/third-party
prefix=$deps/install
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${BAPDB_JOBS:-$(nproc)}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Debian packages of the cross build: compiler, tools, Wine, the GoogleTest sources, dpkg-source for
# `apt-get source`, clang, lld and llvm-dlltool for the MSVC-ABI checks and bapdb.lib, Python for the
# virtual-table comparison, autoconf, automake and libtool to configure libsodium's source.
packages=(cmake make g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 googletest dpkg-dev clang-14 lld-14
          llvm-14 python3 libz-mingw-w64-dev autoconf automake libtool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A deb-src entry for every Debian deb entry of the machine, when it has none: `apt-get source` needs one.
add_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local list
  list=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas are separated by blank lines; keep the Debian ones, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$list"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb [^#]*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$list.list" || true
    [ -s "$list.list" ] && $sudo cp "$list.list" /etc/apt/sources.list.d/bapdb-deb-src.list
  fi
  [ -s "$list" ] && $sudo cp "$list" /etc/apt/sources.list.d/bapdb-deb-src.sources
  rm -f "$list" "$list.list"
  echo "build-windows: added deb-src entries"
  $sudo apt-get update -qq
}

# Third-party builds are quiet (their own warnings are not ours); their output is shown when one fails.
quiet() {  # log-file command...
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; echo "build-windows: failed: $*" >&2; return 1; }
}

cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
       -DBUILD_SHARED_LIBS=OFF)

if [ ! -f "$deps/xerces-c.done" ]; then
  rm -rf "$deps/xerces-c-src" "$deps/xerces-c-build"
  mkdir -p "$deps/xerces-c-src"
  add_deb_src
  (cd "$deps/xerces-c-src" && quiet "$deps/apt-get-source.log" apt-get source xerces-c)
  src=$(find "$deps/xerces-c-src" -mindepth 1 -maxdepth 1 -type d -name 'xerces-c*' | head -n 1)
  # Windows transcoder, no network accessor, messages compiled in: nothing to find at run time.
  log=$deps/xerces-c.log
  quiet "$log" cmake -S "$src" -B "$deps/xerces-c-build" "${cross[@]}" -Dtranscoder=windows -Dnetwork=OFF \
        -Dmessage-loader=inmemory -Dthreads=ON
  quiet "$log" cmake --build "$deps/xerces-c-build" --target xerces-c -j"$jobs"
  # Only the library part: Debian's source lacks the HTML documentation the top-level install wants.
  quiet "$log" cmake --install "$deps/xerces-c-build/src"
  touch "$deps/xerces-c.done"
fi

# libsodium for the container library XMB64.dll: Debian's source, static, only the parts of its minimal
# build (Argon2id, XChaCha20-Poly1305, BLAKE2b and what they need are among them); its tests are not built.
if [ ! -f "$deps/libsodium.done" ]; then
  rm -rf "$deps/libsodium-src" "$deps/libsodium-build"
  mkdir -p "$deps/libsodium-src" "$deps/libsodium-build"
  add_deb_src
  (cd "$deps/libsodium-src" && quiet "$deps/apt-get-source-libsodium.log" apt-get source libsodium)
  src=$(find "$deps/libsodium-src" -mindepth 1 -maxdepth 1 -type d -name 'libsodium*' | head -n 1)
  log=$deps/libsodium.log
  # Debian's source carries no generated configure script.
  (cd "$src" && quiet "$log" autoreconf -fi)
  (cd "$deps/libsodium-build" && quiet "$log" "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --disable-shared --enable-static --enable-minimal --disable-pie CC=x86_64-w64-mingw32-gcc-posix)
  quiet "$log" make -C "$deps/libsodium-build/src/libsodium" -j"$jobs"
  quiet "$log" make -C "$deps/libsodium-build/src/libsodium" install
  touch "$deps/libsodium.done"
fi

if [ ! -f "$deps/googletest.done" ]; then
  rm -rf "$deps/googletest-build"
  log=$deps/googletest.log
  quiet "$log" cmake -S /usr/src/googletest -B "$deps/googletest-build" "${cross[@]}"
  quiet "$log" cmake --build "$deps/googletest-build" -j"$jobs"
  quiet "$log" cmake --install "$deps/googletest-build"
  touch "$deps/googletest.done"
fi

# Wine, headless and quiet, with its prefix inside the build directory. Test discovery runs the test
# programs while building, so the prefix is set up first.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# A server that stays until the end, started before anything else: the one a Wine program starts on its
# own exits a few seconds after the last program, and a program that connects just then loses its
# connection or hangs. An already running persistent server of this prefix is reused.
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Sets up a new prefix, and in any case starts Wine's own services under that server now: the first
# program that has to start them can hang at its exit.
wineboot --init >/dev/null 2>&1 || true

cmake -S . -B "$build/bapdb" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBAPDB_WINDOWS_DEPS="$prefix" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBAPDB_BENCH=OFF "$@" >/dev/null
cmake --build "$build/bapdb" -j"$jobs"
if [ "${BAPDB_WINDOWS_NO_TESTS:-0}" != 1 ]; then
  # A program that hangs under Wine fails instead of stopping the run. Under many parallel Wine processes
  # a program now and then ends at start-up with no output (exit 1, nothing on stderr) before any of our
  # code runs; such a test gets one more try, so a real failure, which fails twice, still stops the run.
  ctest --test-dir "$build/bapdb" --output-on-failure --timeout 120 -j"$jobs" --repeat until-pass:2
fi
