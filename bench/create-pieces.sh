#!/usr/bin/env bash
# create-pieces.sh - one big member on all cores: `zipkit create -T N` of a single text file
# (200 MB by default) against `-T 1`, in one run. Prints for each thread count the median wall
# time over REPS runs (after one untimed warm-up), the archive's size, the wall time relative to
# -T 1 and the size difference (and against one zlib stream over the whole file, as members over
# 16 MiB were written before they went in pieces), checks that the archives are byte-identical (the pieces do not
# depend on the thread count) and that `unzip -tq` accepts them.
#
# Usage: bench/create-pieces.sh [REPS]   (default 3)
# Environment: THREADS (default "1 2"), SIZE_MB (default 200), LEVEL (default 6),
#              ZIPKIT (default: the zipkit of build/bench or build/release), WORKDIR
#              (default build/bench-pieces).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-3}"
size_mb="${SIZE_MB:-200}"
level="${LEVEL:-6}"
work="${WORKDIR:-$PWD/build/bench-pieces}"
read -r -a threads <<<"${THREADS:-1 2}"

zipkit="${ZIPKIT:-}"
if [ -z "$zipkit" ]; then
  for candidate in build/bench/tools/zipkit build/release/tools/zipkit; do
    [ -f "$candidate" ] && [ -x "$candidate" ] && { zipkit="$PWD/$candidate"; break; }
  done
fi
[ -n "$zipkit" ] || { echo "create-pieces: no zipkit built (cmake --build build/release --target zipkit)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "create-pieces: needs Info-ZIP unzip" >&2; exit 1; }

mkdir -p "$work"
input="$work/text-${size_mb}MB.txt"
if [ ! -f "$input" ] || [ "$(stat -c %s "$input")" -ne $((size_mb * 1000000)) ]; then
  # Text that compresses like prose and logs (about 3:1 with Deflate), the same on every run.
  python3 - "$input" "$size_mb" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2]) * 1000000
rng = random.Random(20240601)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 11))) for _ in range(20000)]
with open(path, 'w') as out:
    written = 0
    while written < size:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 16))) + ' %d\n' % rng.randint(0, 99999)
        line = line[:size - written]
        out.write(line)
        written += len(line)
PY
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A wall size
for t in "${threads[@]}"; do
  archive="$work/T$t.zip"
  rm -f "$archive"
  (cd "$work" && "$zipkit" create -o "$archive" "$(basename "$input")" "-$level" -T "$t" >/dev/null)  # warm-up
  times=()
  for _ in $(seq "$reps"); do
    rm -f "$archive"
    start=$(date +%s.%N)
    (cd "$work" && "$zipkit" create -o "$archive" "$(basename "$input")" "-$level" -T "$t" >/dev/null)
    end=$(date +%s.%N)
    times+=("$(awk "BEGIN { print $end - $start }")")
  done
  wall[$t]=$(printf '%s\n' "${times[@]}" | median)
  size[$t]=$(stat -c %s "$archive")
  unzip -tq "$archive" >/dev/null || { echo "create-pieces: unzip rejects $archive" >&2; exit 1; }
done

base="${threads[0]}"
# What one zlib stream over the whole file gives (how members were written before the pieces).
one=$(python3 -c "import sys, zlib; c = zlib.compressobj($level, zlib.DEFLATED, -15); print(len(c.compress(open(sys.argv[1], 'rb').read()) + c.flush()))" "$input")
echo "one zlib stream at level $level: $one bytes of Deflate data"
printf '%-8s %10s %12s %10s %10s %10s %s\n' threads wall_s size_bytes wall_rel size_diff vs_one identical
for t in "${threads[@]}"; do
  same=yes
  cmp -s "$work/T$base.zip" "$work/T$t.zip" || same=no
  printf '%-8s %10.3f %12d %10.3f %9.3f%% %9.3f%% %s\n' "$t" "${wall[$t]}" "${size[$t]}" \
    "$(awk "BEGIN { print ${wall[$t]} / ${wall[$base]} }")" \
    "$(awk "BEGIN { print 100 * (${size[$t]} - ${size[$base]}) / ${size[$base]} }")" \
    "$(awk "BEGIN { print 100 * (${size[$t]} - $one) / $one }")" "$same"
done
