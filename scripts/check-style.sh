#!/usr/bin/env bash
# Fails on C and C++ files that clang-format would change (.clang-format holds the
# style), on an export registry or catalogue that is stale or disagrees with
# src/frame/velmora.def and the header, or a per-export table (tool, Python,
# explainer, test calls, fuzzer, battery, benchmarks) that misses an export, and on a
# src/filter/median_networks.h that is not what scripts/median_networks.py writes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
python3 scripts/catalogue.py --check
python3 scripts/median_networks.py --check
echo "style check: formatting, export registry and tables, generated networks agree"
