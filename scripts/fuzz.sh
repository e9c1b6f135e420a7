#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz, built with clang in a build directory of their own.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   a long run; new inputs go to
#                                                           build-fuzz/corpus/TARGET, findings to
#                                                           build-fuzz/findings/TARGET
#   scripts/fuzz.sh --ci                                    replay the committed corpora and regression
#                                                           inputs, then a short run of each target with
#                                                           a fixed seed and number of runs
#   scripts/fuzz.sh --list                                  the targets
#
# BAPDB_FUZZ_BUILD names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BAPDB_FUZZ_BUILD:-build-fuzz}
FUZZ=tests/fuzz
TARGETS=(fuzz_swconfig fuzz_fblock fuzz_lcu fuzz_payload fuzz_catalog_payload fuzz_texts fuzz_encode fuzz_container
         fuzz_logs fuzz_reassembly fuzz_idmap fuzz_payload_lines fuzz_encode_values fuzz_xmb)
# Runs of each target in CI: about two minutes in all.
declare -A CI_RUNS=([fuzz_swconfig]=1500 [fuzz_fblock]=1500 [fuzz_lcu]=1500 [fuzz_payload]=20000
                    [fuzz_catalog_payload]=800 [fuzz_texts]=20000 [fuzz_encode]=20000
                    [fuzz_container]=1500 [fuzz_logs]=6000 [fuzz_reassembly]=20000 [fuzz_idmap]=20000
                    [fuzz_payload_lines]=8000 [fuzz_encode_values]=20000 [fuzz_xmb]=1500)

options_of() {
    case "$1" in
        fuzz_payload|fuzz_texts) echo "-max_len=4200" ;;
        fuzz_encode|fuzz_encode_values|fuzz_reassembly) echo "-max_len=8192" ;;
        fuzz_logs) echo "-max_len=65536" ;;
        fuzz_idmap) echo "-max_len=4096" ;;
        fuzz_payload_lines) echo "-max_len=4200" ;;
        fuzz_container) echo "-max_len=262144 -dict=$FUZZ/dict/xml.dict" ;;
        fuzz_xmb) echo "-max_len=65536" ;;
        *) echo "-max_len=1048576 -dict=$FUZZ/dict/xml.dict" ;;
    esac
}

build() {
    if [[ ! -f $BUILD/CMakeCache.txt ]]; then
        CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DBAPDB_FUZZ=ON -DBAPDB_TESTS=OFF -DBAPDB_BENCH=OFF >/dev/null
    fi
    cmake --build "$BUILD" --target bapdb_fuzzers -j"${BAPDB_JOBS:-6}" >/dev/null
}

binary() { echo "$BUILD/tests/fuzz/$1"; }

# Leaks are faults too; a hang or a blow-up is stopped well before it hurts the machine.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
COMMON=(-timeout=10 -rss_limit_mb=2048)

case "${1:-}" in
    --list)
        printf '%s\n' "${TARGETS[@]}"
        ;;
    --ci)
        build
        for target in "${TARGETS[@]}"; do
            inputs=()
            for dir in "$FUZZ/corpus/$target" "$FUZZ/regressions/$target"; do
                [[ -d $dir ]] && while IFS= read -r -d '' file; do inputs+=("$file"); done \
                    < <(find "$dir" -type f -print0 | sort -z)
            done
            echo "== $target: replay of ${#inputs[@]} inputs"
            # Each file once: a crash, leak, timeout or violated property fails CI.
            # shellcheck disable=SC2046
            "$(binary "$target")" "${COMMON[@]}" $(options_of "$target") "${inputs[@]}" \
                >"$BUILD/$target.replay.log" 2>&1 || { tail -40 "$BUILD/$target.replay.log"; exit 1; }
            work=$(mktemp -d)
            echo "== $target: ${CI_RUNS[$target]} runs, seed 1"
            # shellcheck disable=SC2046
            "$(binary "$target")" "${COMMON[@]}" $(options_of "$target") -seed=1 -runs="${CI_RUNS[$target]}" \
                -artifact_prefix="$work/" "$work" "$FUZZ/corpus/$target" \
                >"$BUILD/$target.ci.log" 2>&1 || { tail -40 "$BUILD/$target.ci.log"; rm -rf "$work"; exit 1; }
            rm -rf "$work"
        done
        ;;
    ""|-*)
        sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
    *)
        target=$1
        seconds=${2:?how many seconds}
        shift 2
        [[ " ${TARGETS[*]} " == *" $target "* ]] || { echo "unknown target $target" >&2; exit 2; }
        build
        mkdir -p "$BUILD/corpus/$target" "$BUILD/findings/$target"
        # shellcheck disable=SC2046
        "$(binary "$target")" "${COMMON[@]}" $(options_of "$target") -max_total_time="$seconds" \
            -print_final_stats=1 -artifact_prefix="$ROOT/$BUILD/findings/$target/" "$@" \
            "$BUILD/corpus/$target" "$FUZZ/corpus/$target"
        ;;
esac
