#!/usr/bin/env bash
# Sets everything up, builds bapdb and decodes the bundled example payloads with the bapdb command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(bapdb_cli)
# The Python module too, when the build found pybind11 (PYTHONPATH=build/python /usr/bin/python3).
grep -q '^BAPDB_PYTHON:BOOL=ON' build/CMakeCache.txt && targets+=(bapdb_python)
cmake --build build -j"$(nproc)" --target "${targets[@]}"
ex=examples
build/tools/bapdb decode "$ex/Config.xml" "$ex/Radio_Telephone_FBlock.xml" "$ex/Climate_LCU.xml" < "$ex/payloads.txt"
