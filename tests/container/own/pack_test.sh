#!/usr/bin/env bash
# bapdb pack on the examples: containers that every command then loads through our container library
# exactly as it loads the XML files; the refusals of pack and of the loader (results 5, 6, 7); the
# password read from the terminal without echo (Linux); and no password in any output or log.
# Usage: pack_test.sh BAPDB BAPDB_WITH_XMB EXAMPLES_DIR
#   BAPDB_WITH_XMB: the command with our container library on its search path.
set -uo pipefail
bapdb=$1 with_xmb=$2 examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples"/*.xml "$examples"/payloads.txt "$work"/
cd "$work"
windows=${BAPDB_TEST_WINDOWS:-0}
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
# The password texts of "secret" and "Secret" under the built-in key table.
secret_text=186A13E06D04C655AA0B88BE17E37146C9A3BB8541FDA2
other_text=186A13E06DE4C655AA0B88BE17E37146C9A3BB8541FDA2
configs=(Config.xml)
catalogs=(Radio_Telephone_FBlock.xml Climate_LCU.xml)

expect() {  # name status stderr-pattern command...
  local name=$1 status=$2 pattern=$3
  shift 3
  "$@" >"$name.out" 2>"$name.err"
  local got=$?
  [ "$got" = "$status" ] || { fail "$name: exit status $got, expected $status"; cat "$name.err"; return; }
  [ -z "$pattern" ] || grep -q -- "$pattern" "$name.err" || { fail "$name: stderr lacks '$pattern'"; cat "$name.err"; }
}

# Packing, plain and encrypted.
expect pack_config 0 "" "$bapdb" pack -o plain.xm1 "${configs[@]}"
expect pack_catalogs 0 "" "$bapdb" pack -o plain.xmb "${catalogs[@]}"
expect pack_config_encrypted 0 "" "$bapdb" pack -o locked.xm1 --password "$secret_text" "${configs[@]}"
printf '%s\r\n' "$secret_text" >password.txt
expect pack_catalogs_encrypted 0 "" "$bapdb" pack -o locked.xmb --password-file password.txt "${catalogs[@]}"
grep -q "^plain.xmb: 2 files, [0-9]* bytes, compressed$" pack_catalogs.out || fail "pack summary: $(cat pack_catalogs.out)"
grep -q "compressed and encrypted$" pack_config_encrypted.out || fail "encrypted pack summary"

# The table again: names and sizes (the packed sizes depend on zlib's version).
expect list_plain 0 "" "$bapdb" pack --list plain.xmb
expect list_encrypted 0 "" "$bapdb" pack --list locked.xmb --password "$secret_text"
for name in list_plain list_encrypted; do
  tr -d '\r' <"$name.out" | awk 'NR > 2 { print $1, $3 }' >"$name.table"
  printf '%s %s\n' "$(wc -c <Radio_Telephone_FBlock.xml)" Radio_Telephone_FBlock.xml \
    "$(wc -c <Climate_LCU.xml)" Climate_LCU.xml | diff -u - "$name.table" || fail "$name: table differs"
done
grep -q "encrypted (Argon2id, 2 passes, 64 MiB), 2 files" list_encrypted.out || fail "list header: $(head -1 list_encrypted.out)"

# Every command loads the containers through our library as it loads the XML files.
"$bapdb" list "${configs[@]}" "${catalogs[@]}" >xml_list.out 2>&1
"$bapdb" decode "${configs[@]}" "${catalogs[@]}" <payloads.txt >xml_decode.out 2>&1
expect load_plain 0 "" "$with_xmb" list plain.xm1 plain.xmb
expect load_encrypted 0 "" "$with_xmb" list locked.xm1 locked.xmb --password "$secret_text"
expect decode_encrypted 0 "" "$with_xmb" decode locked.xm1 locked.xmb --password "$secret_text" <payloads.txt
diff -u xml_list.out load_plain.out || fail "list of the plain containers differs from the XML files'"
diff -u xml_list.out load_encrypted.out || fail "list of the encrypted containers differs from the XML files'"
diff -u xml_decode.out decode_encrypted.out || fail "decoding with the encrypted containers differs"
for log in plain.xm1.Config.xml.log locked.xmb.Radio_Telephone_FBlock.xml.log locked.xmb.Climate_LCU.xml.log; do
  tr -d '\r' <"$log" 2>/dev/null | grep -q "^fatal errors: 0  errors: 0  warnings: 0$" || fail "import log $log"
done

# The loader's refusals: no library 5, a refused password 6, a damaged or truncated container 7.
size=$(wc -c <locked.xm1)
head -c $((size - 1)) locked.xm1 >cut.xm1
head -c 100 locked.xm1 >cut_header.xm1
python3 -c "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); b[-20] ^= 1; open(sys.argv[2], 'wb').write(b)" \
  locked.xm1 flipped.xm1
expect no_library 1 "(code 5)" "$bapdb" list plain.xm1
expect wrong_password 1 "(code 6)" "$with_xmb" list locked.xm1 --password "$other_text"
expect no_password 1 "(code 6)" "$with_xmb" list locked.xm1
expect truncated 1 "(code 7)" "$with_xmb" list cut.xm1 --password "$secret_text"
expect truncated_header 1 "(code 7)" "$with_xmb" list cut_header.xm1 --password "$secret_text"
expect damaged 1 "(code 7)" "$with_xmb" list flipped.xm1 --password "$secret_text"
expect list_truncated 1 "cut short: " "$bapdb" pack --list cut.xm1 --password "$secret_text"
expect list_damaged 1 "its contents are damaged" "$bapdb" pack --list flipped.xm1 --password "$secret_text"
expect list_wrong_password 1 "the password is wrong" "$bapdb" pack --list locked.xm1 --password "$other_text"
expect list_needs_password 1 "is encrypted: give its password" "$bapdb" pack --list locked.xm1

# What pack refuses.
mkdir -p other
cp Config.xml other/Config.xml
printf '<?xml version="1.0"?>\n<Config>\n' >broken.xml
expect catalog_into_xm1 1 "root element <FunctionCatalog> (a function catalog); a .xm1 container holds software configurations" \
  "$bapdb" pack -o c.xm1 Radio_Telephone_FBlock.xml
expect config_into_xmb 1 "root element <Config> (a software configuration); a .xmb container holds function catalogs" \
  "$bapdb" pack -o c.xmb Config.xml
expect same_name 1 "another file is named Config.xml" "$bapdb" pack -o c.xm1 Config.xml other/Config.xml
expect broken_xml 1 "cannot pack broken.xml: is not well-formed XML: line" "$bapdb" pack -o c.xm1 broken.xml
expect missing_file 1 "cannot pack missing.xml" "$bapdb" pack -o c.xm1 missing.xml
expect wrong_extension 2 "must end in .xm1" "$bapdb" pack -o c.zip Config.xml
expect nothing_to_pack 2 "no files to pack" "$bapdb" pack -o c.xm1
expect two_jobs 2 "give one of -o, --list and --password-text" "$bapdb" pack -o c.xm1 --list plain.xm1 Config.xml
expect two_passwords 2 "at most one of --password" "$bapdb" pack -o c.xm1 --password "$secret_text" --password-file password.txt Config.xml
expect bad_text 2 "--password takes a password text" "$bapdb" pack -o c.xm1 --password secret Config.xml
expect missing_password_file 1 "cannot read the password file nowhere.txt" "$bapdb" pack -o c.xm1 --password-file nowhere.txt Config.xml
expect plain_password_file 1 "does not hold a password text" "$bapdb" pack -o c.xm1 --password-file payloads.txt Config.xml
[ ! -e c.xm1 ] && [ ! -e c.xmb ] && [ ! -e c.xm1.part ] || fail "a refused pack left a file behind"

# The terminal, without echo: a password typed at the prompt is the one its password text stands for.
if [ "$windows" != 1 ]; then
  prompt() {  # answers command...  -> what the terminal showed, in prompt.screen
    BAPDB_ANSWERS=$1 python3 - "${@:2}" >prompt.screen <<'EOF'
import os, pty, signal, sys, time
signal.alarm(30)
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
answers, screen, sent = os.environ["BAPDB_ANSWERS"].splitlines(True), b"", 0
while True:
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    screen += data
    # One answer per prompt, once the prompt is there (echo is off by then).
    if sent < len(answers) and screen.count(b"assword") > sent and screen.endswith(b": "):
        time.sleep(0.05)
        os.write(fd, answers[sent].encode())
        sent += 1
_, status = os.waitpid(pid, 0)
sys.stdout.write(screen.decode("latin-1"))
sys.exit(os.WEXITSTATUS(status))
EOF
  }
  prompt $'secret\nsecret\n' "$bapdb" pack -o typed.xm1 --password-prompt Config.xml || fail "pack --password-prompt"
  grep -q "Password again:" prompt.screen || fail "no second prompt: $(cat prompt.screen)"
  ! grep -q secret prompt.screen || fail "the typed password was echoed"
  expect load_typed 0 "" "$with_xmb" list typed.xm1 --password "$secret_text"
  prompt $'secret\nsecrets\n' "$bapdb" pack -o typo.xm1 --password-prompt Config.xml && fail "two different passwords packed"
  grep -q "the two passwords differ" prompt.screen || fail "differing passwords: $(cat prompt.screen)"
  prompt $'secret\nsecret\n' "$bapdb" pack --password-text || fail "pack --password-text"
  made=$(tr -d '\r' <prompt.screen | tail -n 1)
  expect load_made_text 0 "" "$with_xmb" list typed.xm1 --password "$made"
  prompt $'secret\n' "$bapdb" pack --list typed.xm1 --password-prompt || fail "pack --list --password-prompt"
  grep -q "Config.xml" prompt.screen || fail "list after the prompt: $(cat prompt.screen)"
  expect no_terminal 1 "no terminal" setsid "$bapdb" pack -o c.xm1 --password-prompt Config.xml </dev/null
fi

# Neither the password nor its text reaches an output or a log.
if grep -rlE "secret|$secret_text|$other_text" --include='*.log' --include='*.out' --include='*.err' . ; then
  fail "a password or password text appears in the files above"
fi
grep -rl "secret" ./*.xm1 ./*.xmb 2>/dev/null && fail "a password appears in a container"

echo "pack checks: $failures failed"
[ "$failures" = 0 ]
