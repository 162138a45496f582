#!/usr/bin/env bash
# create-methods.sh - each method of `zipkit create -Z` against its library's own command-line tool
# at the same level on one file (bzip2 -9, xz -6, zstd -3, gzip -6 for Deflate), and Deflate with
# AES-256 against Deflate alone, in one run. Prints the median wall and processor time over REPS
# runs, the output size and zipkit's times relative to the tool's (AES: relative to Deflate alone).
#
# Usage: bench/create-methods.sh [REPS]   (default 3)
# Environment: METHODS (default "bzip2 xz zstd deflate"; AES runs with deflate), INPUT (default:
#              the 200 MB text of bench/create-pieces.sh, made when missing, cut to SIZE_MB), SIZE_MB (default 50), ZIPKIT (default: build/bench or build/release),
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
# timed OUTPUT COMMAND...: "WALL CPU", the medians of COMMAND's wall time and of its processor time
# (user and system, all threads) over reps runs in the work folder. Processor time barely moves
# when other programs share the machine; wall time does.
timed() {
  local out=$1 walls=() cpus=()
  shift
  for _ in $(seq "$reps"); do
    rm -f "$work/$out"
    local measured
    measured=$(cd "$work" && /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -1)
    walls+=("$(awk '{ print $1 }' <<<"$measured")")
    cpus+=("$(awk '{ print $2 + $3 }' <<<"$measured")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}

cp -f "$input" "$work/$name" 2>/dev/null || true
printf '%-22s %9s %9s %12s %9s %9s\n' run wall_s cpu_s size_bytes wall_rel cpu_rel
row() {  # row LABEL "WALL CPU" FILE "BASE_WALL BASE_CPU"
  local wall cpu base_wall base_cpu
  read -r wall cpu <<<"$2"
  read -r base_wall base_cpu <<<"$4"
  printf '%-22s %9.3f %9.3f %12d %9.3f %9.3f\n' "$1" "$wall" "$cpu" "$(stat -c %s "$work/$3")" \
    "$(awk "BEGIN { print $wall / $base_wall }")" "$(awk "BEGIN { print $cpu / $base_cpu }")"
}
while read -r method level tool; do
  [[ " ${METHODS:-bzip2 xz zstd deflate} " == *" $method "* ]] || continue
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
[[ " ${METHODS:-deflate} " == *" deflate "* ]] || exit 0
t_plain=$(timed plain.zip "$zipkit" create -o plain.zip "$name" -T 1)
t_aes=$(timed aes.zip "$zipkit" create -o aes.zip "$name" -T 1 -p benchmark)
row "zipkit deflate" "$t_plain" plain.zip "$t_plain"
row "zipkit deflate + AES" "$t_aes" aes.zip "$t_plain"
