#!/usr/bin/env bash
# Builds the benchmark corpus and its archives (once): scripts/make-bench-corpus.sh [--force] [OUTDIR]
# OUTDIR defaults to build/bench-corpus. The corpus tool lives in $BENCH_CORPUS_TOOL (default
# ../shared/bench-corpus, beside the checkout); listed system files that this machine lacks are
# left out and named.
set -euo pipefail
cd "$(dirname "$0")/.."
force=0
[ "${1:-}" = "--force" ] && { force=1; shift; }
out="${1:-build/bench-corpus}"
tool="${BENCH_CORPUS_TOOL:-../shared/bench-corpus}"
archives=(infozip-deflate6 infozip-deflate9 infozip-stored infozip-zipcrypto6 7z-deflate64 7z-deflate-mx9
          big-single-deflate6)

complete() {
  [ -f "$out/SHA256SUMS" ] || return 1
  for a in "${archives[@]}"; do [ -f "$out/zips/$a.zip" ] || return 1; done
}

mkdir -p "$out"
exec 9>"$out.lock"
flock 9 # a second caller waits for the first one's corpus instead of racing it
if [ $force = 0 ] && complete; then
  echo "bench corpus: up to date in $out"
  exit 0
fi
[ -f "$tool/make-corpus.sh" ] || { echo "make-bench-corpus: no corpus tool in $tool" >&2; exit 1; }

# Stage the tool with the file list cut down to what exists here.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$tool/make-corpus.sh" "$tool/gendata.c" "$stage/"
: >"$stage/corpus-files.txt"
while IFS=$'\t' read -r cat size sum src; do
  if [[ $src == /* && ! -f $src ]]; then
    echo "make-bench-corpus: left out (missing here): $src" >&2
    continue
  fi
  printf '%s\t%s\t%s\t%s\n' "$cat" "$size" "$sum" "$src" >>"$stage/corpus-files.txt"
done <"$tool/corpus-files.txt"

bash "$stage/make-corpus.sh" "$out"
complete || { echo "make-bench-corpus: archives missing after the build" >&2; exit 1; }
