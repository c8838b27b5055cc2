#!/usr/bin/env bash
# Builds the release library, installs it into a prefix under build/, makes a
# virtual environment there that sees Debian's numpy, pytest and OpenCV, installs
# python/ into it with its own copy of the library (no package index, no build
# isolation: nothing is downloaded; numpy is Debian's, so pip resolves no
# dependency) and runs the package's tests. Then the same tests run against the
# AddressSanitizer + UBSan build of the library, where an array that the package
# sizes wrongly for an export shows up as an out-of-bounds access.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
prefix=build/python/prefix
venv=build/python/venv
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
VELMORA_LIBRARY_DIR="$PWD/$prefix/lib" "$venv/bin/pip" install --quiet --no-index \
  --no-build-isolation --force-reinstall --no-deps ./python

# The installed package is what the tests import (they run from outside python/).
export VELMORA_TOOL="$PWD/build/release/tools/velmora" VELMORA_HEADER="$PWD/include/velmora.h"
export VELMORA_README="$PWD/README.md" VELMORA_PACKAGE_README="$PWD/python/README.md"
"$venv/bin/python" -m pytest -q python/tests "$@"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target velmora velmora_imageio
# The interpreter itself is not leak-free, so LeakSanitizer stays off; the tests
# measure the bitmap loader's memory themselves (a small quarantine keeps that
# measurement meaningful).
LD_PRELOAD="$(gcc -print-file-name=libasan.so)" \
  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 \
  VELMORA_LIBRARY="$PWD/build/asan/src/libvelmora.so.1" \
  "$venv/bin/python" -m pytest -q python/tests "$@"
