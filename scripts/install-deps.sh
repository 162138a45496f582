#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when one is missing (quick when all are there).
# Usage: scripts/install-deps.sh [core|windows|all]   (default: core)
set -euo pipefail

core=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libcli11-dev
      zlib1g-dev libdeflate-dev libisal-dev libbenchmark-dev linux-perf zip unzip 7zip p7zip-full libarchive-tools python3
      libfltk1.3-dev libxcursor-dev libxinerama-dev xvfb xdotool x11-utils x11-apps time
      libbz2-dev liblzma-dev libzstd-dev libssl-dev bzip2 xz-utils zstd python3-ppmd bc
      libcurl4-openssl-dev nginx)
windows=(mingw-w64 wine64 libz-mingw-w64-dev osslsigncode openssl file)

want=("${core[@]}")
case "${1:-core}" in
  windows) want=("${windows[@]}") ;;
  all) want+=("${windows[@]}") ;;
esac

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
