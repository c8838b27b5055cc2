#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the seed corpus and the saved crash inputs,
# then fuzzes each target for a fixed time (FUZZ_SECONDS, 45 by default, at most 60),
# all targets side by side; the export target runs twice, once with the kernels the
# processor allows and once with the plain kernels forced. Any crash, sanitizer report, leak or timeout fails; the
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
# Each run: name, target, kernel level (VELMORA_CPU; empty for the processor's own).
runs=("exports exports " "exports-plain exports plain" "load_bitmap load_bitmap "
      "tool_image tool_image ")
pids=()
for run in "${runs[@]}"; do
  read -r name target level <<<"$run"
  corpus="build/fuzz/corpus/$name"
  artifacts="build/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  VELMORA_CPU="$level" "build/fuzz/fuzz/velmora_fuzz_$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" >"build/fuzz/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  read -r name _ <<<"${runs[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -E '^#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -1)"
  else
    status=1
    echo "fuzz $name FAILED; log build/fuzz/$name.log:" >&2
    tail -60 "build/fuzz/$name.log" >&2
  fi
done
exit $status
