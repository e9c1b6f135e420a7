#!/usr/bin/env bash
# Runs bapdb check on the bundled audio trace with the description written for it: golden outputs
# compared whole (text, JSON, --auto-version), the exit status of --fail-on, and bad command lines.
# The real parking-aid trace with the description written for it (function 33 left out).
# Usage: check_test.sh BAPDB_BINARY EXAMPLES_DIR TRACES_DIR GOLDEN_DIR
set -uo pipefail
bapdb=$1 examples=$2 traces=$3 golden=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/trace/* "$golden"/*.xml "$traces"/lsg0a_parking_aid_startup.crtd "$work"/
cd "$work"
D=(Audio_Config.xml Audio_LCU.xml --id-map audio.idmap --input lsg31_audio_startup.candump-L.log)
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
check() {  # name expected-status command...
  local name=$1 status=$2
  shift 2
  "$@" >"$name.out" 2>"$name.err"
  local got=$?
  [ "$got" = "$status" ] || { fail "$name: exit status $got, expected $status"; cat "$name.err"; }
  if [ -n "${BAPDB_CHECK_UPDATE:-}" ]; then cp "$name.out" "$golden/$name.out"; fi
  diff -u "$golden/$name.out" "$name.out" || fail "$name: output differs"
}
check check_audio 0 "$bapdb" check "${D[@]}"
check check_audio_json 0 "$bapdb" check --json "${D[@]}"
check check_audio_auto 0 "$bapdb" check --auto-version --heartbeat-slack 2 "${D[@]}"
check check_audio_fail 1 "$bapdb" check --fail-on warning --answer-timeout 0.1 "${D[@]}"
check check_audio_fail_error 0 "$bapdb" check --fail-on error "${D[@]}"
P=(Parking_Config.xml Parking_LCU.xml --ids all --input lsg0a_parking_aid_startup.crtd)
check check_parking 0 "$bapdb" check "${P[@]}"
check check_parking_json 0 "$bapdb" check --json --heartbeat-slack 2.5 "${P[@]}"

# A window and filters: two Volume Status messages, no HeartbeatTime seen, so heartbeats are not checked.
"$bapdb" check Audio_Config.xml Audio_LCU.xml --id-map audio.idmap --lsg audio --fct volume --start 9 --stop 22 \
  --bus can1,can0 --input lsg31_audio_startup.candump-L.log >window.out 2>&1 || fail "window: exit status"
grep -q '^messages: 2, requests: 0' window.out || fail "window: $(cat window.out)"
grep -q 'not checked: no HeartbeatTime Status in the traffic and no --heartbeat' window.out || fail "window: heartbeat line"

# bapdb trace --auto-version: the same records, and the choice said on stderr.
"$bapdb" trace --single-line Audio_Config.xml Audio_LCU.xml --id-map audio.idmap --input lsg31_audio_startup.candump-L.log \
  >plain.out 2>/dev/null
"$bapdb" trace --auto-version --single-line Audio_Config.xml Audio_LCU.xml --id-map audio.idmap \
  --input lsg31_audio_startup.candump-L.log >auto.out 2>auto.err || fail "trace --auto-version: exit status"
cmp -s plain.out auto.out || fail "trace --auto-version: other records"
[ "$(head -n 1 auto.err)" = "bapdb: LSG Audio (0x31): the unit speaks PV 3.0 DF 3.1, the version in effect" ] ||
  fail "trace --auto-version: stderr '$(head -n 1 auto.err)'"

bad() {  # status first-line-of-stderr arguments...
  local status=$1 first=$2
  shift 2
  "$bapdb" "$@" >/dev/null 2>bad.err </dev/null
  local got=$?
  [ "$got" = "$status" ] || fail "bapdb $*: exit status $got, expected $status"
  [ "$(head -n 1 bad.err)" = "$first" ] || fail "bapdb $*: stderr '$(head -n 1 bad.err)', expected '$first'"
}
bad 2 "bapdb: --fail-on takes error or warning" check --fail-on info "${D[@]}"
bad 2 "bapdb: --answer-timeout takes seconds above 0, at most 1e9" check --answer-timeout 0 "${D[@]}"
bad 2 "bapdb: --heartbeat-slack takes a factor from 1 to 1e6" check --heartbeat-slack 0.5 "${D[@]}"
bad 2 "bapdb: --auto-version decodes on one thread: leave out --jobs" trace --auto-version --jobs 2 "${D[@]}"
bad 2 "bapdb: --bus is given more than once" check --bus can0 --bus can1 "${D[@]}"
bad 1 "bapdb: no software configuration given (see --help)" check --input lsg31_audio_startup.candump-L.log
bad 1 "bapdb: nothing.log: No such file or directory" check Audio_Config.xml --ids all --input nothing.log

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all checks passed"
