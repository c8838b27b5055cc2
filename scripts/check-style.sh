#!/usr/bin/env bash
# Fails on C and C++ files that clang-format would change (.clang-format holds the
# style), and on an export registry or catalogue that is stale or disagrees with
# src/frame/velmora.def and the header, or a per-export table (tool, Python,
# explainer, test calls, fuzzer, battery, benchmarks) that misses an export.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
python3 scripts/catalogue.py --check
echo "style check: formatting, export registry and tables agree"
