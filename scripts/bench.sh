#!/usr/bin/env bash
# Builds the Release benchmark tree (build/bench), makes the benchmark corpus when it is missing and
# runs every benchmark program, then the whole-archive extraction comparison.
# Usage: scripts/bench.sh [PATTERN]   runs only the programs whose name contains PATTERN
#        (bench_crc32, bench_inflate, ..., or extract-compare).
set -euo pipefail
cd "$(dirname "$0")/.."
pattern="${1:-}"
scripts/install-deps.sh core
scripts/make-bench-corpus.sh build/bench-corpus
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DABZ_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target benches -- -j2
# The extraction comparison needs the zipkit tool once it exists.
if ninja -C build/bench -t targets all 2>/dev/null | grep -q '^zipkit:'; then
  cmake --build build/bench --target zipkit -- -j2
fi

export ABZ_BENCH_CORPUS="$PWD/build/bench-corpus"
for program in build/bench/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [[ -z $pattern || $name == *"$pattern"* ]] || continue
  echo "== $name ($(date -u '+%Y-%m-%d %H:%M UTC')) =="
  "$program"
done
if [[ -z $pattern || extract-compare == *"$pattern"* ]] && [ -x bench/extract-compare.sh ]; then
  echo "== extract-compare ($(date -u '+%Y-%m-%d %H:%M UTC')) =="
  bench/extract-compare.sh
fi
if [[ -z $pattern || create-compare == *"$pattern"* ]] && [ -x bench/create-compare.sh ]; then
  echo "== create-compare ($(date -u '+%Y-%m-%d %H:%M UTC')) =="
  bench/create-compare.sh
fi
