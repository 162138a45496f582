#!/usr/bin/env bash
# before-after.sh - two zipkit builds side by side in one run, taking turns: whole-archive
# extraction from the file with -T 1 and -T 2 and from a pipe, on the corpus archives. Prints for
# each way and build the median wall time, the median processor time (user + system, steadier on a
# busy machine) and the median peak resident memory, and the new build's times relative to the old.
#
# Usage: bench/before-after.sh OLD_ZIPKIT NEW_ZIPKIT [REPS]   (default 5)
# Environment: ABZ_BENCH_CORPUS (default build/bench-corpus), WORKDIR (default build/bench-before-after),
#              ARCHIVES (names under zips/, default "infozip-deflate6 big-single-deflate6").
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1 new=$2 reps=${3:-5}
corpus="${ABZ_BENCH_CORPUS:-$PWD/build/bench-corpus}"
work="${WORKDIR:-$PWD/build/bench-before-after}"
read -r -a archives <<<"${ARCHIVES:-infozip-deflate6 big-single-deflate6}"
[ -x /usr/bin/time ] || { echo "before-after: needs /usr/bin/time" >&2; exit 1; }
mkdir -p "$work"

# run BUILD WAY ARCHIVE: one extraction into an empty folder; prints "wall cpu rss_kb".
run() {
  local zipkit=$1 way=$2 zip=$3 out="$work/out"
  rm -rf "$out"
  case $way in
    file-T1) /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$zipkit" extract "$zip" -d "$out" -T 1 >/dev/null 2>&1 ;;
    file-T2) /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$zipkit" extract "$zip" -d "$out" -T 2 >/dev/null 2>&1 ;;
    pipe) /usr/bin/time -f '%e %U %S %M' -o "$work/t" sh -c "cat '$zip' | '$zipkit' extract - -d '$out'" >/dev/null 2>&1 ;;
  esac
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/t"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-22s %-8s %8s %8s %9s %8s %8s\n' archive way build wall_s cpu_s rss_MB "new/old(cpu)"
for name in "${archives[@]}"; do
  zip="$corpus/zips/$name.zip"
  for way in file-T1 file-T2 pipe; do
    : >"$work/old.txt"
    : >"$work/new.txt"
    run "$old" "$way" "$zip" >/dev/null  # warm-up
    for ((i = 0; i < reps; i++)); do
      run "$old" "$way" "$zip" >>"$work/old.txt"
      run "$new" "$way" "$zip" >>"$work/new.txt"
    done
    for build in old new; do
      wall=$(cut -d' ' -f1 "$work/$build.txt" | median)
      cpu=$(cut -d' ' -f2 "$work/$build.txt" | median)
      rss=$(cut -d' ' -f3 "$work/$build.txt" | median)
      eval "${build}_cpu=$cpu ${build}_wall=$wall"
      printf '%-22s %-8s %8s %8s %9s %8.1f' "$name" "$way" "$build" "$wall" "$cpu" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
      if [ "$build" = new ]; then
        printf ' %8.2f (wall %.2f)' "$(awk -v a="$new_cpu" -v b="$old_cpu" 'BEGIN { print a / b }')" \
          "$(awk -v a="$new_wall" -v b="$old_wall" 'BEGIN { print a / b }')"
      fi
      printf '\n'
    done
  done
done
