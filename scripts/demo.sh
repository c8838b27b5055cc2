#!/usr/bin/env bash
# Builds Velmora and runs the demo: writes its images into ./demo-out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target velmora_tool
build/release/tools/velmora demo --out demo-out
