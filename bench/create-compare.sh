#!/usr/bin/env bash
# create-compare.sh - writing an archive: `zipkit create -6` against Info-ZIP `zip -6 -r` on the
# benchmark corpus, in one run. Each tool archives the corpus folder REPS times (after one untimed
# warm-up); prints the median wall time, the median processor time (user + system), the median peak
# resident memory, the archive's size, whether `unzip -tq` accepts it, and wall time and size
# relative to zip -6.
#
# Usage: bench/create-compare.sh [REPS]   (default 5)
# zipkit runs with each worker count of THREADS (default "1 2"), shown as zipkit-T1, zipkit-T2.
# Environment: THREADS, LEVEL (default 6), ABZ_BENCH_CORPUS (default build/bench-corpus),
#              ZIPKIT (default: the zipkit of build/bench), WORKDIR (default build/bench-create).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
level="${LEVEL:-6}"
corpus="${ABZ_BENCH_CORPUS:-$PWD/build/bench-corpus}"
work="${WORKDIR:-$PWD/build/bench-create}"

[ -x /usr/bin/time ] || { echo "create-compare: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -d "$corpus/corpus" ] || { echo "create-compare: no $corpus/corpus (scripts/make-bench-corpus.sh)" >&2; exit 1; }
command -v zip >/dev/null || { echo "create-compare: needs Info-ZIP zip" >&2; exit 1; }

zipkit="${ZIPKIT:-}"
if [ -z "$zipkit" ]; then
  for candidate in build/bench/tools/zipkit build/release/tools/zipkit; do
    [ -f "$candidate" ] && [ -x "$candidate" ] && { zipkit="$PWD/$candidate"; break; }
  done
fi
[ -n "$zipkit" ] || { echo "create-compare: no zipkit built (cmake --build build/bench --target zipkit)" >&2; exit 1; }

# tool name -> command run inside the corpus folder; OUT is the archive to write.
names=(zip)
declare -A commands=([zip]="zip -q -r -$level OUT .")
read -r -a threads <<<"${THREADS:-1 2}"
for t in "${threads[@]}"; do
  names+=("zipkit-T$t")
  commands[zipkit-T$t]="$zipkit create -o OUT . -$level -T $t"
done

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One archive written afresh: prints "wall-seconds cpu-seconds kilobytes status".
run_once() {
  local template=$1 out=$work/out.zip
  rm -f "$out"
  local cmd=${template//OUT/$out}
  local start end status=0 user sys rss
  start=$(date +%s.%N)
  # shellcheck disable=SC2086 # the template is split into words on purpose
  (cd "$corpus/corpus" && /usr/bin/time -f '%U %S %M' -o "$work/usage" $cmd >/dev/null 2>"$work/stderr") || status=$?
  end=$(date +%s.%N)
  read -r user sys rss < <(tail -n1 "$work/usage")
  echo "$(calc "$end - $start") $(calc "$user + $sys") $rss $status"
}

mkdir -p "$work"
echo "archive the corpus at level $level, median of $reps (wall and processor seconds; peak RSS in MiB)"
echo "corpus: $corpus/corpus ($(du -sb "$corpus/corpus" | cut -f1) bytes, $(find "$corpus/corpus" -type f | wc -l) files); load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %8s %8s %8s %12s %7s %9s %9s\n' tool wall cpu 'RSS MiB' 'size' 'unzip' 'wall/zip' 'size/zip'
declare -A secs=() cpu=() rss=() size=() valid=()
for tool in "${names[@]}"; do
  run_once "${commands[$tool]}" >/dev/null # warm-up: page cache
  times=() cpus=() mems=()
  for ((r = 0; r < reps; r++)); do
    read -r s c m status < <(run_once "${commands[$tool]}")
    [ "$status" = 0 ] || { echo "$tool failed (exit $status): $(head -c 200 "$work/stderr")" >&2; exit 1; }
    times+=("$s") cpus+=("$c") mems+=("$m")
  done
  secs[$tool]=$(printf '%s\n' "${times[@]}" | median)
  cpu[$tool]=$(printf '%s\n' "${cpus[@]}" | median)
  rss[$tool]=$(printf '%s\n' "${mems[@]}" | median)
  size[$tool]=$(stat -c %s "$work/out.zip")
  valid[$tool]=yes
  unzip -tq "$work/out.zip" >/dev/null 2>&1 || valid[$tool]=NO
done
for tool in "${names[@]}"; do
  printf '%-10s %8.3f %8.3f %8.1f %12d %7s %9s %9s\n' "$tool" "${secs[$tool]}" "${cpu[$tool]}" \
    "$(calc "${rss[$tool]} / 1024")" "${size[$tool]}" "${valid[$tool]}" \
    "$(printf '%.2fx' "$(calc "${secs[$tool]} / ${secs[zip]}")")" \
    "$(printf '%.4fx' "$(calc "${size[$tool]} / ${size[zip]}")")"
done
rm -rf "$work"
