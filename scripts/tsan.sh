#!/usr/bin/env bash
# Decoding on several threads under ThreadSanitizer: the concurrent-decoding tests of the extension
# library, bapdb trace --jobs and bapdb monitor (its reading thread), in a build directory of their own.
# Builds only what they need.
# Usage: scripts/tsan.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && [ -z "${CI:-}" ] && jobs=6
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBAPDB_TSAN=ON -DBAPDB_BENCH=OFF -DBAPDB_INSTALL=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target bapdb_ext_tests bapdb_cli
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure -R '^(ConcurrentDecode\.|BapdbCommand\.Trace$|BapdbCommand\.MonitorInTmux$)'
