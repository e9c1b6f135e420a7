#!/usr/bin/env bash
# Runs the bapdb command on a copy of the example description and compares its output with golden files.
# Usage: cli_test.sh BAPDB_BINARY EXAMPLES_DIR GOLDEN_DIR
set -uo pipefail
bapdb=$1 examples=$2 golden=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.xml "$examples"/*.txt "$work"/
cd "$work"
files=(Config.xml Radio_Telephone_FBlock.xml Climate_LCU.xml)
failures=0

check() {  # name expected-status command...
  local name=$1 status=$2
  shift 2
  "$@" >"$name.raw" 2>"$name.err"
  local got=$?
  sed "s#$work#WORK#g" "$name.raw" >"$name.out"
  if [ "$got" != "$status" ]; then
    echo "FAIL $name: exit status $got, expected $status"; cat "$name.err"; failures=$((failures + 1)); return
  fi
  if ! diff -u "$golden/$name.out" "$name.out"; then
    echo "FAIL $name: output differs"; failures=$((failures + 1))
  fi
  if [ -f "$golden/$name.err" ] && ! diff -u "$golden/$name.err" "$name.err"; then
    echo "FAIL $name: error output differs"; failures=$((failures + 1))
  fi
}

check list 0 "$bapdb" list "${files[@]}"
check decode_lines 0 "$bapdb" decode "${files[@]}" <payloads.txt
check decode_one 0 "$bapdb" decode "${files[@]}" --lsg Radio --fct 0x11 --op Status --data "66 08"
check decode_json 0 "$bapdb" decode --json "${files[@]}" --lsg 0x25 --fct Fan --op 4 --data 32B80B
check missing_file 1 "$bapdb" list NoSuchConfig.xml
check bad_payload 1 "$bapdb" decode "${files[@]}" --lsg Radio --fct Volume --op Status --data "0G"
check unknown_function 1 "$bapdb" decode "${files[@]}" --lsg Radio --fct Nothing --op Status --data 00
check dump_filtered 0 "$bapdb" dump --filtered "${files[@]}"

[ "$failures" = 0 ] && echo "all bapdb command checks passed"
exit $((failures > 0))
