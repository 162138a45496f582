#!/usr/bin/env bash
# The README's demo command: builds the launcher and launcher-pack, packs a small setup package
# into a copy of the launcher named Setup-12345.exe, runs it without a display (console mode)
# against a fresh Windows folder (SystemRoot), starts a second copy meanwhile (it stops at the
# single-instance guard), and shows what the first one left there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/install-deps.sh core

echo "== building launcher and launcher-pack =="
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug --target launcher launcher-pack

demo="$repo/build/demo"
rm -rf "$demo"
mkdir -p "$demo/windows"

echo "== making the payload from tests/data/demo/payload =="
python3 - "$repo/tests/data/demo/payload" "$demo/payload.zip" <<'PY'
import os, sys, zipfile
source, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for folder, _, files in sorted(os.walk(source)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            member = zipfile.ZipInfo.from_file(path, os.path.relpath(path, source))
            member.date_time = (2024, 5, 1, 12, 0, 0)  # fixed, so the payload is the same every time
            with open(path, "rb") as f:
                archive.writestr(member, f.read(), zipfile.ZIP_DEFLATED)
            print("  ", member.filename, oct(member.external_attr >> 16))
PY

echo "== packing it into Setup-12345.exe =="
build/debug/tools/launcher-pack build/debug/src/launcher/launcher "$demo/payload.zip" "$demo/Setup-12345.exe"
ls -l "$demo/Setup-12345.exe"

echo "== running Setup-12345.exe with SystemRoot=$demo/windows (no display: console mode; ends 10 s after starting setup) =="
run() { (cd "$demo" && env -u DISPLAY -u WAYLAND_DISPLAY SystemRoot="$1" ./Setup-12345.exe); }
set +e
run "$demo/windows" &
first=$!
sleep 2
echo "== meanwhile a second copy (SystemRoot=$demo/second) stops at the single-instance guard =="
mkdir -p "$demo/second"
run "$demo/second"
echo "second copy: exit code $?, files it wrote: $(ls -A "$demo/second" | wc -l)"
wait "$first"
status=$?
set -e
echo "first copy: exit code $status"

echo "== what it left in the Windows folder =="
echo "m_reseller.bin ($(stat -c %s "$demo/windows/m_reseller.bin") bytes):"
od -An -c "$demo/windows/m_reseller.bin"
# The run unpacks into a private folder of random name inside temp/.
unpacked=$(find "$demo/windows/temp" -mindepth 1 -maxdepth 1 -type d -name 'abz-*' | head -n1)
echo "temp/${unpacked##*/}/ (the run's private folder):"
ls -la "$unpacked"
marker="$unpacked/setup-ran.txt"
for _ in $(seq 50); do [ -s "$marker" ] && break; sleep 0.1; done
if [ -s "$marker" ]; then
  echo "temp/${unpacked##*/}/setup-ran.txt, written by the unpacked Setup.exe:"
  sed 's/^/  /' "$marker"
else
  echo "no setup-ran.txt: Setup.exe was not unpacked and started (see the messages above)"
fi
