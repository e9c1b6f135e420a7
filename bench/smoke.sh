#!/usr/bin/env bash
# Short run of the generator and of every benchmark on a small generated description: proves that they
# build, that the description loads cleanly and that every benchmark runs. Takes a few seconds.
# Usage: bench/smoke.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=${1:-build}
bin="$build/bench"
gen="$build/tools/gen/bapdb_gen"
if [[ ! -x "$gen" ]]; then
    echo "smoke: $gen is missing (build the tools)" >&2
    exit 1
fi
for program in bapdb_bench_load bapdb_bench_decode bapdb_bench_encode bapdb_bench_memory bapdb_bench_transport bapdb_bench_trace bapdb_bench_trace_outputs; do
    if [[ ! -x "$bin/$program" ]]; then
        echo "smoke: $bin/$program is missing (configure with -DBAPDB_BENCH=ON and build)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bapdb-smoke-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

small=(--lsgs=3 --functions=12)
quick=(--benchmark_min_time=0.01)

# A benchmark that skips with an error still exits with 0: its output is checked as well.
run() {
    local name=$1
    shift
    echo "== $name"
    if ! "$@" >"$scratch/$name.out" 2>&1; then
        cat "$scratch/$name.out" >&2
        echo "smoke: $name failed" >&2
        exit 1
    fi
    if grep -q "ERROR OCCURRED" "$scratch/$name.out"; then
        cat "$scratch/$name.out" >&2
        echo "smoke: $name reported an error" >&2
        exit 1
    fi
    grep '^BM_' "$scratch/$name.out" || true
}

run generator "$gen" --lsgs 3 --functions 12 --can-log 1000 "$scratch/gen"
for file in "$scratch"/gen/Config.xml "$scratch"/gen/payloads.txt "$scratch"/gen/can.log; do
    [[ -s "$file" ]] || { echo "smoke: the generator wrote no $file" >&2; exit 1; }
done
[[ $(wc -l <"$scratch/gen/can.log") -eq 1000 ]] || { echo "smoke: can.log has not 1000 frames" >&2; exit 1; }
run load "$bin/bapdb_bench_load" "${small[@]}" --growth=1,2 "${quick[@]}"
run decode "$bin/bapdb_bench_decode" "${small[@]}" "${quick[@]}"
run encode "$bin/bapdb_bench_encode" "${small[@]}" "${quick[@]}"
run memory "$bin/bapdb_bench_memory" "${small[@]}" --growth=1,2
run transport "$bin/bapdb_bench_transport" "${small[@]}" --frames=20000 "${quick[@]}"
run trace "$bin/bapdb_bench_trace" "${small[@]}" --frames=20000 --jobs=1,2
run trace_outputs "$bin/bapdb_bench_trace_outputs" --lsgs=3 --frames=5000
if [[ -f "$build/python/bapdb/__init__.py" ]]; then
    echo "== python"
    PYTHONPATH="$build/python" /usr/bin/python3 bench/python_decode.py --smoke
    run fleet env PYTHONPATH="$build/python" /usr/bin/python3 bench/fleet_dask.py --build "$build" --quick
fi
echo "smoke: all benchmarks ran"
