#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velmora needs, when any
# is missing: apt-get as root, otherwise the exact command is printed.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libopencv-dev libstb-dev clang libclang-rt-14-dev binutils clang-format clang-tidy
          python3 python3-venv python3-pip python3-setuptools python3-wheel python3-numpy
          python3-pytest python3-opencv python3-pil libtiff-dev python3-dask
          python3-distributed)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Velmora needs these packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
