#!/usr/bin/env bash
# Builds the Windows launcher (scripts/build-windows.sh) and checks it:
#  - both .exe files: PE32 (i686) / PE32+ (x86_64) GUI programs that import only system DLLs and
#    carry the payload as RCDATA "RESNAME" and the manifest (tests/gui/peresources.py);
#  - the unit tests that run on Windows, under wine64 (lean_runtime_tests: the launcher's own
#    snprintf and throw helpers, linked in place of the runtime's as in the launcher);
#  - zipkit.exe (console programs for both targets) under wine64: list, test and extract on corpus
#    archives (Deflate64, Shrink, a split set, traditional encryption), the extracted files equal
#    to unzip's, and an encrypted archive without -p off a console (one line a member, exit code 1);
#  - end to end under wine64 on a virtual X display: Setup-12345.exe writes
#    C:\windows\m_reseller.bin (7 bytes), unpacks its payload into a private folder of its own
#    C:\windows\temp\abz-...\, removes _Install.zip, starts the unpacked Setup.exe from there (it
#    leaves setup-ran.txt) and ends about ten seconds after its window appeared with code 0; a
#    second copy started meanwhile shows the two-language message, waits until it is dismissed,
#    ends with code 0 and touches no file; files planted in C:\windows\temp beforehand (a hard
#    link, a version.dll) stay as they were and never lie beside the started setup program;
#  - the mends under wine64, on copies of launcher.exe whose embedded payload is changed in place:
#    a damaged Setup.exe and a damaged other member (one message naming the member, nothing
#    started, exit code 5), a flipped bit in the end record (the damaged message, nothing left in
#    temp, the program ends by itself once the box is dismissed, exit code 5), two members that
#    unpack to Setup.exe (the damaged message naming both, nothing started, exit code 5), and a
#    payload without Setup.exe while a stale one lies in the folder ("Unable to start setup.exe!",
#    the stale one not started, exit code 6).
# Message boxes are real; the test build records their texts (UTF-8) in the file named by
# ABZ_MESSAGE_LOG (built in with ABZ_AUTOMATION_HOOKS, x86_64 only) and dismisses them with xdotool.
# Usage: scripts/test-windows.sh   (32-bit programs cannot run here: the i686 build is only checked,
# and signed; README.md, "Why the i686 launcher is not run here", says why)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh core
scripts/build-windows.sh

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
win64=$root/build/win64
export WINEPREFIX=$win64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d /tmp/abz-windows-XXXXXX)
xvfb_pid=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true  # the server of our own prefix, before its display goes
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# --- the program files ---
python3 tests/gui/peresources.py "$win64/src/launcher/launcher.exe" "$win64/src/launcher/demo-payload.zip" pe32+ \
  "CompanyName=Example Vendor GmbH" 'ProductName=Example "Product" 2026' 'FileDescription=Example "Product" 2026 setup' \
  FileVersion=2.5.17.0 ProductVersion=2.5.17.0 "LegalCopyright=(c) 2026 Example Vendor" "icon=$win64/vendor.ico"
python3 tests/gui/peresources.py build/win32/src/launcher/launcher.exe build/win32/src/launcher/demo-payload.zip pe32 \
  ProductName=Installer FileVersion=1.0.0.0
file build/win32/src/launcher/launcher.exe | grep -q "PE32 executable (GUI) Intel 80386" || fail "i686 launcher is no PE32 GUI program"
ok "$(file -b build/win32/src/launcher/launcher.exe)"

# --- a display and a wine prefix of our own ---
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
"$wineserver" -k 2>/dev/null || true  # a server left from an earlier run would keep its old display
[ -d "$WINEPREFIX/drive_c/windows" ] || "$wine" wineboot --init >/dev/null 2>&1
"$wine" wineboot >/dev/null 2>&1 || true  # starts the wine server once, so later starts are quick

# --- unit tests under wine64 ---
# Left out here, by name: tests written for POSIX alone. The archive ones expect '/' joins and
# take "C:\x.zip" for a relative name; the inflate ones filter the corpus by "/corrupt/" and run
# 7z through a POSIX shell. The decoder of one stream on several threads is not used by any
# Windows path yet, and its tests make their fixtures with 7z; one of them also ends in a page
# fault inside wine's unwinder (an exception on a worker thread), still to be looked into.
# (The launcher's POSIX-only tests skip themselves and say why.)
declare -A posix_only=(
  [archive]="SpanStreamTest.RefusesPathsThatAreNotFull:FileUtils.CreateDirectoryPath*:PrepareDestinationTest.PlacesFoldersAsTheOptionsSay:PrepareDestinationTest.EmptyBaseIsTheCurrentFolder:ArchiveEngineTest.BaseDirectoryIsNormalisedAndChecked"
  [inflate]="Inflate.PublicCorpusMembers:Inflate.SevenZipDeflate64AndDeflate:AbDfParallel.*"
)
for test in platform inflate archive zipkit launcher win32_launcher lean_runtime; do
  program=$(find "$win64/tests" -name "${test}_tests.exe" | head -n1)
  [ -f "$program" ] || fail "${test}_tests.exe was not built"
  filter=()
  if [ -n "${posix_only[$test]:-}" ]; then
    filter=(--gtest_filter="-${posix_only[$test]}")
    echo "note: ${test}_tests left out on Windows (POSIX only): ${posix_only[$test]}"
  fi
  (cd "$work" && "$wine" "$program" "${filter[@]}" >"$work/$test.log" 2>&1) || { tail -40 "$work/$test.log"; fail "${test}_tests under wine64"; }
  ok "${test}_tests under wine64: $(grep -E '^\[  PASSED  \]' "$work/$test.log")"
done

# --- zipkit.exe ---
for exe in "$win64/tools/zipkit.exe" build/win32/tools/zipkit.exe; do
  file "$exe" | grep -q "(console)" || fail "$exe is no console program: $(file -b "$exe")"
done
ok "zipkit.exe: console programs for x86_64 and i686"
corpus=$root/tests/data/corpus
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
zipkit() { (cd "$work" && "$wine" "$win64/tools/zipkit.exe" "$@" </dev/null); }
# The reference: unzip's extraction; a split set is joined by Info-ZIP zip first.
(cd "$corpus/split" && zip -q -s 0 split_zip_created_by_zip.zip --out "$work/joined.zip")
check_zipkit() {  # check_zipkit NAME ARCHIVE REFERENCE_ZIP [PASSWORD ARGS...]
  local name=$1 archive=$2 reference=$3
  shift 3
  local members rc
  members=$(unzip -Z1 "$reference" | wc -l)
  zipkit list "$(winpath "$archive")" >"$work/$name.list" 2>&1 && rc=0 || rc=$?
  [ "$rc" = 0 ] && grep -q " $members member(s)" "$work/$name.list" || { cat "$work/$name.list"; fail "zipkit.exe list $name: code $rc"; }
  zipkit test "$(winpath "$archive")" "$@" >"$work/$name.test" 2>&1 && rc=0 || rc=$?
  [ "$rc" = 0 ] && grep -q "tested, 0 failed" "$work/$name.test" || { cat "$work/$name.test"; fail "zipkit.exe test $name: code $rc"; }
  zipkit extract "$(winpath "$archive")" -d "$(winpath "$work/$name.out")" "$@" >"$work/$name.extract" 2>&1 && rc=0 || rc=$?
  [ "$rc" = 0 ] || { cat "$work/$name.extract"; fail "zipkit.exe extract $name: code $rc"; }
  local password=()
  [ "${1:-}" = -p ] && password=(-P "$2")
  unzip -q "${password[@]}" "$reference" -d "$work/$name.ref"
  diff -r "$work/$name.ref" "$work/$name.out" >/dev/null || { diff -r "$work/$name.ref" "$work/$name.out" | head; fail "zipkit.exe extract $name: files differ from unzip's"; }
  ok "zipkit.exe list/test/extract $name: $members members, as unzip extracts them"
}
check_zipkit deflate64 "$corpus/deflate64/COMPRESS-380.zip" "$corpus/deflate64/COMPRESS-380.zip"
check_zipkit shrink "$corpus/legacy/Zip.shrink.zip" "$corpus/legacy/Zip.shrink.zip"
check_zipkit split "$corpus/split/split_zip_created_by_zip.zip" "$work/joined.zip"
check_zipkit zipcrypto "$corpus/crypto/zipcrypto.zip" "$corpus/crypto/zipcrypto.zip" -p test
zipkit test "$(winpath "$corpus/crypto/zipcrypto.zip")" >"$work/nopassword.test" 2>&1 && rc=0 || rc=$?
encrypted=$(grep -c "needs a password: give it with -p" "$work/nopassword.test" || true)
[ "$rc" = 1 ] && [ "$encrypted" = 8 ] || { cat "$work/nopassword.test"; fail "zipkit.exe without -p off a console: code $rc, $encrypted lines"; }
ok "zipkit.exe without -p off a console: one line for each of the 8 encrypted members, exit code 1"
# Writing (zlib for Deflate in the cross builds): create, create to standard output (raw bytes, no
# text-mode line ends), add and delete, each read back by unzip.
mkdir -p "$work/tree/sub" && seq 1 100000 >"$work/tree/numbers.txt" && printf 'a\nb\r\n' >"$work/tree/sub/lines.txt"
zipkit create "$(winpath "$work/made.zip")" tree >"$work/create.log" 2>&1 || { cat "$work/create.log"; fail "zipkit.exe create"; }
zipkit create - tree >"$work/piped.zip" 2>"$work/create-pipe.log" || { cat "$work/create-pipe.log"; fail "zipkit.exe create -"; }
for made in made piped; do
  rm -rf "$work/$made.out" && unzip -q "$work/$made.zip" -d "$work/$made.out" || fail "unzip rejects zipkit.exe's $made.zip"
  diff -r "$work/tree" "$work/$made.out/tree" >/dev/null || fail "zipkit.exe's $made.zip holds other files"
done
printf 'new\n' >"$work/new.txt"
zipkit add "$(winpath "$work/made.zip")" new.txt >"$work/add.log" 2>&1 || { cat "$work/add.log"; fail "zipkit.exe add"; }
zipkit delete "$(winpath "$work/made.zip")" 'tree/sub/*' >"$work/delete.log" 2>&1 || { cat "$work/delete.log"; fail "zipkit.exe delete"; }
# 'tree/sub/*' takes the folder entry too, as zip -d does.
[ "$(unzip -Z1 "$work/made.zip" | tr '\n' ' ')" = "tree/ tree/numbers.txt new.txt " ] || { unzip -Z1 "$work/made.zip"; fail "zipkit.exe add/delete: other members"; }
unzip -tq "$work/made.zip" >/dev/null || fail "unzip rejects the archive zipkit.exe changed"
ok "zipkit.exe create (to a file and to standard output), add and delete: unzip reads them"
# Names with the UTF-8 flag, outside the ANSI code page, written as named.
python3 - "$work/names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("docs/Lies mich/Grüße – café.txt", "grüße\n")
    z.writestr("Установка ✓.txt", "ok\n")
PY
zipkit extract "$(winpath "$work/names.zip")" -d "$(winpath "$work/names.out")" >"$work/names.extract" 2>&1 || { cat "$work/names.extract"; fail "zipkit.exe extract of localised names"; }
[ "$(cat "$work/names.out/docs/Lies mich/Grüße – café.txt" 2>/dev/null)" = grüße ] && [ -f "$work/names.out/Установка ✓.txt" ] ||
  { find "$work/names.out"; fail "localised names not written as named"; }
ok "zipkit.exe writes \"docs/Lies mich/Grüße – café.txt\" and \"Установка ✓.txt\" as named"

# --- end to end ---
windows=$WINEPREFIX/drive_c/windows
rm -f "$windows/m_reseller.bin"
rm -rf "$windows/temp"
mkdir -p "$work/dist" "$windows/temp"
# Another user's file that shares its data with a name the payload is about to use, and a DLL
# that a setup program started from the shared folder would load.
printf 'another user\x27s file\r\n' > "$work/shared.txt"
ln "$work/shared.txt" "$windows/temp/readme.txt"
printf 'planted' > "$windows/temp/version.dll"
cp "$win64/src/launcher/launcher.exe" "$work/dist/Setup-12345.exe"
export ABZ_MESSAGE_LOG="Z:${work//\//\\}\\messages.log"

find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }
wait_window() {  # wait_window NAME SECONDS PID
  local id
  for _ in $(seq $(( $2 * 10 ))); do
    id=$(find_window "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
snapshot() { (cd "$windows" && find m_reseller.bin temp -printf '%p %s %T@\n' 2>/dev/null | sort; find m_reseller.bin temp -type f -print0 | sort -z | xargs -0 cat | md5sum); }

(cd "$work/dist" && exec "$wine" Setup-12345.exe) &
first=$!
pids+=("$first")
window=$(wait_window Install 90 "$first") || fail "first copy: no install window"
shown=$(date +%s)
read -r width height < <(xwininfo -id "$window" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
[ "$width" = 287 ] && [ "$height" = 70 ] || fail "install window ${width}x${height}, expected 287x70"
sleep 0.5  # the first paint
xwd -silent -id "$window" -out "$work/window.xwd"
read -r _ _ right _ < <(python3 tests/gui/xwdimage.py ink "$work/window.xwd" 10 4 270 24)
# "Please wait..." ends near x = 16 + 63; "Installation running..." runs well past it.
[ "${right:-0}" -gt 100 ] || fail "label painted to x=${right:-none}: not \"Installation running...\""
ok "first copy shows its window \"Install\", 287x70, its label painted to x=$right"

snapshot > "$work/before"
(cd "$work/dist" && exec "$wine" Setup-12345.exe) &
second=$!
pids+=("$second")
box=$(wait_window Setup-12345 30 "$second") || { cat "$work/messages.log" 2>/dev/null; kill -0 "$second" 2>/dev/null && echo "(second copy still running)"; fail "second copy: no message box"; }
sleep 0.5
kill -0 "$second" 2>/dev/null || fail "second copy ended while its message box was open"
[ "$(xdotool search --onlyvisible --name '^Install$' | wc -l)" = 1 ] || fail "second copy made a window"
xdotool windowfocus --sync "$box" key Return
wait "$second" && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "second copy: exit code $rc"
snapshot > "$work/after"
cmp -s "$work/before" "$work/after" || { diff "$work/before" "$work/after"; fail "second copy touched files"; }
expected=$(printf 'message\tSetup-12345\tInstallation l\xc3\xa4uft bereits! Bitte warten... \r\rApplication already running! Please wait...\n' | od -An -c)
[ "$(od -An -c "$work/messages.log")" = "$expected" ] || { od -c "$work/messages.log"; fail "second copy's message"; }
ok "second copy: the two-language message (89 characters, CR CR; logged in UTF-8), exit code 0 after it was dismissed, no file touched"

wait "$first" && rc=0 || rc=$?
ended=$(date +%s)
[ "$rc" = 0 ] || fail "first copy: exit code $rc"
lasted=$(( ended - shown ))
[ "$lasted" -ge 8 ] && [ "$lasted" -le 16 ] || fail "first copy ended $lasted s after its window appeared"
ok "first copy ended with code 0, $lasted s after its window appeared"

printf '12345\r\n' | cmp -s - "$windows/m_reseller.bin" || fail "C:\\windows\\m_reseller.bin is not 12345 CR LF"
ok "C:\\windows\\m_reseller.bin holds the 7 bytes 12345 CR LF"
unpacked=$(find "$windows/temp" -mindepth 1 -maxdepth 1 -type d -name 'abz-*')
[ "$(wc -l <<<"$unpacked")" = 1 ] && [ -n "$unpacked" ] || fail "not one private folder in C:\\windows\\temp: $unpacked"
private=${unpacked##*/}
[ ! -e "$unpacked/_Install.zip" ] || fail "_Install.zip left in C:\\windows\\temp\\$private"
unzip -Z1 "$win64/src/launcher/demo-payload.zip" | while read -r member; do
  unzip -p "$win64/src/launcher/demo-payload.zip" "$member" | cmp -s - "$unpacked/$member" || fail "$member not unpacked"
done
ok "payload unpacked into its private folder C:\\windows\\temp\\$private, _Install.zip removed"
for _ in $(seq 50); do [ -s "$unpacked/setup-ran.txt" ] && break; sleep 0.1; done
grep -qF "C:\\windows\\temp\\$private\\Setup.exe" "$unpacked/setup-ran.txt" || { cat "$unpacked/setup-ran.txt"; fail "the unpacked Setup.exe did not run"; }
ok "the unpacked Setup.exe ran in C:\\windows\\temp\\$private"
[ "$(ls "$unpacked" | sort | tr '\n' ' ')" = "Setup.exe readme.txt setup-ran.txt " ] || { ls -la "$unpacked"; fail "other files beside the started Setup.exe"; }
[ "$(od -An -c "$work/messages.log")" = "$expected" ] || { od -c "$work/messages.log"; fail "first copy showed a message"; }
ok "first copy showed no message box"
printf 'another user\x27s file\r\n' | cmp -s - "$work/shared.txt" || fail "written through the hard link planted in temp"
[ "$(stat -c %h "$windows/temp/readme.txt")" = 2 ] || fail "temp\\readme.txt planted as a hard link was touched"
[ "$(cat "$windows/temp/version.dll")" = planted ] || fail "temp\\version.dll planted beforehand was touched"
ok "files planted in C:\\windows\\temp beforehand left as they were, none beside the started Setup.exe"

# --- the mends, end to end: copies of launcher.exe with their embedded payload changed in place ---
payload=$win64/src/launcher/demo-payload.zip
variant() {  # variant NAME MODE: damage:MEMBER flips two bytes of its data; rename:OLD:NEW renames it;
             # utf8:OLD:NEW renames it to a UTF-8 name and sets the flag that says so;
             # endrecord flips one bit of the end record's signature
  python3 - "$win64/src/launcher/launcher.exe" "$work/dist/$1" "$payload" "$2" <<'PY'
import struct, sys, zipfile
source, target, payload, mode = sys.argv[1:]
exe, archive = bytearray(open(source, "rb").read()), open(payload, "rb").read()
start = exe.find(archive)
assert start >= 0 and exe.find(archive, start + 1) < 0, "payload not found once in the program"
kind, *names = mode.split(":")
if kind == "damage":
    info = zipfile.ZipFile(payload).getinfo(names[0])
    name_length, extra_length = struct.unpack_from("<HH", archive, info.header_offset + 26)
    at = start + info.header_offset + 30 + name_length + extra_length + info.compress_size // 2
    exe[at] ^= 0x55
    exe[at + 1] ^= 0x55
elif kind == "endrecord":
    exe[start + archive.rindex(b"PK\x05\x06")] ^= 0x01
else:
    old, new = (name.encode() for name in names)
    assert len(old) == len(new)
    renamed = bytearray(archive.replace(old, new))
    if kind == "utf8":  # the new name is UTF-8: flag it so in the local and the central header
        for signature, flags, name_at in ((b"PK\x03\x04", 6, 30), (b"PK\x01\x02", 8, 46)):
            at = renamed.find(signature)
            while at >= 0:
                if renamed[at + name_at:at + name_at + len(new)] == new:
                    renamed[at + flags + 1] |= 0x08
                at = renamed.find(signature, at + 1)
    exe[start:start + len(archive)] = renamed
open(target, "wb").write(exe)
PY
}
run_variant() {  # run_variant NAME EXPECTED_CODE: dismisses its message box, checks its exit code
  local name=$1 expected=$2 pid box rc
  rm -f "$work/variant.log"
  (cd "$work/dist" && ABZ_MESSAGE_LOG="Z:${work//\//\\}\\variant.log" exec "$wine" "$name.exe") &
  pid=$!
  pids+=("$pid")
  box=$(wait_window "$name" 60 "$pid") || fail "$name: no message box"
  xdotool windowfocus --sync "$box" key Return
  wait "$pid" && rc=0 || rc=$?
  [ "$rc" = "$expected" ] || { cat "$work/variant.log"; fail "$name: exit code $rc, expected $expected"; }
}
for member in Setup.exe readme.txt; do
  name=Damaged-$(tr A-Z a-z <<<"${member%%.*}")
  variant "$name.exe" "damage:$member"
  rm -rf "$windows/temp"
  run_variant "$name" 5
  grep -q "^message	$name	Setup package is damaged! $member: " "$work/variant.log" || { cat "$work/variant.log"; fail "$name: message"; }
  [ "$(wc -l < "$work/variant.log")" = 1 ] || { cat "$work/variant.log"; fail "$name: more than one message"; }
  sleep 1
  [ -z "$(ls -A "$windows/temp")" ] || { ls -AR "$windows/temp"; fail "$name: files left in temp"; }
  ok "$name: \"$(cut -f3 "$work/variant.log")\", nothing started, nothing left in temp, exit code 5"
done

variant Damaged-end.exe endrecord
rm -rf "$windows/temp"
run_variant Damaged-end 5
grep -q "^message	Damaged-end	Setup package is damaged! _Install.zip: " "$work/variant.log" || { cat "$work/variant.log"; fail "Damaged-end: message"; }
[ "$(wc -l < "$work/variant.log")" = 1 ] || { cat "$work/variant.log"; fail "Damaged-end: more than one message"; }
[ -z "$(ls -A "$windows/temp")" ] || { ls -A "$windows/temp"; fail "Damaged-end: files left in temp"; }
ok "Damaged-end (one bit of the end record flipped): \"$(cut -f3 "$work/variant.log")\", temp left empty, ended by itself after the box, exit code 5"

# The prerequisite layout: a second member that unpacks to Setup.exe too (here "/Setup.exe", the
# readme's bytes) makes the package damaged, naming both; nothing is started.
variant Collide.exe rename:readme.txt:/Setup.exe
rm -rf "$windows/temp"
run_variant Collide 5
grep -q "^message	Collide	Setup package is damaged! .*Setup.exe.*/Setup.exe" "$work/variant.log" ||
  { cat "$work/variant.log"; fail "Collide: message"; }
[ "$(wc -l < "$work/variant.log")" = 1 ] || { cat "$work/variant.log"; fail "Collide: more than one message"; }
sleep 1
[ -z "$(ls -A "$windows/temp")" ] || { ls -AR "$windows/temp"; fail "Collide: files left in temp"; }
ok "Collide (Setup.exe and /Setup.exe): \"$(cut -f3 "$work/variant.log")\", nothing started, exit code 5"

variant Nosetup-1.exe rename:Setup.exe:Setup.exf
rm -rf "$windows/temp"
mkdir -p "$windows/temp"
unzip -p "$payload" Setup.exe > "$windows/temp/Setup.exe"  # a stale one from an earlier run
run_variant Nosetup-1 6
printf 'message\tNosetup-1\tUnable to start setup.exe!\n' | cmp -s - "$work/variant.log" || { cat "$work/variant.log"; fail "Nosetup-1: message"; }
[ -e "$(find "$windows/temp" -path '*/abz-*/Setup.exf' | head -n1)" ] || fail "Nosetup-1: payload not unpacked"
[ -z "$(find "$windows/temp" -name setup-ran.txt)" ] || fail "Nosetup-1: the stale Setup.exe was started"
ok "payload without Setup.exe: \"Unable to start setup.exe!\", the stale one not started, exit code 6"
# --- names and folders outside the ANSI code page ---
run_quiet() {  # run_quiet FOLDER EXE: a run that shows no box; waits for its end (the ten-second timer)
  local rc
  (cd "$1" && ABZ_MESSAGE_LOG="Z:${work//\//\\}\\quiet.log" exec "$wine" "$2" >/dev/null 2>&1) && rc=0 || rc=$?
  echo "$rc"
}
# A member named in UTF-8 (readme.txt renamed in place, same length): written under that name.
variant Localised-1.exe "utf8:readme.txt:Grüß.txt"
rm -rf "$windows/temp" "$work/quiet.log"
rc=$(run_quiet "$work/dist" Localised-1.exe)
[ "$rc" = 0 ] || { cat "$work/quiet.log" 2>/dev/null; fail "Localised-1: exit code $rc"; }
unpacked=$(find "$windows/temp" -mindepth 1 -maxdepth 1 -type d -name 'abz-*')
unzip -p "$payload" readme.txt | cmp -s - "$unpacked/Grüß.txt" || { ls "$unpacked"; fail "Localised-1: Grüß.txt not written as named"; }
ok "a member named Grüß.txt (UTF-8 flag) unpacked under that name, the setup started, exit code 0"

# The launcher in a folder named outside the ANSI code page, on a path of over 300 characters.
deep="$work/dist/Установка ✓ 安装"
characters() { python3 -c 'import sys; print(len(sys.argv[1]))' "$1"; }
while [ "$(characters "$deep")" -lt 300 ]; do deep="$deep/папка-$(printf '%040d' 0)"; done
mkdir -p "$deep"
cp "$win64/src/launcher/launcher.exe" "$deep/Setup-777.exe"
rm -rf "$windows/temp" "$windows/m_reseller.bin" "$work/quiet.log"
rc=$(run_quiet "$deep" Setup-777.exe)
[ "$rc" = 0 ] || { cat "$work/quiet.log" 2>/dev/null; fail "launcher in a deep non-ANSI folder: exit code $rc"; }
printf '777\r\n' | cmp -s - "$windows/m_reseller.bin" || fail "launcher in a deep non-ANSI folder: m_reseller.bin"
[ -n "$(find "$windows/temp" -path '*/abz-*/setup-ran.txt')" ] || fail "launcher in a deep non-ANSI folder: setup not started"
ok "launcher run from a folder named outside the ANSI code page, $(characters "Z:$deep\\Setup-777.exe") characters long: id 777, setup started, exit code 0"

# --- unattended runs: /S, /LOG=path, arguments after --, /wait ---
# Wine hands an exit code to Linux cut to 8 bits: exitcode.exe runs the launcher and prints all 32.
exitcode_exe=$win64/tests/gui/exitcode.exe
whole_code() {  # whole_code FOLDER EXE ARGS...: runs EXE from FOLDER and prints its exit code
  local folder=$1
  shift
  (cd "$folder" && "$wine" "$exitcode_exe" "$@" </dev/null 2>/dev/null) | tr -d '\r'
}
no_window_while() {  # no_window_while PID NAMES...: fails when a window of one of the names shows while PID runs
  local pid=$1 name
  shift
  while kill -0 "$pid" 2>/dev/null; do
    for name in "$@"; do [ -z "$(find_window "$name")" ] || fail "a window \"$name\" appeared in a run with /S"; done
    sleep 0.2
  done
}
log_kinds() { cut -f2- "$1" | tr -d '\r'; }  # the log without its time stamps
rm -f "$work/messages.log"
export ABZ_MESSAGE_LOG="Z:${work//\//\\}\\messages.log"
for code in 0 1 1602 3010 1641; do
  rm -rf "$windows/temp" "$work/unattended.log"
  started=$(date +%s.%N)
  whole_code "$work/dist" Setup-12345.exe /S "/LOG=Z:${work//\//\\}\\unattended.log" -- "/code=$code" "a b" 'say "hi"' 'Grüße ✓' >"$work/code" &
  pid=$!
  pids+=("$pid")
  no_window_while "$pid" Install Setup-12345
  wait "$pid" || fail "/S /code=$code: exitcode.exe failed"
  lasted=$(printf '%.1f' "$(echo "$(date +%s.%N) - $started" | bc)")
  [ "$(cat "$work/code")" = "$code" ] || { cat "$work/unattended.log"; fail "/S with a setup ending with $code: exit code $(cat "$work/code")"; }
  unpacked=$(find "$windows/temp" -mindepth 1 -maxdepth 1 -type d -name 'abz-*')
  [ -f "$unpacked/child-ended.txt" ] || fail "/S ended before the process the setup program started did ($lasted s)"
  (( $(echo "$lasted >= 3" | bc) )) || fail "/S ended after $lasted s, before the setup program's child (3 s)"
  [ ! -s "$work/messages.log" ] || { cat "$work/messages.log"; fail "/S showed a message box"; }
  [ "$(tail -n +3 "$unpacked/setup-ran.txt" | tr -d '\r')" = "$(printf 'argument 1: /code=%s\nargument 2: a b\nargument 3: say "hi"\nargument 4: Grüße ✓' "$code")" ] ||
    { cat "$unpacked/setup-ran.txt"; fail "/S: the arguments after -- did not reach Setup.exe one by one"; }
  expected_log=$(printf '%s\n' "launcher	Z:${work//\//\\}\\dist\\Setup-12345.exe /S /LOG=Z:${work//\//\\}\\unattended.log -- /code=$code \"a b\" \"say \\\"hi\\\"\" \"Grüße ✓\"" \
    "step	Please wait..." "step	Warte auf C:\\windows\\temp\\${unpacked##*/}\\_Install.zip" "step	Unzip files..." "step	Starting Setup.exe..." \
    "setup	started C:\\windows\\temp\\${unpacked##*/}\\Setup.exe /code=$code \"a b\" \"say \\\"hi\\\"\" \"Grüße ✓\"" \
    "step	Installation running..." "setup	ended with exit code $code, and every process it started with it" "exit	$code")
  [ "$(log_kinds "$work/unattended.log")" = "$expected_log" ] ||
    { diff <(log_kinds "$work/unattended.log") <(echo "$expected_log"); fail "/S /code=$code: the log"; }
  grep -qvP '^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t' "$work/unattended.log" && fail "/S: a log line without its time stamp"
  ok "/S with a setup program that starts a child, waits 2 s and ends with $code: no window, no box, waited for both ($lasted s), exit code $code, the log (CR LF) and the arguments after -- as given"
done

# A second copy with /S while the first runs: 1618 at once, its message in its log alone.
rm -rf "$windows/temp" "$work/first.log" "$work/second.log"
whole_code "$work/dist" Setup-12345.exe /S "/LOG=Z:${work//\//\\}\\first.log" -- /code=0 >"$work/first.code" &
first=$!
pids+=("$first")
for _ in $(seq 100); do grep -q "Installation running" "$work/first.log" 2>/dev/null && break; sleep 0.1; done
rc=$(whole_code "$work/dist" Setup-12345.exe /S "/LOG=Z:${work//\//\\}\\second.log")
[ "$rc" = 1618 ] || fail "second copy with /S: exit code $rc"
[ "$(log_kinds "$work/second.log" | tail -n 2)" = "$(printf 'message\tInstallation läuft bereits! Bitte warten...   Application already running! Please wait...\nexit\t1618')" ] ||
  { cat "$work/second.log"; fail "second copy with /S: its log"; }
wait "$first"
[ "$(cat "$work/first.code")" = 0 ] || fail "first copy with /S: exit code $(cat "$work/first.code")"
[ ! -s "$work/messages.log" ] || { cat "$work/messages.log"; fail "second copy with /S showed a message box"; }
ok "a second copy with /S ends with 1618 at once, its message in its log, no box; the first ends with 0"

# The launcher's own failures under /S: no box, the member failures in the log, the code moved
# out of the installers' range (bit 29: 0x20000005 = 536870917).
rm -rf "$windows/temp" "$work/damaged.log"
rc=$(whole_code "$work/dist" Damaged-readme.exe /S "/LOG=Z:${work//\//\\}\\damaged.log")
[ "$rc" = $((0x20000005)) ] || { cat "$work/damaged.log"; fail "/S on a damaged package: exit code $rc"; }
grep -q "	member	readme.txt: " "$work/damaged.log" && grep -q "	message	Setup package is damaged! readme.txt: " "$work/damaged.log" ||
  { cat "$work/damaged.log"; fail "/S on a damaged package: the log"; }
[ ! -s "$work/messages.log" ] || { cat "$work/messages.log"; fail "/S on a damaged package showed a message box"; }
[ -z "$(ls -A "$windows/temp")" ] || fail "/S on a damaged package left files in temp"
rc=$(whole_code "$work/dist" Setup-12345.exe /S /SILENT)
[ "$rc" = $((0x20000007)) ] || fail "/S with an unknown switch: exit code $rc"
ok "/S on a damaged package: exit code 0x20000005, member and message in the log, no box; an unknown switch: 0x20000007"

# /wait: the window is shown, and the run waits and ends with the setup program's code.
rm -rf "$windows/temp" "$work/wait.log"
whole_code "$work/dist" Setup-12345.exe /wait "/LOG=Z:${work//\//\\}\\wait.log" -- /code=3010 >"$work/wait.code" &
pid=$!
pids+=("$pid")
wait_window Install 60 "$pid" >/dev/null || fail "/wait: no install window"
wait "$pid"
[ "$(cat "$work/wait.code")" = 3010 ] || fail "/wait: exit code $(cat "$work/wait.code")"
[ -f "$(find "$windows/temp" -name child-ended.txt | head -n1)" ] || fail "/wait ended before the setup program's child"
[ "$(log_kinds "$work/wait.log" | tail -n 2)" = "$(printf 'setup\tended with exit code 3010, and every process it started with it\nexit\t3010')" ] ||
  { cat "$work/wait.log"; fail "/wait: not ended by the setup program's end"; }
ok "/wait: the window shown, waited for the setup program and its child, ended by their end with exit code 3010"

# --- signing: pack -> strip -> sign, with a throw-away certificate authority made here, offline ---
ca=$work/ca
mkdir -p "$ca"
cat >"$ca/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = abzip test root (throw-away)
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$ca/root.key" -out "$ca/root.pem" -days 2 \
  -config "$ca/ca.cnf" -extensions root >/dev/null 2>&1 || fail "openssl: the test root certificate"
openssl req -new -newkey rsa:2048 -nodes -keyout "$ca/signer.key" -out "$ca/signer.csr" \
  -subj "/CN=abzip test vendor/O=Example Vendor" >/dev/null 2>&1 || fail "openssl: the signer's request"
openssl x509 -req -in "$ca/signer.csr" -CA "$ca/root.pem" -CAkey "$ca/root.key" -CAcreateserial -days 2 \
  -extfile "$ca/ca.cnf" -extensions signer -out "$ca/signer.pem" >/dev/null 2>&1 || fail "openssl: the signer's certificate"
sign() { scripts/sign-launcher.sh --cert "$ca/signer.pem" --key "$ca/signer.key" --ca "$ca/root.pem" --name "Example setup" "$@"; }
verify() { osslsigncode verify -CAfile "$ca/root.pem" -ignore-timestamp -in "$1" >"$work/verify.log" 2>&1; }
sign "$win64/src/launcher/launcher.exe" "$work/dist/Signed-12345.exe" >"$work/sign.log" 2>&1 || { cat "$work/sign.log"; fail "sign-launcher.sh on the x86_64 launcher"; }
sign build/win32/src/launcher/launcher.exe "$work/signed-i686.exe" >>"$work/sign.log" 2>&1 || { cat "$work/sign.log"; fail "sign-launcher.sh on the i686 launcher"; }
for signed in "$work/dist/Signed-12345.exe:$payload" "$work/signed-i686.exe:build/win32/src/launcher/demo-payload.zip"; do
  carried=${signed#*:}
  signed=${signed%%:*}
  verify "$signed" || { cat "$work/verify.log"; fail "${signed##*/} does not verify"; }
  python3 - "$signed" "$carried" <<'PY' || fail "${signed##*/} does not carry its payload unchanged"
import sys
assert open(sys.argv[1], "rb").read().count(open(sys.argv[2], "rb").read()) == 1
PY
done
[ -z "$(x86_64-w64-mingw32-objdump -h "$work/dist/Signed-12345.exe" | grep -E ' \.debug|\.stab')" ] || fail "the signed launcher was not stripped"
scripts/sign-launcher.sh --cert "$ca/signer.pem" --key "$ca/signer.key" "$work/dist/Signed-12345.exe" "$work/twice.exe" >/dev/null 2>&1 &&
  fail "sign-launcher.sh signed a file that was signed already"
ok "sign-launcher.sh: both launchers stripped, signed and verified against the test root, the payload inside the signature unchanged; a signed file refused"
rm -rf "$windows/temp" "$work/signed.log"
rc=$(whole_code "$work/dist" Signed-12345.exe /S "/LOG=Z:${work//\//\\}\\signed.log" -- /code=0)
[ "$rc" = 0 ] || { cat "$work/signed.log"; fail "the signed launcher under wine: exit code $rc"; }
[ -n "$(find "$windows/temp" -path '*/abz-*/setup-ran.txt')" ] || fail "the signed launcher did not start its setup program"
ok "the signed launcher runs under wine: unpacked, setup started and waited for, exit code 0"
# One byte of the payload changed inside the signed file: the signature no longer verifies, and the
# launcher refuses the damaged member (nothing started).
python3 - "$work/dist/Signed-12345.exe" "$work/dist/Tampered-12345.exe" "$payload" <<'PY'
import struct, sys, zipfile
signed, tampered, payload = sys.argv[1:]
exe, archive = bytearray(open(signed, "rb").read()), open(payload, "rb").read()
start = exe.find(archive)
info = zipfile.ZipFile(payload).getinfo("readme.txt")
name_length, extra_length = struct.unpack_from("<HH", archive, info.header_offset + 26)
exe[start + info.header_offset + 30 + name_length + extra_length + info.compress_size // 2] ^= 0x01
open(tampered, "wb").write(exe)
PY
verify "$work/dist/Tampered-12345.exe" && fail "a signed launcher with one payload byte changed still verifies"
grep -q MISMATCH "$work/verify.log" || { cat "$work/verify.log"; fail "verification failed for another reason than the changed byte"; }
rm -rf "$windows/temp" "$work/tampered.log"
rc=$(whole_code "$work/dist" Tampered-12345.exe /S "/LOG=Z:${work//\//\\}\\tampered.log" -- /code=0)
[ "$rc" = $((0x20000005)) ] || { cat "$work/tampered.log"; fail "the tampered launcher: exit code $rc"; }
grep -q "	member	readme.txt: " "$work/tampered.log" || { cat "$work/tampered.log"; fail "the tampered launcher did not name the damaged member"; }
[ -z "$(ls -A "$windows/temp")" ] || fail "the tampered launcher left files in temp"
# Stripping after signing breaks the signature too: the order is pack -> strip -> sign.
x86_64-w64-mingw32-strip --strip-all -o "$work/strip-after.exe" "$work/dist/Signed-12345.exe" 2>/dev/null || true
verify "$work/strip-after.exe" && fail "a signed launcher stripped afterwards still verifies"
ok "one payload byte changed in the signed launcher: verification fails (digest mismatch), the launcher refuses readme.txt (0x20000005, nothing started); strip after sign breaks the signature too"
echo "Windows checks passed"
