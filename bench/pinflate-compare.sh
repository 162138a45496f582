#!/usr/bin/env bash
# pinflate-compare.sh - one big member decoded on all cores against one core: makes a text-like
# file of MEGABYTES (default 300) once into build/bench-pinflate, packs it with Info-ZIP zip -6
# (Deflate) and 7-Zip -mm=Deflate64 -mx5, and runs bench_pinflate on both archives.
#   bash bench/pinflate-compare.sh [MEGABYTES] [REPS] [THREADS]
# Needs a Release tree with the benchmarks: cmake -B build/release -DCMAKE_BUILD_TYPE=Release
# -DABZ_BUILD_BENCH=ON, then cmake --build build/release --target bench_pinflate.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes="${1:-300}"
reps="${2:-3}"
threads="${3:-2}"
bench=build/release/bench/bench_pinflate
work=build/bench-pinflate
mkdir -p "$work"
data="$work/data-$megabytes"
if [ ! -f "$data" ]; then "$bench" make "$data" "$megabytes"; fi
if [ ! -f "$work/deflate-$megabytes.zip" ]; then
  (cd "$work" && zip -q -6 "deflate-$megabytes.zip" "data-$megabytes")
fi
if [ ! -f "$work/deflate64-$megabytes.zip" ]; then
  (cd "$work" && 7z a -tzip -mm=Deflate64 -mx5 -bd "deflate64-$megabytes.zip" "data-$megabytes" >/dev/null)
fi
echo "cores: $(nproc)"
for archive in "deflate-$megabytes.zip" "deflate64-$megabytes.zip"; do
  echo "== $archive ($(stat -c %s "$work/$archive") bytes)"
  "$bench" "$work/$archive" "$reps" "$threads"
done
