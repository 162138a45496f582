#!/usr/bin/env bash
# edit-delete.sh - removing one member from a 1 GB archive: `zipkit delete` against `zip -d` and
# `7z d` in one run. The archive holds ten stored members of 100 MB of random bytes; each run
# deletes the fifth from a fresh copy, so every tool copies the same 900 MB. Prints the median
# wall time over REPS runs and the ratio to zipkit's.
#
# Usage: bench/edit-delete.sh [REPS]   (default 3)
# Environment: ZIPKIT (default: build/bench or build/release), WORKDIR (default build/bench-edit).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-3}"
work="${WORKDIR:-$PWD/build/bench-edit}"
zipkit="${ZIPKIT:-}"
if [ -z "$zipkit" ]; then
  for candidate in build/bench/tools/zipkit build/release/tools/zipkit; do
    [ -x "$candidate" ] && { zipkit="$PWD/$candidate"; break; }
  done
fi
[ -n "$zipkit" ] || { echo "edit-delete: no zipkit built (cmake --build build/release --target zipkit)" >&2; exit 1; }
for tool in zip 7z; do command -v "$tool" >/dev/null || { echo "edit-delete: needs $tool" >&2; exit 1; }; done

mkdir -p "$work/tree"
for i in $(seq 0 9); do
  [ -f "$work/tree/part$i.bin" ] || head -c 100000000 /dev/urandom >"$work/tree/part$i.bin"
done
[ -f "$work/base.zip" ] || (cd "$work/tree" && "$zipkit" create ../base.zip . -Z store -T 1 >/dev/null)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# once COMMAND...: wall time of COMMAND on a fresh copy of the archive (work/edit.zip), the copy
# written out first so that no tool pays for the one before it.
once() {
  cp "$work/base.zip" "$work/edit.zip"
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}

# The tools take turns within each repetition, so a machine that gets busier hurts all alike.
declare -A times
for _ in $(seq "$reps"); do
  times[zipkit]+="$(once "$zipkit" delete "$work/edit.zip" part4.bin) "
  times[zip]+="$(once zip -q -d "$work/edit.zip" part4.bin) "
  times[7z]+="$(once 7z d "$work/edit.zip" part4.bin) "
done
t_zipkit=$(printf '%s\n' ${times[zipkit]} | median)
printf '%-16s %9s %9s\n' run wall_s relative
for tool in zipkit zip 7z; do
  t=$(printf '%s\n' ${times[$tool]} | median)
  printf '%-16s %9.3f %9.2f\n' "$tool" "$t" "$(awk "BEGIN { print $t / $t_zipkit }")"
done
rm -f "$work/edit.zip"
