#!/usr/bin/env bash
# extract-compare.sh - whole-archive extraction: zipkit against bsdtar, 7z and unzip on the corpus
# archives, in one run. Each tool extracts each archive into an empty directory REPS times (after one
# untimed warm-up); prints the median wall time, the median processor time (user + system, steadier
# than wall time on a busy machine), the median peak resident memory, the number of files written,
# whether they equal the corpus files byte for byte, and both times relative to the fastest peer.
#
# Usage: bench/extract-compare.sh [REPS]   (default 5)
# zipkit runs with each worker count of THREADS (default "1 2": -T 1 is one member after another,
# -T 2 two workers), shown as zipkit-T1, zipkit-T2; peers are only the other tools.
# Environment: THREADS, ABZ_BENCH_CORPUS (default build/bench-corpus), ZIPKIT (default: the zipkit of build/bench),
#              WORKDIR (default build/bench-extract; needs about 150 MB free), ARCHIVES (names under zips/,
#              or the made-up archives below).
# Two made-up archives, made once with Info-ZIP zip -6 into build/bench-synthetic: small-files (20,000
# files of 1-4 KB of seeded words in 100 folders) and one-member (a single 500 MB member of seeded
# words; extracting it needs 1 GB free).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
corpus="${ABZ_BENCH_CORPUS:-$PWD/build/bench-corpus}"
work="${WORKDIR:-$PWD/build/bench-extract}"
read -r -a archives <<<"${ARCHIVES:-infozip-deflate6 infozip-deflate9 7z-deflate64}"

synthetic="$PWD/build/bench-synthetic"

# Makes a made-up archive and the folder it was made from, once.
make_synthetic() {
  local name=$1
  [ -f "$synthetic/$name.zip" ] && return
  mkdir -p "$synthetic/$name"
  python3 - "$name" "$synthetic/$name" <<'PY'
import os, random, sys
name, root = sys.argv[1], sys.argv[2]
rng = random.Random(15)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
def text(size):
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + b" %d\n" % rng.randint(0, 100000)
    return bytes(out[:size])
if name == "small-files":
    for i in range(20000):
        folder = os.path.join(root, "d%02d" % (i % 100))
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, "f%05d.txt" % i), "wb").write(text(rng.randint(1024, 4096)))
else:
    block = text(20_000_000)
    with open(os.path.join(root, "big.txt"), "wb") as f:
        for i in range(25):
            f.write(block[i * 7919:] + block[:i * 7919])
PY
  (cd "$synthetic/$name" && zip -q -r -6 "../$name.zip" .)
}

# The archive of a name, and the folder its extraction must equal.
archive_path() { case $1 in small-files | one-member) echo "$synthetic/$1.zip" ;; *) echo "$corpus/zips/$1.zip" ;; esac; }
source_tree() { case $1 in small-files | one-member) echo "$synthetic/$1" ;; *) echo "$corpus/corpus" ;; esac; }

[ -x /usr/bin/time ] || { echo "extract-compare: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
for a in "${archives[@]}"; do
  case $a in small-files | one-member) make_synthetic "$a"; continue ;; esac
  [ -f "$corpus/zips/$a.zip" ] || { echo "extract-compare: no $corpus/zips/$a.zip (scripts/make-bench-corpus.sh)" >&2; exit 1; }
done

zipkit="${ZIPKIT:-}"
if [ -z "$zipkit" ]; then
  for candidate in build/bench/tools/zipkit build/bench/tools/zipkit/zipkit; do
    [ -f "$candidate" ] && [ -x "$candidate" ] && { zipkit="$PWD/$candidate"; break; }
  done
fi
sevenz=$(command -v 7zz || command -v 7z || true)

# tool name -> command template; ARCHIVE and DIR are substituted.
names=()
declare -A commands
add_tool() { names+=("$1"); commands[$1]=$2; }
read -r -a threads <<<"${THREADS:-1 2}"
if [ -n "$zipkit" ]; then
  for t in "${threads[@]}"; do add_tool "zipkit-T$t" "$zipkit extract ARCHIVE -d DIR -T $t"; done
fi
command -v bsdtar >/dev/null && add_tool bsdtar "bsdtar -xf ARCHIVE -C DIR"
[ -n "$sevenz" ] && add_tool 7z "$sevenz x -y -bd -bso0 -bsp0 -oDIR ARCHIVE"
command -v unzip >/dev/null && add_tool unzip "unzip -q -o ARCHIVE -d DIR"
[ -n "$zipkit" ] || echo "extract-compare: no zipkit tool built yet (cmake --build build/bench --target zipkit); peers only"

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One extraction into a fresh directory: prints "wall-seconds cpu-seconds kilobytes status".
run_once() {
  local template=$1 archive=$2 dir=$work/out
  rm -rf "$dir" && mkdir -p "$dir"
  local cmd=${template//ARCHIVE/$archive}
  cmd=${cmd//DIR/$dir}
  local start end status=0 user sys rss
  start=$(date +%s.%N)
  # shellcheck disable=SC2086 # the template is split into words on purpose
  /usr/bin/time -f '%U %S %M' -o "$work/usage" $cmd >/dev/null 2>"$work/stderr" || status=$?
  end=$(date +%s.%N)
  read -r user sys rss < <(tail -n1 "$work/usage")
  echo "$(calc "$end - $start") $(calc "$user + $sys") $rss $status"
}

mkdir -p "$work"
echo "whole-archive extraction, median of $reps (wall and processor seconds; peak RSS in MiB; files written)"
echo "corpus: $corpus"
printf '%-18s %-9s %8s %8s %8s %6s %6s %9s %9s\n' archive tool wall cpu 'RSS MiB' files same 'wall/peer' 'cpu/peer'
for a in "${archives[@]}"; do
  archive=$(archive_path "$a")
  declare -A secs=() cpu=() rss=() files=() same=() failed=()
  for tool in "${names[@]}"; do
    run_once "${commands[$tool]}" "$archive" >/dev/null # warm-up: page cache, first-touch costs
    times=() cpus=() mems=()
    for ((r = 0; r < reps; r++)); do
      read -r s c m status < <(run_once "${commands[$tool]}" "$archive")
      if [ "$status" != 0 ]; then failed[$tool]="exit $status: $(head -c 60 "$work/stderr" | tr '\n' ' ')"; break; fi
      times+=("$s") cpus+=("$c") mems+=("$m")
    done
    [ -n "${failed[$tool]:-}" ] && continue
    secs[$tool]=$(printf '%s\n' "${times[@]}" | median)
    cpu[$tool]=$(printf '%s\n' "${cpus[@]}" | median)
    rss[$tool]=$(printf '%s\n' "${mems[@]}" | median)
    files[$tool]=$(find "$work/out" -type f | wc -l)
    same[$tool]=yes
    diff -r -q "$work/out" "$(source_tree "$a")" >/dev/null 2>&1 || same[$tool]=NO
  done
  best="" bestcpu=""
  for tool in "${names[@]}"; do
    [[ "$tool" == zipkit* ]] || [ -z "${secs[$tool]:-}" ] && continue
    if [ -z "$best" ] || [ "$(calc "${secs[$tool]} < $best")" = 1 ]; then best=${secs[$tool]}; fi
    if [ -z "$bestcpu" ] || [ "$(calc "${cpu[$tool]} < $bestcpu")" = 1 ]; then bestcpu=${cpu[$tool]}; fi
  done
  for tool in "${names[@]}"; do
    if [ -n "${failed[$tool]:-}" ]; then
      printf '%-18s %-9s %s\n' "$a" "$tool" "cannot: ${failed[$tool]}"
      continue
    fi
    ratio="-" cpuratio="-"
    [ -n "$best" ] && ratio=$(printf '%.2fx' "$(calc "${secs[$tool]} / $best")")
    [ -n "$bestcpu" ] && cpuratio=$(printf '%.2fx' "$(calc "${cpu[$tool]} / $bestcpu")")
    printf '%-18s %-9s %8.3f %8.3f %8.1f %6d %6s %9s %9s\n' "$a" "$tool" "${secs[$tool]}" "${cpu[$tool]}" \
      "$(calc "${rss[$tool]} / 1024")" "${files[$tool]}" "${same[$tool]}" "$ratio" "$cpuratio"
  done
  unset secs cpu rss files same failed
done
rm -rf "$work"
