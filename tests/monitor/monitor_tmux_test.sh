#!/usr/bin/env bash
# bapdb monitor as a person uses it, in a tmux terminal of its own: the bundled trace replayed as fast as
# possible (a row per function with its last values, the BAP_Config header, the ended mark, filter, tree,
# sort, resize), replayed at 10x (pause holds the screen and the replay), from a pipe, from a pipe that
# stays open, and quitting restores the terminal. Screens are read with capture-pane, waiting for what is
# expected rather than for fixed times.
# Usage: monitor_tmux_test.sh BAPDB_BINARY BUNDLED_TRACE_DIR
set -uo pipefail
bapdb=$(realpath "$1") trace=$2
[ -x "$bapdb" ] || { echo "FAIL no program $1"; exit 1; }
work=$(mktemp -d)
socket=bapdb-monitor-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; [ -s "$work/writer.pid" ] && kill "$(cat "$work/writer.pid")" 2>/dev/null; rm -rf "$work"' EXIT
cp "$trace"/* "$work"/
cd "$work"
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
screen() { tm capture-pane -p -t t; }
# wait_for TEXT [SECONDS]: until the screen shows the text (fixed string); not when the command ended.
wait_for() {
  local deadline=$((SECONDS + ${2:-30})) s
  while [ $SECONDS -lt $deadline ]; do
    s=$(screen)
    grep -qF -- "$1" <<<"$s" && return 0
    grep -q "^exit status" <<<"$s" && break
    sleep 0.1
  done
  fail "screen never showed '$1'"
  screen
  return 1
}
wait_gone() {
  local deadline=$((SECONDS + ${2:-30}))
  while [ $SECONDS -lt $deadline ]; do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "screen still shows '$1'"
  screen
  return 1
}
# start NAME COMMAND: a fresh window running the command in a shell that records the terminal settings
# before and after it and its exit status.
start() {
  tm kill-session -t t 2>/dev/null
  tm new-session -d -s t -x 160 -y 40 "stty -g >stty.before; $1; echo \"exit status \$?\"; stty -g >stty.after; sleep 600"
}
# quit: q ends the monitor, the shell's line appears on the normal screen with the terminal as before.
quit() {
  tm send-keys -t t q
  wait_for "exit status 0" || return
  [ "$(tm display-message -p -t t '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
  local deadline=$((SECONDS + 10))
  while [ ! -s stty.after ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  cmp -s stty.before stty.after || fail "$1: terminal settings not restored"
  screen | grep -q "NAME .*COUNT" && fail "$1: the table is left on the screen"
  rm -f stty.before stty.after
}
D="Audio_Config.xml Audio_LCU.xml --id-map audio.idmap"
log=lsg31_audio_startup.candump-L.log
export TERM=xterm-256color LANG=C.UTF-8

# As fast as possible: the whole trace, ended; every function's row with its last OpCode and values.
start "$bapdb monitor $D --input $log --replay max"
if wait_for "[ended]"; then
  s=$(screen)
  grep -qF "Audio (0x31): BAP 3.0, class 49.0, LSG version 3.1" <<<"$s" || fail "no BAP_Config header"
  grep -qE "^messages 54  broken 0  errors 0  rows 17" <<<"$s" || fail "status line: $(tail -1 <<<"$s")"
  while IFS='|' read -r name op count values; do
    grep -qE "^$name +$op +$count +[0-9.]+ +[0-9.]+[smh]  $values" <<<"$s" || fail "row $name $op $count $values"
  done <<'EOF'
Audio.Volume|HeartbeatStatus|3|Level = 30
Audio.Mute|HeartbeatStatus|3|State = 0 "Off"
Audio.HeartbeatTime|HeartbeatStatus|2|Interval = 10 s
Audio.ActiveSource|Status|3|Name = "Bluetooth", Kind = "Audio", Number = 256, Flags = 0
Audio.26|3|3|00 00
Audio.24|3|5|0B
EOF
  [ "$(grep -cE '^Audio\.' <<<"$s")" = 17 ] || fail "expected 17 rows"
  # Filter: '/' and a name part; Enter keeps it.
  tm send-keys -t t / v o l
  wait_for "filter: vol_"
  tm send-keys -t t Enter
  wait_for "filter 'vol'" && {
    [ "$(screen | grep -cE '^Audio\.')" = 1 ] || fail "filter: not one row"
    screen | grep -qE '^Audio\.Volume ' || fail "filter: no Volume row"
  }
  # Enter on the row: its last message as a tree; Esc back to the table.
  tm send-keys -t t Enter
  wait_for "Audio.Volume.HeartbeatStatus [0x31 14 3]: 1E" && {
    screen | grep -qE '^  Level = 30 ' || fail "tree: no Level line"
  }
  tm send-keys -t t Escape
  wait_for "NAME "
  # Esc while typing a filter clears it: all rows again; s sorts by count.
  tm send-keys -t t / x Escape
  wait_for "rows 17  sort name  |"
  tm send-keys -t t s
  wait_for "sort count" && {
    first=$(screen | grep -E '^Audio\.' | head -1)
    grep -qE '^Audio\.(20|24) ' <<<"$first" || fail "sort count: first row $first"
  }
  # A smaller terminal: drawn again at its size, the status line at its last line.
  tm resize-window -t t -x 90 -y 20
  deadline=$((SECONDS + 30))
  until [ "$(screen | wc -l)" = 20 ] && screen | tail -1 | grep -q "^messages 54" || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
  done
  screen | tail -1 | grep -q "^messages 54" || { fail "resize: no status line at the bottom"; screen; }
  [ "$(screen | grep -cE '^Audio\.')" = 16 ] || fail "resize: expected 16 rows on 20 lines"
  quit "replay max"
fi

# At 10x: pause holds the replay and the screen; p again goes on.
start "$bapdb monitor $D --input $log --replay 10"
if wait_for "Audio.BAP_Config"; then
  tm send-keys -t t p
  if wait_for "[paused]"; then
    a=$(screen)
    sleep 1
    b=$(screen)
    [ "$a" = "$b" ] || { fail "paused, but the screen changed"; diff <(echo "$a") <(echo "$b"); }
    grep -qF "[ended]" <<<"$a" && echo "note: the replay had ended before the pause (slow machine)"
    tm send-keys -t t p
    wait_gone "[paused]"
    wait_for "[ended]" 60 && screen | grep -qE "^messages 54 " || fail "10x: did not end with 54 messages"
  fi
  quit "replay 10x"
fi

# From a pipe (standard input), the keys still come from the terminal.
start "cat $log | $bapdb monitor $D"
wait_for "[ended]" && screen | grep -qE "^Audio\.Volume +HeartbeatStatus +3 " || fail "pipe: no Volume row"
quit "pipe"

# A live pipe that stays open: rows as the frames come, not ended; q quits while the input still blocks.
# (Through a FIFO, so the shell does not wait for the writer, which the test ends itself.)
mkfifo live
start "(head -12 $log; exec sleep 300) >live & echo \$! >writer.pid; $bapdb monitor $D <live"
wait_for "Audio.GetAll " && screen | grep -qF "[ended]" && fail "live pipe: ended while open"
quit "live pipe"

# Not a terminal: said so, status 2. No input at all from a terminal: status 2 too.
$bapdb monitor $D --input $log >out.txt 2>err.txt </dev/null
[ $? = 2 ] && grep -q "not a terminal" err.txt || fail "stdout not a terminal: $(cat err.txt)"
start "$bapdb monitor $D --input $log --replay fast"
wait_for "exit status 2" && screen | grep -qF "'fast' is not a speed" || fail "bad speed"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "monitor in tmux: all checks passed"
