#!/usr/bin/env bash
# stream-compare.sh - extraction from a pipe: `cat A.zip | zipkit extract - -d DIR` against zipkit
# extracting the same file (-T 1, one member after another as the pipe does, and -T 2), against
# itself with -T 1 (no workers: every member decoded on the reading thread) and
# against `cat A.zip | bsdtar -xf -`, and fed as a download arrives (bench/paced-send.py: 1 MiB
# bursts at PACE_MBPS, default 150 MB/s) with and without the workers (-T 1), on the
# corpus archives, in one run. Each way extracts each archive into an empty folder REPS times (after one
# untimed warm-up), the ways taking turns within each repetition; prints the median wall time,
# the median processor time of the whole pipeline (user + system, steadier on a busy machine), the
# median peak resident memory of the largest process, whether the files equal those zipkit writes
# from the file, and both times relative to zipkit -T 1 from the file.
#
# Usage: bench/stream-compare.sh [REPS]   (default 5)
# Environment: ABZ_BENCH_CORPUS (default build/bench-corpus), ZIPKIT (default build/bench/tools/zipkit),
#              WORKDIR (default build/bench-stream), ARCHIVES (names under zips/), PACE_MBPS.
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
corpus="${ABZ_BENCH_CORPUS:-$PWD/build/bench-corpus}"
work="${WORKDIR:-$PWD/build/bench-stream}"
zipkit="${ZIPKIT:-$PWD/build/bench/tools/zipkit}"
pace="${PACE_MBPS:-150}"
read -r -a archives <<<"${ARCHIVES:-infozip-deflate6 infozip-stored 7z-deflate64 big-single-deflate6}"

[ -x /usr/bin/time ] || { echo "stream-compare: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
[ -x "$zipkit" ] || { echo "stream-compare: no zipkit at $zipkit (cmake --build build/bench --target zipkit)" >&2; exit 1; }
for a in "${archives[@]}"; do
  [ -f "$corpus/zips/$a.zip" ] || { echo "stream-compare: no $corpus/zips/$a.zip (scripts/make-bench-corpus.sh)" >&2; exit 1; }
done

names=(file-T1 file-T2 pipe-T1 pipe bsdtar-pipe paced-T1 paced)
declare -A commands=(
  [file-T1]="'$zipkit' extract ARCHIVE -d DIR -T 1"
  [file-T2]="'$zipkit' extract ARCHIVE -d DIR -T 2"
  [pipe-T1]="cat ARCHIVE | '$zipkit' extract - -d DIR -T 1"
  [pipe]="cat ARCHIVE | '$zipkit' extract - -d DIR"
  [bsdtar-pipe]="cat ARCHIVE | bsdtar -xf - -C DIR"
  [paced-T1]="python3 bench/paced-send.py ARCHIVE $pace | '$zipkit' extract - -d DIR -T 1"
  [paced]="python3 bench/paced-send.py ARCHIVE $pace | '$zipkit' extract - -d DIR"
)
command -v bsdtar >/dev/null || names=(file-T1 file-T2 pipe-T1 pipe paced-T1 paced)

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One extraction into a fresh folder: prints "wall-seconds cpu-seconds kilobytes status".
run_once() {
  local template=$1 archive=$2 dir=$work/out
  rm -rf "$dir" && mkdir -p "$dir"
  local cmd=${template//ARCHIVE/\'$archive\'}
  cmd=${cmd//DIR/\'$dir\'}
  local start end status=0 user sys rss
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/usage" bash -c "$cmd" >/dev/null 2>"$work/stderr" || status=$?
  end=$(date +%s.%N)
  read -r user sys rss < <(tail -n1 "$work/usage")
  echo "$(calc "$end - $start") $(calc "$user + $sys") $rss $status"
}

mkdir -p "$work"
echo "stream-compare: $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg), $reps runs each"
printf '%-22s %-12s %9s %9s %9s %6s %9s %9s\n' archive way wall-s cpu-s peak-MB same wall-x cpu-x
for a in "${archives[@]}"; do
  archive="$corpus/zips/$a.zip"
  rm -rf "$work/reference" && mkdir -p "$work/reference"
  "$zipkit" extract "$archive" -d "$work/reference" -T 1 >/dev/null 2>&1
  declare -A wall=() cpu=() walls=() cpus=() rsss=() status=() same=()
  for name in "${names[@]}"; do
    run_once "${commands[$name]}" "$archive" >/dev/null  # warm-up
    status[$name]=0
  done
  # The ways take turns within each repetition, so that the machine's ups and downs fall on all
  # of them alike and the ratios stay steadier than the times.
  for ((i = 0; i < reps; i++)); do
    for name in "${names[@]}"; do
      read -r w c r s < <(run_once "${commands[$name]}" "$archive")
      walls[$name]+="$w " cpus[$name]+="$c " rsss[$name]+="$r "
      [ "$s" = 0 ] || status[$name]=$s
      if ((i == 0)); then
        same[$name]=yes
        diff -r -q "$work/reference" "$work/out" >/dev/null 2>&1 || same[$name]=no
      fi
    done
  done
  for name in "${names[@]}"; do
    [ "${status[$name]}" = 0 ] || same[$name]="rc=${status[$name]}"
    wall[$name]=$(printf '%s\n' ${walls[$name]} | median)
    cpu[$name]=$(printf '%s\n' ${cpus[$name]} | median)
    peak=$(printf '%s\n' ${rsss[$name]} | median)
    printf '%-22s %-12s %9.3f %9.3f %9.1f %6s %9.2f %9.2f\n' "$a" "$name" "${wall[$name]}" "${cpu[$name]}" \
      "$(calc "$peak / 1024")" "${same[$name]}" "$(calc "${wall[$name]} / ${wall[file-T1]}")" \
      "$(calc "${cpu[$name]} / ${cpu[file-T1]}")"
  done
  unset wall cpu walls cpus rsss status same
done
