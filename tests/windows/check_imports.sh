#!/usr/bin/env bash
# The Windows programs need nothing but Windows system DLLs: the GCC runtimes are linked in.
# Usage: check_imports.sh OBJDUMP FILE...
set -uo pipefail
objdump=$1
shift
# Our own bapdb.dll and libbapdb-ext.dll, and DLLs every Windows installation has; anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll, a Xerces DLL) would have to be shipped beside the program.
system='^(bapdb|libbapdb-ext|kernel32|msvcrt|advapi32|user32|ws2_32|shell32|ole32|oleaut32|ucrtbase|api-ms-win-.*)\.dll$'
failures=0
for file in "$@"; do
  dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  if [ -z "$dlls" ]; then
    echo "FAIL $file: no import table found"; failures=$((failures + 1)); continue
  fi
  for dll in $dlls; do
    if ! [[ $dll =~ $system ]]; then
      echo "FAIL $file imports $dll"; failures=$((failures + 1))
    fi
  done
  echo "$(basename "$file"): $(echo $dlls)"
done
[ "$failures" = 0 ] && echo "only Windows system DLLs imported"
exit $((failures > 0))
