#!/usr/bin/env bash
# The full benchmark run behind the README figures: default size (40 LSGs x 60 functions), growth 1x to 8x.
# Usage: bench/run.sh [BUILD_DIR] [extra Google Benchmark or description options...]
# e.g.   bench/run.sh build-bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
set -euo pipefail

build=${1:-build-bench}
shift || true
bin="$build/bench"
[[ -x "$bin/bapdb_bench_load" ]] || {
    echo "run: build first: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build -j" >&2
    exit 1
}

# Memory first, in a process of its own, before anything else has grown the heap.
"$bin/bapdb_bench_memory" "$@"
"$bin/bapdb_bench_load" "$@"
"$bin/bapdb_bench_decode" "$@"
"$bin/bapdb_bench_encode" "$@"
"$bin/bapdb_bench_transport" "$@"
"$bin/bapdb_bench_trace" "$@"
