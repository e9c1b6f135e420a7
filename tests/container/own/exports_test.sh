#!/usr/bin/env bash
# XMB64 exports exactly the container library's eight functions, with C linkage, and (on Windows) needs
# only system DLLs: libsodium, zlib and the GCC runtimes are linked in.
# Usage: exports_test.sh LIBRARY [objdump]   (an objdump for a Windows DLL, else nm reads the ELF table)
set -uo pipefail
library=$1 objdump=${2:-}
expected="XMB_GetCountOfFiles XMB_GetFiledata XMB_GetFilename XMB_GetSeed XMB_LoadXMB XMB_SetAppKey XMB_SetKey XMB_UnloadXMB"
if [ -n "$objdump" ]; then
  table=$("$objdump" -p "$library")
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | awk 'NR > 1 && NF { print $NF }' | sort | xargs)
  dlls=$(awk '/DLL Name:/ { print $3 }' <<<"$table" | sort | xargs)
  [ "$dlls" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll" ] || { echo "imports: $dlls"; exit 1; }
else
  got=$(nm -D --defined-only "$library" | awk '{ print $3 }' | sort | xargs)
fi
[ "$got" = "$expected" ] || { echo "exports: $got"; exit 1; }
