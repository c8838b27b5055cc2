#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the seed corpus and the saved crash inputs,
# then fuzzes each target for a fixed time (FUZZ_SECONDS, 45 by default, at most 60),
# all targets side by side. Any crash, sanitizer report, leak or timeout fails; the
# input that caused it is left in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
seconds=${FUZZ_SECONDS:-45}
[ "$seconds" -gt 60 ] && seconds=60
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-4}"
ctest --preset fuzz

# An allocation above 64 MiB fails as exhaustion of memory would, rather than
# ending the run: the exports must turn it into the result 0.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=64"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
targets=(exports load_bitmap tool_image)
pids=()
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  artifacts="build/fuzz/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  "build/fuzz/fuzz/velmora_fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -E '^#[0-9]+.*DONE' "build/fuzz/$target.log" | tail -1)"
  else
    status=1
    echo "fuzz $target FAILED; log build/fuzz/$target.log:" >&2
    tail -60 "build/fuzz/$target.log" >&2
  fi
done
exit $status
