#!/usr/bin/env bash
# create-methods.sh - each method of `zipkit create -Z` against its library's own command-line tool
# at the same level on one file (bzip2 -9, xz -6, zstd -3, gzip -6 for Deflate), and Deflate with
# AES-256 against Deflate alone, in one run. Prints the median wall time over REPS runs, the output
# size and zipkit's time relative to the tool's (AES: relative to Deflate without it).
#
# Usage: bench/create-methods.sh [REPS]   (default 3)
# Environment: INPUT (default: the 200 MB text of bench/create-pieces.sh, made when missing, cut to
#              SIZE_MB), SIZE_MB (default 50), ZIPKIT (default: build/bench or build/release),
#              WORKDIR (default build/bench-methods).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-3}"
size_mb="${SIZE_MB:-50}"
work="${WORKDIR:-$PWD/build/bench-methods}"
zipkit="${ZIPKIT:-}"
if [ -z "$zipkit" ]; then
  for candidate in build/bench/tools/zipkit build/release/tools/zipkit; do
    [ -f "$candidate" ] && [ -x "$candidate" ] && { zipkit="$PWD/$candidate"; break; }
  done
fi
[ -n "$zipkit" ] || { echo "create-methods: no zipkit built (cmake --build build/release --target zipkit)" >&2; exit 1; }
for tool in bzip2 xz zstd gzip; do command -v "$tool" >/dev/null || { echo "create-methods: needs $tool" >&2; exit 1; }; done

mkdir -p "$work"
input="${INPUT:-}"
if [ -z "$input" ]; then
  full=build/bench-pieces/text-200MB.txt
  [ -f "$full" ] || THREADS=1 bash bench/create-pieces.sh 1 >/dev/null
  input="$work/text-${size_mb}MB.txt"
  [ -f "$input" ] || head -c $((size_mb * 1000000)) "$full" >"$input"
fi
name=$(basename "$input")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# timed OUTPUT COMMAND...: median wall time of COMMAND (run in the work folder) over reps runs.
timed() {
  local out=$1 times=()
  shift
  for _ in $(seq "$reps"); do
    rm -f "$work/$out"
    local start end
    start=$(date +%s.%N)
    (cd "$work" && "$@" >/dev/null)
    end=$(date +%s.%N)
    times+=("$(awk "BEGIN { print $end - $start }")")
  done
  printf '%s\n' "${times[@]}" | median
}

cp -f "$input" "$work/$name" 2>/dev/null || true
printf '%-22s %9s %12s %9s\n' run wall_s size_bytes relative
row() {  # row LABEL SECONDS FILE BASE_SECONDS
  printf '%-22s %9.3f %12d %9.3f\n' "$1" "$2" "$(stat -c %s "$work/$3")" "$(awk "BEGIN { print $2 / $4 }")"
}
while read -r method level tool; do
  t_tool=$(timed "$name.$method" sh -c "$tool -c '$name' > '$name.$method'")
  t_zip=$(timed "$method.zip" "$zipkit" create -o "$method.zip" "$name" -Z "$method" --level "$level" -T 1)
  row "$tool" "$t_tool" "$name.$method" "$t_tool"
  row "zipkit -Z $method $level" "$t_zip" "$method.zip" "$t_tool"
done <<'ROWS'
bzip2 9 bzip2 -9
xz 6 xz -6
zstd 3 zstd -3 -q
deflate 6 gzip -6
ROWS
t_plain=$(timed plain.zip "$zipkit" create -o plain.zip "$name" -T 1)
t_aes=$(timed aes.zip "$zipkit" create -o aes.zip "$name" -T 1 -p benchmark)
row "zipkit deflate" "$t_plain" plain.zip "$t_plain"
row "zipkit deflate + AES" "$t_aes" aes.zip "$t_plain"
