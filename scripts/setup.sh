#!/usr/bin/env bash
# Installs the Debian packages bapdb needs to build, test and benchmark. Does nothing when all are present.
set -euo pipefail

packages=(g++ cmake make pkgconf libxerces-c-dev zlib1g-dev libsodium-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  libsqlite3-dev python3-dev pybind11-dev python3-pybind11 python3-pytest python3-can python3-pandas python3-canmatrix chromium
  python3-dask python3-distributed python3-tables libncurses-dev tmux python3-matplotlib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
