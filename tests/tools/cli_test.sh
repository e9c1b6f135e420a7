#!/usr/bin/env bash
# Runs the bapdb command on a copy of the example description: golden outputs compared whole, a table of
# bad inputs (command line, exit status, first line of stderr), and the behaviours around files and output.
# Usage: cli_test.sh BAPDB_BINARY EXAMPLES_DIR GOLDEN_DIR
set -uo pipefail
bapdb=$1 examples=$2 golden=$3
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cp "$examples"/*.xml "$examples"/*.txt "$work"/
cp "$examples"/trace/lsg31_audio_startup.candump-L.log "$work"/lsg31_audio.log
cd "$work"
files=(Config.xml Radio_Telephone_FBlock.xml Climate_LCU.xml)
failures=0
checks=0
# BAPDB_TEST_WINDOWS=1: the command runs under Wine. Files it writes are text files with CRLF line ends
# there; /dev/full and the locale (the console's code page chooses the charset on Windows) are Linux's.
windows=${BAPDB_TEST_WINDOWS:-0}
# A written file as the command's output shows it under Wine: LF line ends, the work directory in Unix
# spelling (tests/windows/wine_command.sh does the same to the output).
win_work=$(printf '%s' "Z:${work//\//\\}\\" | sed 's/[\\.]/\\&/g')
unix_lines() {
  if [ "$windows" = 1 ]; then tr -d '\r' <"$1" | sed "s#$win_work#$work/#g"; else cat "$1"; fi
}
linux() { [ "$windows" != 1 ]; }
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Fixtures for the bad inputs.
mkdir adir
: >empty.xml
printf '<?xml version="1.0"?>\n<FunctionCatalog>\n  <Function>\n</FunctionCatalog>\n' >broken.xml
printf '<?xml version="1.0"?>\n<Config\n</Config>\n' >broken_config.xml
cp Config.xml Other_Config.xml
printf '\xef\xbb\xbf' >Bom_Config.xml && cat Config.xml >>Bom_Config.xml
printf 'Radio Volume Status 0C # volume 12\n\nRadio Nothing Status 00\nradio bap_config get\nRadio Volume Status 0G\nRadio Volume\n' >mixed.txt
long=$(printf '%04096d' 0 | sed 's/0/00/g')
printf '{"Volume" 1}' >bad_values.txt

check() {  # name expected-status command...   (golden output NAME.out, and NAME.err when it exists)
  local name=$1 status=$2
  shift 2
  checks=$((checks + 1))
  "$@" >"$name.raw" 2>"$name.err"
  local got=$?
  sed "s#$work#WORK#g" "$name.raw" >"$name.out"
  if [ "$got" != "$status" ]; then
    fail "$name: exit status $got, expected $status"; cat "$name.err"; return
  fi
  diff -u "$golden/$name.out" "$name.out" || fail "$name: output differs"
  if [ -f "$golden/$name.err" ]; then diff -u "$golden/$name.err" "$name.err" || fail "$name: error output differs"; fi
}

check list 0 "$bapdb" list "${files[@]}"
check list_lsg 0 "$bapdb" list --lsg radio "${files[@]}"
check decode_lines 0 "$bapdb" decode "${files[@]}" <payloads.txt
check decode_one 0 "$bapdb" decode "${files[@]}" --lsg Radio --fct 0x11 --op Status --data "66 08"
check decode_json 0 "$bapdb" decode --json "${files[@]}" --lsg 0x25 --fct Fan --op 4 --data 32B80B
check decode_json_lines 1 "$bapdb" decode --json "${files[@]}" <mixed.txt
check decode_text_failed_lines 1 "$bapdb" decode "${files[@]}" <mixed.txt
check decode_values 0 "$bapdb" decode --values "${files[@]}" <payloads.txt
check decode_single_line 0 "$bapdb" decode --single-line "${files[@]}" <payloads.txt
check decode_empty 0 "$bapdb" decode "${files[@]}" --lsg Radio --fct BAP_Config --op Get --data ""
check show_lsg 0 "$bapdb" show "${files[@]}" --lsg Radio
check show_fct 0 "$bapdb" show "${files[@]}" --lsg telephone --fct phonebook
check missing_file 1 "$bapdb" list NoSuchConfig.xml
check bad_payload 1 "$bapdb" decode "${files[@]}" --lsg Radio --fct Volume --op Status --data "0G"
check unknown_function 1 "$bapdb" decode "${files[@]}" --lsg Radio --fct Nothing --op Status --data 00
check dump_filtered 0 "$bapdb" dump --filtered "${files[@]}"
check encode_assign 0 "$bapdb" encode "${files[@]}" --lsg Radio --fct Tone --op Status Bass=4 Treble=-2 Balance=-3
check encode_frames 0 "$bapdb" encode "${files[@]}" --lsg telephone --fct PhoneBook --op Status --frames --id 0x66C \
  'Contacts[0].Pos=5' 'Contacts[0].Name=Carl' 'Contacts[0].Number=12345' 'Contacts[0].Type=Home'
check encode_frames_segmented 0 "$bapdb" encode "${files[@]}" --lsg Radio --fct Volume --op Status Volume=12 \
  --frames --id 0x1FFFF66C --extended --segmented --channel 3
# Every example payload decoded to values and encoded back from them (what cannot come back the same is
# the payload's own comment in payloads.txt: a byte left over, a code of a shared text, a truncated string).
roundtrip() {
  grep -v -e '^#' -e '^$' payloads.txt | while read -r lsg fct op hex; do
    "$bapdb" decode --values "${files[@]}" --lsg "$lsg" --fct "$fct" --op "$op" --data "$hex" |
      "$bapdb" encode "${files[@]}" --lsg "$lsg" --fct "$fct" --op "$op" --values - || echo "failed: $lsg $fct $op"
  done
}
check encode_roundtrip 0 roundtrip

# Bad inputs: expected exit status, expected first line of stderr, the arguments.
bad() {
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
F=("${files[@]}")
bad 2 "bapdb: unknown command 'frob'" frob
bad 2 "bapdb: The following argument was not expected: --json" list --json "${F[@]}"
bad 2 "bapdb: The following argument was not expected: --output" decode --output x "${F[@]}"
bad 2 "bapdb: The following argument was not expected: --fct" list --fct 1 "${F[@]}"
bad 2 "bapdb: --lsg is given more than once" list --lsg 1 --lsg 2 "${F[@]}"
bad 2 "bapdb: --json is given more than once" decode --json --json "${F[@]}"
bad 2 "bapdb: --data is given more than once" decode --data 00 --data 01 "${F[@]}"
bad 2 "bapdb: --json excludes --values" decode --json --values "${F[@]}"
bad 2 "bapdb: --values excludes --no-groups" decode --values --no-groups "${F[@]}"
bad 2 "bapdb: --lsg is required" show "${F[@]}"
bad 2 "bapdb: decode needs all of --lsg, --fct, --op and --data (see --help)" decode "${F[@]}" --lsg Radio --data 00
bad 2 "bapdb: --max: Value 0 not in range 1 to 2147483647" decode --max 0 "${F[@]}"
bad 2 "bapdb: no software configuration given (see --help)" list
bad 1 "bapdb: cannot load software configuration adir: is a directory" list adir
bad 1 "bapdb: cannot load software configuration empty.xml: is empty" list empty.xml
bad 1 "bapdb: cannot load function catalog empty.xml: is empty" list Config.xml empty.xml
bad 1 "bapdb: cannot load software configuration Radio_Telephone_FBlock.xml: has the root element <FunctionCatalog> (a function catalog), expected <Config> (a software configuration)" list Radio_Telephone_FBlock.xml
bad 1 "bapdb: cannot load function catalog Other_Config.xml: has the root element <Config> (a software configuration), expected <FunctionCatalog> or <LCU> (a function catalog)" list Config.xml Other_Config.xml
bad 1 "bapdb: cannot load function catalog broken.xml: is not well-formed XML (line 4, column 11: unterminated end tag 'Function'); read in part" list Config.xml broken.xml Climate_LCU.xml
bad 1 "bapdb: cannot load software configuration broken_config.xml: is not well-formed XML (line 3, column 1: unterminated start tag 'Config')" list broken_config.xml
bad 1 "bapdb: malformed version filter text: nonsense" list --filter nonsense "${F[@]}"
bad 1 "bapdb: unknown LSG 'Nowhere'; the LSGs are: Climate (0x25), Telephone (0x28), Radio (0x2A)" show "${F[@]}" --lsg Nowhere
bad 1 "bapdb: unknown LSG '0x30'; the LSGs are: Climate (0x25), Telephone (0x28), Radio (0x2A)" list --lsg 0x30 "${F[@]}"
bad 1 "bapdb: unknown OpCode 'Start' in function Volume of LSG Radio (0x2A); its OpCodes are: Set (0), Get (1), SetGet (2), HeartbeatStatus (3), Status (4), Error (7)" decode "${F[@]}" --lsg Radio --fct Volume --op Start --data 00
bad 1 "bapdb: unknown OpCode '5' in function Volume of LSG Radio (0x2A); its OpCodes are: Set (0), Get (1), SetGet (2), HeartbeatStatus (3), Status (4), Error (7)" decode "${F[@]}" --lsg Radio --fct Volume --op 5 --data 00
bad 1 "bapdb: LSG Radio (0x2A) has no function catalog loaded: its parameters are not known" decode Config.xml --lsg Radio --fct Volume --op Status --data 0C
bad 1 "bapdb: bad payload '0000000000000000000000000000000000000000...': more than 4095 bytes, the most a BAP message can carry" decode "${F[@]}" --lsg Radio --fct Volume --op Status --data "$long"
bad 1 "bapdb: cannot write the dump to nodir/dump.txt: No such file or directory" dump --output nodir/dump.txt "${F[@]}"
bad 1 "bapdb: cannot write the dump to adir: is a directory" dump --output adir "${F[@]}"
linux && bad 1 "bapdb: cannot write the dump to /dev/full: No space left on device" dump --output /dev/full "${F[@]}"
bad 1 "bapdb: cannot encode: Volume: 256 is outside the range of an unsigned 1-byte number (raw 0 to 255)" encode "${F[@]}" --lsg Radio --fct Volume --op Status Volume=256
bad 1 "bapdb: cannot encode: Band: 'LW' is none of the enum's texts ('FM', 'AM', 'DAB', 'reserved') and no code" encode "${F[@]}" --lsg Radio --fct Band --op Status Band=LW
bad 1 "bapdb: cannot encode: unknown parameter 'Vol' (the operation has: Volume)" encode "${F[@]}" --lsg Radio --fct Volume --op Status Vol=1
bad 1 "bapdb: cannot encode: AirDistribution: no value given (strict mode asks for every one)" encode --strict "${F[@]}" --lsg Climate --fct Fan --op Status Level=1 Speed=2
bad 1 "bapdb: bad values in 'bad_values.txt': ':' is missing at offset 10" encode "${F[@]}" --lsg Radio --fct Volume --op Status --values bad_values.txt
bad 1 "bapdb: cannot read values from 'nofile.json'" encode "${F[@]}" --lsg Radio --fct Volume --op Status --values nofile.json
bad 2 "bapdb: give the values either as NAME=VALUE or with --values, not both" encode "${F[@]}" --lsg Radio --fct Volume --op Status --values - Volume=1
bad 2 "bapdb: bad path 'Contacts[x].Name': an index is a number" encode "${F[@]}" --lsg Telephone --fct PhoneBook --op Status 'Contacts[x].Name=A'
bad 2 "bapdb: --frames needs --id (the CAN id of the frames)" encode "${F[@]}" --lsg Radio --fct Volume --op Status --frames
bad 2 "bapdb: --id needs --frames" encode "${F[@]}" --lsg Radio --fct Volume --op Status --id 0x66C
bad 2 "bapdb: bad CAN id '0x800': a standard id has 11 bits (use --extended)" encode "${F[@]}" --lsg Radio --fct Volume --op Status --frames --id 0x800
bad 2 "bapdb: --segmented requires --frames" encode "${F[@]}" --lsg Radio --fct Volume --op Status --segmented
bad 2 "bapdb: --channel: Value 4 not in range 0 to 3" encode "${F[@]}" --lsg Radio --fct Volume --op Status --frames --id 1 --channel 4

# What users tripped over, one case a line: exit status, a line fragment stdout must hold, one stderr must
# hold ('-' checks nothing, '!' wants the stream empty), then the command. Helpers give the input or
# output the case needs. Cases with UTF-8 arguments run on Linux only: Wine hands arguments over in the
# ANSI code page.
user() {
  local status=$1 out=$2 err=$3
  shift 3
  checks=$((checks + 1))
  "$@" >user.out 2>user.err
  local got=$?
  [ "$got" = "$status" ] || { fail "$*: exit status $got, expected $status"; head -n 3 user.err; }
  case $out in -) ;; !) [ -s user.out ] && fail "$*: stdout is not empty" ;; *) grep -qF -- "$out" user.out || fail "$*: stdout lacks '$out'" ;; esac
  case $err in -) ;; !) [ -s user.err ] && fail "$*: stderr is not empty" ;; *) grep -qF -- "$err" user.err || fail "$*: stderr lacks '$err'" ;; esac
}
to_full() { "$bapdb" "$@" >/dev/full; }
closed_in() { "$bapdb" "$@" <&-; }
empty_in() { "$bapdb" "$@" </dev/null; }
from() { local file=$1; shift; "$bapdb" "$@" <"$file"; }
# An endless input: the command must stop at its first failed write, not read on (timeout's 124 fails).
endless_to_full() { yes "Radio Volume Status 0C" | timeout 20 "$bapdb" "$@" >/dev/full; }
# A closed pipe with SIGPIPE ignored: the write fails with EPIPE.
to_closed_pipe() { (trap '' PIPE; yes "Radio Volume Status 0C" | timeout 20 "$bapdb" "$@" | head -n 1 >/dev/null; exit "${PIPESTATUS[1]}"); }
in_utf8() { LC_ALL=C.UTF-8 "$bapdb" "$@"; }
head -n 12 lsg31_audio.log >some.log
printf 'not a frame\nnor this\n' >no_frame.log
printf 'not a container\n' >Text.xm1
gzip -c some.log >some.log.gz
printf '{"Volume":%s}' "$(head -c 10000000 /dev/zero | tr '\0' 9)" >huge_number.json
T=(Telephone --fct PhoneBook --op Status)
linux && user 1 ! "cannot write to standard output: No space left on device" to_full --version
linux && user 1 ! "cannot write to standard output: No space left on device" to_full help
linux && user 1 ! "cannot write to standard output: No space left on device" to_full help decode
linux && user 1 ! "cannot write to standard output: No space left on device" to_full decode --help
linux && user 1 ! "cannot write to standard output: No space left on device" endless_to_full decode "${F[@]}"
linux && user 1 - "cannot write to standard output: No space left on device" sh -c "'$bapdb' decode ${F[*]} <mixed.txt >/dev/full"
linux && user 1 - "cannot write to standard output: Broken pipe" to_closed_pipe decode "${F[@]}"
user 1 ! "bapdb: lsg31_audio.log: no CAN frame in the log; all its 68 lines were skipped (is --format right?)" \
  "$bapdb" trace --raw --format asc --input lsg31_audio.log
user 1 - "bapdb: no_frame.log: no CAN frame in the log; all its 2 lines were skipped" "$bapdb" trace --scan --format candump --input no_frame.log
user 0 "can0 66C ch0 [0x31 1 4] len 45" "skipped log lines: 0" "$bapdb" trace --raw --ids all --input some.log
user 0 "can0 66C ch0 [0x31 1 4] len 45" "skipped log lines: 1" sh -c "cat some.log no_frame.log | head -n 13 | '$bapdb' trace --raw --ids all"
user 0 '  Name = "Anna"' ! "$bapdb" decode --no-groups "${F[@]}" --lsg "${T[@]}" --data 01000204416e6e610342656e
user 0 '| Mode_UN = 0 {Shift = 0 "Not shift", ' ! "$bapdb" decode --single-line --no-groups "${F[@]}" --lsg "${T[@]}" --data 01000204416e6e610342656e
user 0 'Name = "Anna", Name = "Ben"' ! "$bapdb" decode --single-line --no-groups "${F[@]}" --lsg "${T[@]}" --data 01000204416e6e610342656e
user 0 "  12 (raw 12)  (byte 0)" - sh -c "'$bapdb' encode ${F[*]} --lsg Radio --fct Volume --op Status Volume=12 --frames --id 0x66C | '$bapdb' trace --lean ${F[*]}"
user 0 "| 4 (raw 2), -2 (raw -1), -3 (raw -3)" - sh -c "'$bapdb' encode ${F[*]} --lsg Radio --fct Tone --op Status Bass=4 Treble=-2 Balance=-3 --frames --id 0x66C | '$bapdb' trace --lean --single-line ${F[*]}"
linux && user 2 ! "bapdb: StationName: a character beyond ISO-8859-1 (U+20AC, byte 1)" "$bapdb" encode "${F[@]}" --lsg Radio --fct StationName --op Status $'StationName=a\xe2\x82\xac'
linux && user 2 ! "bapdb: StationName: text that is not UTF-8 (byte 0)" "$bapdb" encode "${F[@]}" --lsg Radio --fct StationName --op Status $'StationName=\xff'
user 1 ! "bapdb: cannot encode: Bass: 6.9 is outside the described range -6 to 6" "$bapdb" encode "${F[@]}" --lsg Radio --fct Tone --op Status Bass=6.9
user 0 "3f" ! "$bapdb" encode "${F[@]}" --lsg Radio --fct Tone --op Status Bass=6 Treble=-2
user 1 ! "bapdb: cannot encode: Volume: 999999999999999999999999999999999999999999999999999999999999... is outside the range of an unsigned 1-byte number" \
  "$bapdb" encode "${F[@]}" --lsg Radio --fct Volume --op Status --values huge_number.json
user 1 ! "bapdb: cannot load software configuration lsg31_audio.log: is not XML; looks like a CAN log; give it with --input" "$bapdb" list lsg31_audio.log
user 1 ! "bapdb: cannot load function catalog some.log.gz: is not XML; looks like a CAN log; give it with --input" "$bapdb" list Config.xml some.log.gz
user 1 ! "bapdb: cannot load software configuration payloads.txt: is not XML; looks like a payload file; give it with --input" "$bapdb" decode payloads.txt
user 1 ! "bapdb: cannot load function catalog mixed.txt: is not XML; looks like a payload file" "$bapdb" decode Config.xml mixed.txt
user 1 ! "bapdb: cannot load software configuration Text.xm1: " "$bapdb" list Text.xm1
user 0 "Radio.Volume.Status [0x2A 16 4]: 0C" ! "$bapdb" decode "${F[@]}" --input payloads.txt
user 1 ! "bapdb: cannot read nothing.txt: No such file or directory" "$bapdb" decode "${F[@]}" --input nothing.txt
linux && user 1 ! "bapdb: cannot encode: unknown parameter 'Lautstärke' (the operation has: Volume)" in_utf8 encode "${F[@]}" --lsg Radio --fct Volume --op Status 'Lautstärke=12'
user 2 ! "bapdb: bad assignment '=5': no parameter name before '='" "$bapdb" encode "${F[@]}" --lsg Radio --fct Volume --op Status =5
user 2 ! "bapdb: bad path 'Contacts[-1].Name': an index is a number" "$bapdb" encode "${F[@]}" --lsg "${T[@]}" 'Contacts[-1].Name=Ben'
user 1 ! "bapdb: cannot encode: Contacts[0]: unknown field 'Nam'" "$bapdb" encode "${F[@]}" --lsg "${T[@]}" 'Contacts[0].Nam=Ben'
user 2 ! "bapdb: bad CAN id 'zz': not a number" "$bapdb" encode "${F[@]}" --lsg Radio --fct Volume --op Status --frames --id zz Volume=1
linux && user 1 ! "bapdb: unknown LSG 'Rädio'" in_utf8 list --lsg Rädio "${F[@]}"
user 0 "  no function catalog is loaded for it: its parameters are not known" - "$bapdb" show Config.xml --lsg Radio --fct Volume
user 0 "  OpCodes: 0 Set, 1 Get, 2 SetGet, 3 HeartbeatStatus, 4 Status, 7 Error" - "$bapdb" show Config.xml --lsg Radio --fct Volume
# Wine gives a program a standard input even where the descriptor is closed.
for command in "decode ${F[*]}" "trace ${F[*]}" "trace --raw" "trace --scan" "encode ${F[*]} --lsg Radio --fct Volume --op Status --values -"; do
  # shellcheck disable=SC2086
  linux && user 1 ! "bapdb: standard input is closed: give the input with --input FILE, or '< FILE'" closed_in $command
done
user 0 ! ! empty_in decode "${F[@]}"
user 0 "  (short: BAP_Version_minor, LSG_Version_major, LSG_Version_minor are not reached)" ! "$bapdb" decode "${F[@]}" --lsg Radio --fct BAP_Config --op Status --data 03
user 0 " (short: Balance is not reached)" ! "$bapdb" decode --single-line "${F[@]}" --lsg Radio --fct Tone --op Status --data 2F
user 0 '"data":"2f","missing":["Balance"],"entries":' ! "$bapdb" decode --json "${F[@]}" --lsg Radio --fct Tone --op Status --data 2F
user 0 "  (empty payload; short: Bass, Treble, Balance are not reached)" ! "$bapdb" decode "${F[@]}" --lsg Radio --fct Tone --op Status --data ""
user 0 '"data":"2ffd","entries":' ! "$bapdb" decode --json "${F[@]}" --lsg Radio --fct Tone --op Status --data 2FFD
# Under Wine an absolute path starting with '/' must stay a file, not a Windows-style option.
user 0 "LSG 0x2A Radio" ! "$bapdb" list "$work/Config.xml" "$work/Radio_Telephone_FBlock.xml"

# Expect a condition; the message names the behaviour.
expect() {
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}

expect "no import log beside a CAN log given as a description" [ ! -e lsg31_audio.log.log ] && [ ! -e some.log.gz.log ]
rm -f Text.xm1 Text.xm1.log some.log.gz huge_number.json

# Output and messages in one file (>file 2>&1): a message never lands inside a record.
for _ in $(seq 300); do echo "Radio Tone Status 2F FD"; done >many.txt
{ cat many.txt; echo "Radio Nothing Status 00"; cat many.txt; } >many_bad.txt
"$bapdb" decode --json "${F[@]}" <many_bad.txt >both.out 2>&1
expect "decode: records and messages stay whole lines in one file" \
  sh -c "! grep -v -e '^{\"lsg\":42,.*}\$' -e '^{\"line\":301,\"error\":.*}\$' -e '^bapdb: line 301: unknown function' both.out"
# Under Wine the wrapper passes stdout and stderr through separate pipes: their order is lost there.
linux && expect "decode: the message follows the records before it" [ "$(grep -n "^bapdb:" both.out | cut -d: -f1)" = 301 ]
"$bapdb" encode "${F[@]}" --lsg Radio --fct Volume --op Status Volume=12 --frames --id 0x66C >one_frame.log
for _ in $(seq 300); do cat one_frame.log; done >frames300.log
"$bapdb" trace --json "${F[@]}" <frames300.log >both.out 2>&1
linux && expect "trace: the summary follows the last record" [ "$(tail -n 1 both.out)" = "skipped log lines: 0" ]
expect "trace: records stay whole lines" [ "$(grep -c '^{"t":0,"bus":"can0","id":1644,"ch":null,"len":1,"lsg":42,.*}$' both.out)" = 300 ]

# Ctrl-C: the summary is printed, exit 130 (the writer goes away too, as candump does on Ctrl-C).
if linux; then
  mkfifo live.fifo
  "$bapdb" trace --raw --ids all --input live.fifo >int.out 2>int.err &
  pid=$!
  exec 7>live.fifo
  cat some.log >&7
  for _ in $(seq 100); do grep -q "66C" int.out 2>/dev/null && break; sleep 0.05; done
  kill -INT $pid
  sleep 0.2
  exec 7>&-
  wait $pid
  status=$?
  expect "Ctrl-C exits 130" [ $status = 130 ]
  expect "Ctrl-C still prints the summary" grep -q "^skipped log lines: 0" int.err
  rm -f live.fifo
fi
# --jobs above the number of cores is capped, and gives the output of one job.
"$bapdb" trace --json "${F[@]}" --input frames300.log >jobs1.out 2>/dev/null
"$bapdb" trace --json --jobs 256 "${F[@]}" --input frames300.log >jobs256.out 2>/dev/null
expect "--jobs 256 gives the output of one job" cmp -s jobs1.out jobs256.out

# A payload of exactly 4095 bytes is still a payload.
"$bapdb" decode "${F[@]}" --lsg Radio --fct Volume --op Status --data "${long:2}" >max.out 2>max.err
expect "a 4095-byte payload decodes" grep -q "Bytes left" max.out

# Output errors: stdout on a full device fails loudly; dump leaves no scratch file behind when its reader quits.
if linux; then
  "$bapdb" list "${F[@]}" >/dev/full 2>full.err
  expect "list to /dev/full exits 1" [ $? = 1 ]
  expect "list to /dev/full says so" grep -q "cannot write to standard output: No space left on device" full.err
  "$bapdb" dump "${F[@]}" >/dev/full 2>full.err
  expect "dump to /dev/full exits 1" [ $? = 1 ]
fi
mkdir scratch
for _ in 1 2 3; do TMPDIR=$work/scratch TMP=$work/scratch "$bapdb" dump "${F[@]}" | head -n 1 >/dev/null; done
# Wine keeps a folder of its own (wine-XXXXXX) in the temporary directory.
expect "dump | head leaves no scratch file" [ -z "$(ls -A scratch | grep -v '^wine-')" ]
expect "dump | head leaves no scratch file in the work directory" [ -z "$(ls -A | grep -iv -e '\.xml' -e '\.txt' -e '\.log' -e '\.out' -e '\.err' -e '\.raw' -e '^adir$' -e '^scratch$')" ]
"$bapdb" dump --output dump.txt "${F[@]}" && "$bapdb" dump "${F[@]}" >dump2.txt
expect "dump --output writes what dump prints" cmp -s <(unix_lines dump.txt) dump2.txt

# A configuration saved with a UTF-8 byte-order mark loads like the one without.
"$bapdb" list Bom_Config.xml Radio_Telephone_FBlock.xml Climate_LCU.xml >bom.out 2>bom.err
expect "a byte-order mark is skipped" diff -q bom.out list.out
expect "a byte-order mark gives a clean log" grep -qx "fatal errors: 0  errors: 0  warnings: 0" <(unix_lines Bom_Config.xml.log)

# Repeated files: dropped with a note, the first file's log is kept.
cp Radio_Telephone_FBlock.xml.log radio.log.before
"$bapdb" list Config.xml Radio_Telephone_FBlock.xml ./Radio_Telephone_FBlock.xml Config.xml Climate_LCU.xml >repeat.out 2>repeat.err
expect "repeated files still load" [ $? = 0 ]
expect "a repeated catalog is named" grep -qx "bapdb: note: ./Radio_Telephone_FBlock.xml is given more than once; loaded once" repeat.err
expect "the configuration as a catalog is named" grep -qx "bapdb: note: Config.xml is the software configuration; not loaded as a catalog" repeat.err
expect "the repeated catalog's log is the first import's" cmp -s Radio_Telephone_FBlock.xml.log radio.log.before
expect "the output matches a load without repeats" diff -q repeat.out list.out

# --keep-going loads the rest and summarises; without it the first failure stops the command.
"$bapdb" list --keep-going Config.xml broken.xml Radio_Telephone_FBlock.xml empty.xml Climate_LCU.xml >keep.out 2>keep.err
expect "--keep-going exits 1 after failures" [ $? = 1 ]
expect "--keep-going summarises" grep -qx "bapdb: 2 of 4 function catalogs did not load:" keep.err
expect "--keep-going lists each failure" grep -qx "  empty.xml: is empty" keep.err
expect "--keep-going still loads the rest" grep -q "^LSG 0x25 Climate" keep.out

# An import log that cannot be written is reported, and no older log is pointed to.
mkdir broken.xml.log.d && rm -f broken.xml.log && mv broken.xml.log.d broken.xml.log
"$bapdb" list Config.xml broken.xml 2>nolog.err >/dev/null
expect "an unwritable log is reported" grep -qx "bapdb: warning: cannot write the import log broken.xml.log" nolog.err
expect "an unwritable log is not pointed to" sh -c "! grep -q 'see the import log' nolog.err"
rmdir broken.xml.log

# Texts are safe for the terminal; ISO-8859-1 reaches a UTF-8 terminal and JSON as UTF-8.
LC_ALL=C "$bapdb" decode "${F[@]}" --lsg Radio --fct StationName --op Status --data "06 1b 5b 33 31 6d e4" >esc.out
linux && expect "control bytes are escaped" grep -qF 'StationName = "\x1b[31m\xe4"' esc.out
expect "no raw escape reaches the terminal" sh -c "! grep -q $'\x1b' esc.out"
LC_ALL=C.UTF-8 "$bapdb" decode "${F[@]}" --lsg Radio --fct StationName --op Status --data "03 e4 f6 9b" >utf8.out
linux && expect "Latin-1 text in UTF-8, C1 controls escaped" grep -qF 'StationName = "äö\x9b"' utf8.out
LC_ALL=C "$bapdb" decode --json "${F[@]}" --lsg Radio --fct StationName --op Status --data "03 e4 f6 9b" >utf8.json
expect "JSON is UTF-8 whatever the locale" grep -qF '"symbol":"äö\u009b"' utf8.json

# What encode prints, decode reads back.
payload=$("$bapdb" encode "${F[@]}" --lsg Radio --fct StationName --op Status 'StationName=Bayern 3')
"$bapdb" decode --values "${F[@]}" --lsg Radio --fct StationName --op Status --data "$payload" >encoded.out
expect "an encoded payload decodes to its values" grep -qx '{"StationName":"Bayern 3"}' encoded.out
# encode --frames | trace gives the payload back: segmented on a channel, and a short one forced segmented.
"$bapdb" encode "${F[@]}" --lsg Telephone --fct PhoneBook --op Status --frames --id 0x66C --channel 2 \
  'Contacts[0].Pos=300' 'Contacts[0].Name=Carl' 'Contacts[0].Number=12345' 'Contacts[0].Type=Home' |
  "$bapdb" trace --ids 0x66C --json "${F[@]}" >frames.out 2>/dev/null
expect "encoded frames reassemble in trace" grep -q '"ch":2,.*"fctName":"PhoneBook".*"data":"c02c0101002c01044361726c05313233343501"' frames.out
"$bapdb" encode "${F[@]}" --lsg Radio --fct Volume --op Status Volume=12 --frames --id 0x66C --segmented |
  "$bapdb" trace --ids 0x66C --json "${F[@]}" >frames.out 2>/dev/null
expect "a forced segmented frame reassembles in trace" grep -q '"ch":0,.*"fctName":"Volume".*"data":"0c"' frames.out
LC_ALL=C.UTF-8 "$bapdb" encode "${F[@]}" --lsg Radio --fct StationName --op Status 'StationName=äö' >latin1.out
linux && expect "a UTF-8 argument is encoded in ISO-8859-1" grep -qx '02e4f6' latin1.out

# Help and version.
expect "--version names both versions" sh -c "'$bapdb' --version | grep -qx 'bapdb [0-9.]* (interface 3.4)'"
expect "help lists the commands" sh -c "'$bapdb' help | grep -q '^  show '"
expect "help COMMAND is the command's help" sh -c "'$bapdb' help decode | grep -q -- '--single-line'"
for command in list show dump decode encode; do
  expect "$command --help" sh -c "'$bapdb' $command --help | grep -q -- '--keep-going'"
done

echo "bapdb command: $((checks - failures)) passed, $failures failed"
exit $((failures > 0))
