#!/usr/bin/env bash
# Builds the release library, installs it into a prefix under build/, makes a
# virtual environment there that sees Debian's numpy, pytest and OpenCV, installs
# python/ into it with its own copy of the library (no package index, no build
# isolation: nothing is downloaded; numpy is Debian's, so pip resolves no
# dependency) and runs the package's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
prefix=build/python/prefix
venv=build/python/venv
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
VELMORA_LIBRARY_DIR="$PWD/$prefix/lib" "$venv/bin/pip" install --quiet --no-index \
  --no-build-isolation --force-reinstall --no-deps ./python
# The installed package is what the tests import (run from outside python/).
VELMORA_TOOL="$PWD/build/release/tools/velmora" VELMORA_HEADER="$PWD/include/velmora.h" \
  VELMORA_README="$PWD/README.md" \
  "$venv/bin/python" -m pytest -q python/tests "$@"
