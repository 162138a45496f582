#!/usr/bin/env bash
# Installs the project into a temporary prefix and builds examples/ against the installed package
# from separate build trees, as a user would: once with find_package(abzip), once with pkg-config;
# a third build takes the source tree in with add_subdirectory (tests, tools and sanitizer flags
# must stay out of it).
# Each build then lists and extracts two archives, answering the password callback on standard
# input: the corpus archive with a traditionally encrypted Deflate member (password 12345678) and
# a WinZip AES-256 archive made by 7-Zip (a wrong answer first, then the right one). The bytes are
# compared with what Info-ZIP unzip extracts and with the original file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== install =="
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DABZ_BUILD_TESTS=OFF -DABZ_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/build" -j2 >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
strays=$(cd "$work/prefix" && find include -type f ! -path 'include/abzip/*')
if [ -n "$strays" ]; then
  echo "headers beyond include/abzip/ were installed: $strays" >&2
  exit 1
fi

echo "== example with find_package(abzip) =="
cmake -S examples -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example" >/dev/null

echo "== example with pkg-config =="
pc_dir=$(dirname "$(find "$work/prefix" -name abzip.pc)")
# shellcheck disable=SC2046  # the flags are separate words
c++ -std=c++20 -o "$work/extract-pc" examples/extract.cpp $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --static --libs abzip)

echo "== example in a project that adds abzip with add_subdirectory =="
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<PARENT
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
add_subdirectory("$root" abzip)
add_executable(extract "$root/examples/extract.cpp")
target_link_libraries(extract PRIVATE abzip::abzip)
PARENT
cmake -S "$work/parent" -B "$work/parent/build" -G Ninja >/dev/null
if grep -q -e 'fsanitize' -e 'api_tests' -e 'CMakeFiles/zipkit\.dir' "$work/parent/build/build.ninja"; then
  echo "the subproject build carries tests, tools or sanitizer flags" >&2
  exit 1
fi
cmake --build "$work/parent/build" --target extract -j2 >/dev/null

pkware=$root/tests/data/corpus/crypto/Zip.deflate.pkware.zip
mkdir -p "$work/aes-source"
head -c 200000 /dev/urandom | base64 >"$work/aes-source/notes.txt"
(cd "$work/aes-source" && 7zz a -tzip -psecret -mem=AES256 -bd -bso0 "$work/aes.zip" notes.txt)
unzip -qq -P 12345678 -p "$pkware" Folder/File.txt >"$work/File.txt"

for program in "$work/example/extract" "$work/extract-pc" "$work/parent/build/extract"; do
  echo "== run ${program#"$work"/} =="
  out=$(mktemp -d -p "$work")
  printf '12345678\n' | "$program" "$pkware" "$out/pkware" | tee "$out/pkware.txt"
  grep -q "^abzip $(sed -n 's/^project(abzip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) ([0-9]*), with BZip2" "$out/pkware.txt"
  grep -q 'ZipCrypto Folder/File.txt' "$out/pkware.txt"
  cmp "$work/File.txt" "$out/pkware/Folder/File.txt"
  printf 'wrong\nsecret\n' | "$program" "$work/aes.zip" "$out/aes" | tee "$out/aes.txt"
  grep -q 'AES-256   notes.txt' "$out/aes.txt"
  cmp "$work/aes-source/notes.txt" "$out/aes/notes.txt"
done
echo "installed package, find_package, pkg-config and add_subdirectory builds of the example: all good"
