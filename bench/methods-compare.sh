#!/usr/bin/env bash
# methods-compare.sh - the library-backed methods against their own command-line tools on the same
# data: `zipkit test` of a one-member archive (decode + CRC-32) against `bzip2 -d`, `xz -d` (XZ and
# LZMA) and `zstd -d` writing to /dev/null, and our PPMd against 7-Zip testing the same archive. Each command runs
# REPS times after one untimed warm-up; prints the median processor time (user + system, steadier
# than wall time on a shared machine), the median wall time and the ratio zipkit / tool.
#
# Usage: bench/methods-compare.sh [REPS]   (default 5)
# Environment: ZIPKIT (default: the zipkit of build/bench), WORKDIR (default build/bench-methods),
#              SIZE_MB (default 64: the size of the sample).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
work="${WORKDIR:-$PWD/build/bench-methods}"
size_mb="${SIZE_MB:-64}"
zipkit="${ZIPKIT:-$PWD/build/bench/tools/zipkit}"
[ -x "$zipkit" ] || { echo "methods-compare: no zipkit at $zipkit (scripts/bench.sh builds it)" >&2; exit 1; }
mkdir -p "$work"
cd "$work"

# The sample: seeded word soup with some numbers and a tenth of incompressible bytes, like logs
# with embedded binary data.
if [ ! -f sample ] || [ "$(stat -c %s sample)" -ne $((size_mb << 20)) ]; then
  python3 - "$size_mb" <<'PY'
import random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(14)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
out = bytearray()
while len(out) < size:
    if rng.random() < 0.01:
        out += rng.randbytes(rng.randint(100, 20000))
    else:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(4, 16)))
        out += line + b" %d\n" % rng.randint(0, 100000)
open("sample", "wb").write(bytes(out[:size]))
PY
fi

# One-member archive around an already packed stream (method id, CRC and sizes in both headers).
wrap() {  # wrap METHOD PACKED ARCHIVE [FLAGS]
  python3 - "$@" <<'PY'
import struct, sys, zlib
method, packed_path, archive = int(sys.argv[1]), sys.argv[2], sys.argv[3]
flags = int(sys.argv[4]) if len(sys.argv) > 4 else 0
plain = open("sample", "rb").read()
packed = open(packed_path, "rb").read()
if method == 14:  # .lzma file: 5 property bytes, 8 size bytes, stream -> ZIP's LZMA header and stream
    packed = bytes([9, 20, 5, 0]) + packed[:5] + packed[13:]
crc, name = zlib.crc32(plain), b"sample"
common = struct.pack("<HHHHHIII", 63, flags, method, 0, 0x5A2F, crc, len(packed), len(plain))
local = b"PK\x03\x04" + common + struct.pack("<HH", len(name), 0) + name
central = b"PK\x01\x02" + struct.pack("<H", 63) + common + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, 0) + name
end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
open(archive, "wb").write(local + packed + central + end)
PY
}

[ -f sample.bz2 ] || bzip2 -9 -k -c sample > sample.bz2
[ -f sample.xz ] || xz -6 -k -c sample > sample.xz
# .lzma from a pipe: size unknown, so the stream ends with the end marker (ZIP flag bit 1).
[ -f sample.lzma ] || xz --format=lzma -6 -c < sample > sample.lzma
[ -f sample.zst ] || zstd -q -19 -c sample > sample.zst
[ -f bzip2.zip ] || wrap 12 sample.bz2 bzip2.zip
[ -f xz.zip ] || wrap 95 sample.xz xz.zip
[ -f lzma.zip ] || wrap 14 sample.lzma lzma.zip 2
[ -f zstd.zip ] || wrap 93 sample.zst zstd.zip
[ -f ppmd.zip ] || 7zz a -tzip -mm=PPMd -bd -bso0 ppmd.zip sample

# median of REPS runs: "cpu wall" in seconds
measure() {
  "$@" >/dev/null 2>&1 || { echo "failed"; return; }
  local cpus=() walls=() line
  for ((i = 0; i < reps; i++)); do
    /usr/bin/time -o time.txt -f "%U %S %e" "$@" >/dev/null 2>&1
    line=$(tail -n 1 time.txt)
    read -r user sys wall <<<"$line"
    cpus+=("$(echo "$user + $sys" | bc)")
    walls+=("$wall")
  done
  printf '%s %s\n' "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$(((reps + 1) / 2))p")" \
    "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$(((reps + 1) / 2))p")"
}

printf '%-8s %12s %12s %12s %12s %10s\n' method zipkit-cpu tool-cpu zipkit-wall tool-wall cpu-ratio
compare() {  # compare NAME ARCHIVE TOOL...
  local name=$1 archive=$2
  shift 2
  read -r zc zw <<<"$(measure "$zipkit" test "$archive")"
  read -r tc tw <<<"$(measure "$@")"
  if [ "$zc" = failed ] || [ "$tc" = failed ]; then
    printf '%-8s zipkit: %s, tool: %s\n' "$name" "${zc/failed/cannot decode}" "${tc/failed/cannot decode}"
    return
  fi
  printf '%-8s %12s %12s %12s %12s %10s\n' "$name" "$zc" "$tc" "$zw" "$tw" "$(echo "scale=2; $zc / $tc" | bc)"
}
compare bzip2 bzip2.zip bzip2 -d -c sample.bz2
compare xz xz.zip xz -d -c sample.xz
compare lzma lzma.zip xz --format=lzma -d -c sample.lzma
compare zstd zstd.zip zstd -q -d -c sample.zst
compare ppmd ppmd.zip 7zz t -bd -bso0 ppmd.zip
