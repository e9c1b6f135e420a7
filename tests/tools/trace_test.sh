#!/usr/bin/env bash
# Runs bapdb trace on the bundled trace with the description written for it, and on real traces of
# tests/data/traces: golden outputs compared whole, the same output on several threads, gzip input, live
# input from a slow pipe, and a table of bad command lines.
# Usage: trace_test.sh BAPDB_BINARY EXAMPLES_DIR TRACES_DIR GOLDEN_DIR
set -uo pipefail
bapdb=$1 examples=$2 traces=$3 golden=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/trace/* "$traces"/*.crtd "$traces"/lsg31_audio_startup.candump-L.log.gz "$work"/
cd "$work"
D=(Audio_Config.xml Audio_LCU.xml --id-map audio.idmap)
log=lsg31_audio_startup.candump-L.log
failures=0
checks=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

check() {  # name expected-status command...   (golden NAME.out, and NAME.err when it exists)
  local name=$1 status=$2
  shift 2
  checks=$((checks + 1))
  "$@" >"$name.out" 2>"$name.err"
  local got=$?
  if [ "$got" != "$status" ]; then
    fail "$name: exit status $got, expected $status"; cat "$name.err"; return
  fi
  # Under Wine the text-mode standard output adds a CR before each LF, which the CSV has already.
  diff -u ${BAPDB_TEST_WINDOWS:+--strip-trailing-cr} "$golden/$name.out" "$name.out" || fail "$name: output differs"
  if [ -f "$golden/$name.err" ]; then diff -u "$golden/$name.err" "$name.err" || fail "$name: error output differs"; fi
}

check trace_audio 0 "$bapdb" trace "${D[@]}" --input $log
check trace_audio_single 0 "$bapdb" trace --single-line "${D[@]}" --input $log
check trace_audio_json 0 "$bapdb" trace --json --stats "${D[@]}" --input $log
check trace_audio_volume 0 "$bapdb" trace --single-line --lsg audio --fct volume "${D[@]}" <$log
check trace_raw_tyre 0 "$bapdb" trace --raw --ids all --json --input lsg07_tyre_pressure.crtd
check trace_raw_display 0 "$bapdb" trace --raw --ids 0x66F --stats --input lsg2b_secondary_display_startup.crtd
check trace_scan_parking 0 "$bapdb" trace --scan --input lsg0a_parking_aid_startup.crtd
# The outputs for analysis tools.
check trace_audio_values 0 "$bapdb" trace --values "${D[@]}" --input $log
check trace_audio_csv 0 "$bapdb" trace --csv --lsg audio --fct activesource "${D[@]}" --input $log
check trace_audio_summary 0 "$bapdb" trace --summary "${D[@]}" --input $log
check trace_audio_summary_json 0 "$bapdb" trace --summary --json --start 9 --stop 10 "${D[@]}" --input $log
check trace_display_values 0 "$bapdb" trace --values --ids 0x66F "${D[@]}" --input lsg2b_secondary_display_startup.crtd
# An LSG without catalog is said to have none, once; its messages keep their bytes.
check trace_no_catalog 0 "$bapdb" trace --single-line --lsg audio --fct 14 Audio_Config.xml --id-map audio.idmap --input $log

bad() {  # status first-line-of-stderr arguments...
  local status=$1 first=$2
  shift 2
  checks=$((checks + 1))
  "$bapdb" "$@" >/dev/null 2>bad.err </dev/null
  local got=$?
  local line
  line=$(head -n 1 bad.err)
  [ "$got" = "$status" ] || fail "bapdb $*: exit status $got, expected $status"
  [ "$line" = "$first" ] || fail "bapdb $*: stderr '$line', expected '$first'"
}
# A log that cannot be read to its end: the message names the file, and a BLF position is a byte.
checks=$((checks + 1))
head -c 300 "$traces"/lsg31_audio_startup.blf >cut.blf
"$bapdb" trace --raw --ids all --input cut.blf >/dev/null 2>cut.err
[ "$(tail -n 1 cut.err)" = "bapdb: cut.blf: the file ends inside an object at byte 144" ] ||
  fail "cut BLF: stderr '$(tail -n 1 cut.err)'"
bad 2 "bapdb: --jobs takes 1 to 256" trace --jobs 0 "${D[@]}" --input $log
bad 2 "bapdb: unknown log format 'pcap' (auto, candump, candump-screen, candump-delta, crtd, asc, csv, blf, trc)" trace --raw --format pcap --input $log
bad 2 "bapdb: --raw reads no description; leave out the files" trace --raw "${D[@]}" --input $log
bad 2 "bapdb: --scan excludes --raw" trace --scan --raw --input $log
bad 2 "bapdb: --json excludes --single-line" trace --json --single-line "${D[@]}" --input $log
bad 2 "bapdb: --fct 'Volume' is not a number from 0 to 63 (names need a description, and --fct and --op names need --lsg and --fct)" trace --raw --fct Volume --input $log
bad 2 "bapdb: --input is given more than once" trace --raw --input $log --input $log
bad 1 "bapdb: unknown LSG 'Radio'; the LSGs are: Audio (0x31)" trace --lsg Radio "${D[@]}" --input $log
bad 1 "bapdb: nothing.log: No such file or directory" trace --raw --input nothing.log
bad 2 "bapdb: no software configuration given (see --help)" trace --input $log
bad 2 "bapdb: --ids: empty CAN id in \"\"" trace --ids "" "${D[@]}" --input $log
bad 2 "bapdb: --timeout nan: give the seconds of silence that end a transfer, 0 to 1e9 (0: never)" trace --timeout nan "${D[@]}" --input $log
bad 2 "bapdb: --timeout -1: give the seconds of silence that end a transfer, 0 to 1e9 (0: never)" trace --timeout -1 "${D[@]}" --input $log
bad 2 "bapdb: --start and --stop need times in seconds, the start not after the stop" trace --start 5 --stop 1 "${D[@]}" --input $log
: >empty.idmap
bad 1 "bapdb: empty.idmap: the id map has no entries (lines 'NAME ID')" trace Audio_Config.xml Audio_LCU.xml --id-map empty.idmap --input $log
bad 1 "bapdb: LSG 'audio' is hidden by the version filter (Audio (0x31), version 3.0)" trace --lsg audio --filter "BapVersionFilter|1|0x31|9|9|9|9|" "${D[@]}" --input $log
bad 2 "bapdb: --single-line excludes --sqlite" trace --sqlite x.db --single-line "${D[@]}" --input $log

expect() {
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}

# A numeric LSG the description lacks is a filter like any other: nothing of it in this log.
"$bapdb" trace --json --lsg 0x20 "${D[@]}" --input $log >lsg20.json 2>/dev/null
expect "a numeric --lsg the description lacks is taken" [ $? = 0 ] && expect "and keeps nothing" [ ! -s lsg20.json ]
# --bus is given again for each interface (a comma belongs to the name); check takes one comma list.
"$bapdb" trace --single-line "${D[@]}" --input $log --bus vcan9 --bus can0 >buses.out 2>/dev/null
expect "--bus twice keeps the messages of both interfaces" cmp -s trace_audio_single.out buses.out
"$bapdb" trace --single-line "${D[@]}" --input $log --bus can0,vcan9 >buses.out 2>/dev/null
expect "--bus can0,vcan9 is one interface name" [ ! -s buses.out ]
# The database: made once, refused again unless --append, which adds a file.
if "$bapdb" trace --sqlite audio.db "${D[@]}" --input $log 2>sqlite.err; then
  expect "--sqlite refuses an existing file" bash -c "! '$bapdb' trace --sqlite audio.db ${D[*]} --input $log 2>/dev/null"
  expect "--sqlite --append adds to it" "$bapdb" trace --sqlite audio.db --append "${D[@]}" --input $log 2>/dev/null
elif ! grep -q "has no SQLite" sqlite.err; then
  fail "--sqlite: $(cat sqlite.err)"
fi
# The values and CSV on several threads are those of one.
for mode in --values --csv; do
  "$bapdb" trace $mode "${D[@]}" --input $log >one.out 2>/dev/null
  "$bapdb" trace $mode --jobs 3 "${D[@]}" --input $log >jobs.out 2>/dev/null
  expect "$mode on 3 jobs gives the output of one" cmp -s one.out jobs.out
done

# Several threads give the output of one, in the same order.
"$bapdb" trace --json "${D[@]}" --input $log >one.json 2>/dev/null
for jobs in 2 4; do
  "$bapdb" trace --json --jobs $jobs "${D[@]}" --input $log >jobs.json 2>/dev/null
  expect "--jobs $jobs gives the output of one job" cmp -s one.json jobs.json
done
# A gzip-compressed log gives what the plain one gives.
"$bapdb" trace --json "${D[@]}" --input $log.gz >gz.json 2>/dev/null
expect "gzip input is unpacked" cmp -s one.json gz.json

# Live input: a message is printed as soon as its last frame arrives, while the writer still holds the
# pipe open. Line 11 ends the first segmented message (t 0.87).
rm -f go.flag
{ head -n 11 $log; while [ ! -f go.flag ]; do sleep 0.05; done; tail -n +12 $log; } |
  "$bapdb" trace --raw --json >live.out 2>live.err &
pid=$!
for _ in $(seq 200); do grep -q '"t":0.87,' live.out && break; sleep 0.05; done
seen=$(grep -c '"t":0.87,' live.out)
touch go.flag
wait $pid
expect "a message reaches the output before the input ends" [ "$seen" = 1 ]
expect "the rest follows once the input goes on" [ "$(wc -l <live.out)" = 54 ]

echo "bapdb trace: $((checks - failures)) passed, $failures failed"
exit $((failures > 0))
