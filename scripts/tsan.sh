#!/usr/bin/env bash
# Builds the concurrency test under ThreadSanitizer and runs it: every export from
# several threads at once on distinct buffers, the first calls of the lazily computed
# constants among them. Any data race fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan
