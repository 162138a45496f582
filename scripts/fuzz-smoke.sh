#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/fuzz_*.cpp) with clang, ASan and UBSan in build/fuzz and runs
# each one briefly: scripts/fuzz-smoke.sh [SECONDS_PER_TARGET, default 25] [NAME_FILTER]
# Seeds: tests/data/fuzz/<target>/ when it exists, otherwise the public ZIP corpus (tests/data/corpus);
# fuzz_archive gets both.
# A crash, a leak or a sanitizer report fails the script; the reproducer stays in build/fuzz/findings:
# keep it as tests/data/fuzz/<target>/crash-<what> so that ctest replays it (tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
filter="${2:-}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DABZ_BUILD_FUZZ=ON -DABZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j2
mkdir -p "$build/findings"
status=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  seeds=tests/data/fuzz/$name
  [ -d "$seeds" ] || seeds=tests/data/corpus
  # The whole-archive target starts from its own seeds (ZIP64 records, descriptors, overlaps) and
  # the public corpus.
  extra_seeds=()
  [[ "$name" == fuzz_archive && "$seeds" != tests/data/corpus ]] && extra_seeds=(tests/data/corpus)
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "== $name: ${seconds}s, seeds from $seeds"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "$work" "$seeds" "${extra_seeds[@]}" >"$build/$name.log" 2>&1; then
    echo "!! $name failed; last lines of $build/$name.log:"
    tail -n 30 "$build/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$name.log" | tail -n 2 || true
  fi
done
exit $status
