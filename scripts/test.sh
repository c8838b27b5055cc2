#!/usr/bin/env bash
# Builds Velmora and runs every test: the release build (once with the kernels the
# processor allows, once with the plain kernels forced), then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    VELMORA_CPU=plain ctest --preset "$preset" -j "$jobs" --output-on-failure | tail -3
  fi
done
