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

# The single-threaded programs run pinned to the last online CPU (the ratios of one run compare rows that
# ran on the same core); the trace path runs its jobs on threads and is not pinned.
pin=()
online=$(cat /sys/devices/system/cpu/online 2>/dev/null || true)
if [[ -n "$online" ]] && command -v taskset >/dev/null; then
    pin=(taskset -c "${online##*[-,]}")
fi

# Memory first, in a process of its own, before anything else has grown the heap.
"${pin[@]}" "$bin/bapdb_bench_memory" "$@"
"${pin[@]}" "$bin/bapdb_bench_load" "$@"
"${pin[@]}" "$bin/bapdb_bench_decode" "$@"
"${pin[@]}" "$bin/bapdb_bench_encode" "$@"
"${pin[@]}" "$bin/bapdb_bench_transport" "$@"
"$bin/bapdb_bench_trace" "$@"
