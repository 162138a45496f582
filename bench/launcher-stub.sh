#!/usr/bin/env bash
# The Windows launcher's size and unpacking speed (bench/README.md, "The Windows launcher's stub").
#   bench/launcher-stub.sh sizes LAUNCHER.exe...   file size, stripped size, size without the
#                                                   payload (RESNAME) and each section
#   bench/launcher-stub.sh unpack N LAUNCHER.exe... N runs of each with /S under wine64: fastest
#                                                   and median wall time and processor time of the
#                                                   launcher's process (the launchers carry the 50 MB
#                                                   payload of bench/launcher-payload.py; its
#                                                   Setup.exe ends at once)
# The payload: python3 bench/launcher-payload.py bench50.zip SETUP.exe, built in with
# -DABZ_PAYLOAD_ZIP=bench50.zip. Runs take turns, so load from elsewhere falls on all alike.
set -euo pipefail
mode=$1
shift
objdump_of() { case "$(file -b "$1")" in *PE32+*) echo x86_64-w64-mingw32-objdump ;; *) echo i686-w64-mingw32-objdump ;; esac; }
strip_of() { case "$(file -b "$1")" in *PE32+*) echo x86_64-w64-mingw32-strip ;; *) echo i686-w64-mingw32-strip ;; esac; }
payload_size() {  # the RESNAME resource's size, read from the PE resource directory
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
optional = pe + 24
magic = struct.unpack_from("<H", data, optional)[0]
rsrc_rva = struct.unpack_from("<I", data, optional + (96 if magic == 0x10B else 112) + 16)[0]
table = [struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i) for i in range(sections)]
def offset(rva):
    for _, vsize, start, raw_size, raw in table:
        if start <= rva < start + max(vsize, raw_size):
            return raw + rva - start
base = offset(rsrc_rva)
def entries(directory):
    named, ids = struct.unpack_from("<HH", data, base + directory + 12)
    for i in range(named + ids):
        key, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
        if key & 0x80000000:
            at = base + (key & 0x7FFFFFFF)
            key = data[at + 2:at + 2 + 2 * struct.unpack_from("<H", data, at)[0]].decode("utf-16-le")
        yield key, target & 0x7FFFFFFF
for key, types in entries(0):
    if key == 10:
        for name, languages in entries(types):
            if name == "RESNAME":
                leaf = next(entries(languages))[1]
                print(struct.unpack_from("<II", data, base + leaf)[1])
PY
}
case "$mode" in
  sizes)
    for exe in "$@"; do
      stripped=$(mktemp)
      "$(strip_of "$exe")" --strip-all -o "$stripped" "$exe"
      payload=$(payload_size "$exe")
      echo "$exe: $(stat -c %s "$exe") bytes as built, $(stat -c %s "$stripped") stripped, $(( $(stat -c %s "$stripped") - payload )) stripped without its payload ($payload bytes)"
      "$(objdump_of "$exe")" -h "$stripped" | while read -r index name size _; do
        if [[ $index =~ ^[0-9]+$ ]]; then printf '  %-8s %8d\n' "$name" "$((16#$size))"; fi
      done
      rm -f "$stripped"
    done
    ;;
  unpack)
    runs=$1
    shift
    wine=/usr/lib/wine/wine64
    export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$HOME/.wine-abz-bench}
    [ -d "$WINEPREFIX/drive_c" ] || "$wine" wineboot --init >/dev/null 2>&1
    declare -A wall cpu
    for ((i = 0; i < runs; i++)); do
      for exe in "$@"; do
        rm -rf "$WINEPREFIX/drive_c/windows/temp"
        /usr/bin/time -f "%e %U %S" -o "$WINEPREFIX/time" "$wine" "$exe" /S >/dev/null 2>&1 || { echo "$exe /S failed" >&2; exit 1; }
        read -r elapsed user system <"$WINEPREFIX/time"
        wall[$exe]+="$elapsed "
        cpu[$exe]+="$(echo "$user + $system" | bc) "
      done
    done
    summary() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {printf "fastest %.2f s, median %.2f s", a[1], a[int((NR+1)/2)]}'; }
    for exe in "$@"; do
      echo "$exe: $runs runs; wall time $(summary "${wall[$exe]}"); processor time (user + system) $(summary "${cpu[$exe]}")"
    done
    ;;
  *) echo "usage: bench/launcher-stub.sh sizes|unpack ..." >&2; exit 2 ;;
esac
