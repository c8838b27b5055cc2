#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over the
# library's sources: src/, tharnic/ and explain/, from the release preset's
# compile_commands.json (configuring is enough: no generated header is needed), one
# file per core at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
run-clang-tidy -p build/release -j "$(nproc)" -quiet "$PWD/(src|tharnic|explain)/" \
  >build/release/clang-tidy.log 2>&1 || {
  grep -E "(warning|error):" -A3 build/release/clang-tidy.log >&2 || cat build/release/clang-tidy.log >&2
  exit 1
}
echo "clang-tidy: $(grep -c '"file": "'"$PWD"'/\(src\|tharnic\|explain\)/' build/release/compile_commands.json) files, no finding"
