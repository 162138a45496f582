#!/usr/bin/env bash
# Checks the launcher's FLTK window on a virtual X display (Xvfb), through X client tools:
#  1. a successful run: the install window "Install" appears with a 287x70 client area (shown
#     before the workflow unpacks), shows the longer "Installation running..." caption and the
#     program ends about ten seconds later with code 0;
#  2. a run without a Windows folder: the window shows "Please wait...", the box "Unable to find
#     Windows-Path!" comes over it and holds the workflow up until dismissed; the window stays
#     until it is closed; closing it ends the program with that path's exit code (2);
#  3. a launcher without its package: the window, the default error report's box over it, titled
#     with the application title, then the window as in 2 (exit code 4).
# The caption is read from the screen: the extent of the painted label pixels (xwd) tells the
# short "Please wait..." from the long "Installation running...".
# Usage: scripts/test-gui.sh   (builds build/gui with ABZ_BUILD_GUI=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh core

build=build/gui
cmake -S . -B "$build" -G Ninja -DABZ_BUILD_GUI=ON >/dev/null
cmake --build "$build" -j2 --target launcher launcher-pack
launcher=$root/$build/src/launcher/launcher
pack=$root/$build/tools/launcher-pack/launcher-pack
[ -x "$pack" ] || pack=$root/$build/tools/launcher-pack
xwdimage=(python3 "$root/tests/gui/xwdimage.py")

work=$(mktemp -d /tmp/abz-gui-XXXXXX)
xvfb_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the descriptor we give it.
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# Viewable top-level window whose name is exactly $1, or nothing.
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }

# Waits up to $2 seconds for a viewable window named $1 and prints its id.
wait_window() {
  local id=""
  for _ in $(seq $(( $2 * 10 ))); do
    id=$(find_window "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Right edge of the label's painted pixels, in window coordinates (the label starts at 16,8).
label_ink_right() {
  xwd -silent -id "$1" -out "$work/window.xwd"
  local box
  box=$("${xwdimage[@]}" ink "$work/window.xwd" 10 4 270 24)
  [ "$box" != none ] || { echo 0; return; }
  set -- $box
  echo "$3"
}

# Checks the install window's name, client size and caption width; $2 = "short" or "long".
check_install_window() {
  local id=$1 caption=$2 info width height right
  info=$(xwininfo -id "$id")
  width=$(awk '/^  Width:/ {print $2}' <<<"$info")
  height=$(awk '/^  Height:/ {print $2}' <<<"$info")
  [ "$width" = 287 ] && [ "$height" = 70 ] || fail "client area ${width}x${height}, expected 287x70"
  xprop -id "$id" WM_NORMAL_HINTS | grep -q "program specified minimum size: 287 by 70" || fail "size is not fixed"
  sleep 0.3  # let the first paint finish
  right=$(label_ink_right "$id")
  [ "$right" -gt 40 ] || fail "no caption painted in the label"
  echo "$right" > "$work/ink-$caption"
  ok "window \"Install\" ${width}x${height}, label painted to x=$right ($caption caption)"
}

# Dismisses every message box titled $1 that shows up while the install window is not yet
# there; checks meanwhile that the window stays hidden (the workflow waits for the box).
dismiss_boxes_until_window() {
  local title=$1 box window
  for _ in $(seq 300); do
    window=$(find_window Install)
    [ -n "$window" ] && { echo "$window"; return 0; }
    box=$(find_window "$title")
    if [ -n "$box" ]; then
      sleep 0.5
      [ -z "$(find_window Install)" ] || fail "install window shown while a message box is open"
      kill -0 "$launcher_pid" 2>/dev/null || fail "launcher ended while its message box was open"
      xwd -silent -id "$box" -out "$work/box.xwd"
      echo "message box \"$title\" is up; the install window is not shown; pressing Enter" >&2
      xdotool windowfocus --sync "$box" key Return
      for _ in $(seq 50); do [ -z "$(find_window "$title")" ] && break; sleep 0.1; done
    fi
    kill -0 "$launcher_pid" 2>/dev/null || fail "launcher ended before its window appeared"
    sleep 0.1
  done
  fail "no install window within 30 s"
}

# Waits for the install window, then for the message box titled $1 that the workflow shows over
# it (the window is displayed before the workflow runs), checks the window stays up meanwhile and
# dismisses the box; prints the window's id.
window_then_box() {
  local title=$1 box="" window=""
  for _ in $(seq 300); do
    window=$(find_window Install)
    [ -n "$window" ] && break
    kill -0 "$launcher_pid" 2>/dev/null || fail "launcher ended before its window appeared"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no install window within 30 s"
  for _ in $(seq 300); do
    box=$(find_window "$title")
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message box \"$title\" over the install window"
  sleep 0.5
  [ -n "$(find_window Install)" ] || fail "install window hidden while its message box is open"
  kill -0 "$launcher_pid" 2>/dev/null || fail "launcher ended while its message box was open"
  xwd -silent -id "$box" -out "$work/box.xwd"
  echo "message box \"$title\" is up over the shown install window; pressing Enter" >&2
  xdotool windowfocus --sync "$box" key Return
  for _ in $(seq 50); do [ -z "$(find_window "$title")" ] && break; sleep 0.1; done
  echo "$window"
}

# --- 1. successful run ---
mkdir -p "$work/payload" "$work/win"
printf '#!/bin/sh\npwd > setup-ran.txt\n' > "$work/payload/Setup.exe"
chmod +x "$work/payload/Setup.exe"
(cd "$work/payload" && zip -q "$work/payload.zip" Setup.exe)
"$pack" "$launcher" "$work/payload.zip" "$work/Setup-12345.exe"
(cd "$work" && SystemRoot="$work/win" exec ./Setup-12345.exe >"$work/run1.log" 2>&1) &
launcher_pid=$!
start=$(date +%s)
window=$(dismiss_boxes_until_window Setup-12345)
shown=$(date +%s)
check_install_window "$window" long
wait "$launcher_pid" && rc=0 || rc=$?
launcher_pid=""
ended=$(date +%s)
[ "$rc" = 0 ] || fail "exit code $rc"
lasted=$(( ended - shown ))
[ "$lasted" -ge 8 ] && [ "$lasted" -le 14 ] || fail "ended $lasted s after the window appeared, expected about 10"
ok "ended with code 0, $lasted s after the window appeared ($(( ended - start )) s in all)"
printf '12345\r\n' | cmp -s - "$work/win/m_reseller.bin" || fail "m_reseller.bin does not hold 12345 CR LF"
ok "m_reseller.bin holds 12345 CR LF"
unpacked=$(find "$work/win/temp" -mindepth 1 -maxdepth 1 -type d -name 'abz-*' | head -n1)  # the run's private folder
[ -n "$unpacked" ] || fail "no private folder in temp"
for _ in $(seq 20); do [ -s "$unpacked/setup-ran.txt" ] && break; sleep 0.1; done
[ -s "$unpacked/setup-ran.txt" ] || fail "Setup.exe did not run"
[ ! -e "$unpacked/_Install.zip" ] || fail "_Install.zip left behind"
ok "Setup.exe unpacked and started; _Install.zip removed"

# --- 2. no Windows folder: the window, its message over it, then the window stays until closed ---
(cd "$work" && env -u SystemRoot ./Setup-12345.exe >"$work/run2.log" 2>&1) &
launcher_pid=$!
rm -f "$work/box.xwd"
window=$(window_then_box Setup-12345)
grep -q "Unable to find Windows-Path" "$work/run2.log" && fail "the message went to the console, not to a box"
check_install_window "$window" short
sleep 1
kill -0 "$launcher_pid" 2>/dev/null || fail "launcher ended although its timer is off"
xdotool windowfocus --sync "$window" key Escape
wait "$launcher_pid" && rc=0 || rc=$?
launcher_pid=""
[ "$rc" = 2 ] || fail "exit code $rc after closing the window, expected 2 (no Windows folder)"
ok "window stayed until closed; closing it ended the program with code 2"

# --- 3. no embedded package: the default error report's box, then the window stays ---
cp "$launcher" "$work/Setup-9.exe"
rm -f "$work/box.xwd"
(cd "$work" && SystemRoot="$work/win" exec ./Setup-9.exe >"$work/run3.log" 2>&1) &
launcher_pid=$!
window=$(window_then_box Setup-9)
[ -s "$work/box.xwd" ] || fail "no error box"
check_install_window "$window" error
xdotool windowfocus --sync "$window" key Escape
wait "$launcher_pid" && rc=0 || rc=$?
launcher_pid=""
[ "$rc" = 4 ] || fail "exit code $rc after the error report, expected 4"
ok "missing package: error box titled \"Setup-9\", then the window until closed, exit code 4"

# "Installation running..." is 9 characters longer than "Please wait...": at the window's
# 11-pixel font that is well over 30 pixels of painted label.
long=$(cat "$work/ink-long")
short=$(cat "$work/ink-short")
[ $(( long - short )) -ge 30 ] || fail "captions painted to x=$long and x=$short: not the two expected texts"
ok "the success caption is painted $(( long - short )) pixels wider than \"Please wait...\""
echo "GUI checks passed"
