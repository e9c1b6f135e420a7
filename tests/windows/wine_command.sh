#!/usr/bin/env bash
# Runs a Windows command under Wine the way a Linux golden test expects it: the console's CRLF line ends
# become LF, and the current directory in Windows spelling (Z:\dir\) becomes the Unix one, so the same
# golden files serve both systems. Line by line and unbuffered, so that output reaches the reader as the
# program writes it (the live-pipe checks watch for it).
# Usage: wine_command.sh DLL_DIR PROGRAM.exe [arguments...]
set -o pipefail
dlls=$1 program=$2
shift 2
win_cwd="Z:${PWD//\//\\}\\"
normalise() { sed -u "s/\r//g; s#$(printf '%s' "$win_cwd" | sed 's/[\\.]/\\&/g')#$PWD/#g"; }
WINEPATH=$dlls wine "$program" "$@" 2> >(normalise >&2) | normalise
status=$?
wait
exit $status
