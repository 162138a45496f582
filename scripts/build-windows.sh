#!/usr/bin/env bash
# Builds the Windows launcher and zipkit.exe with mingw-w64: build/win64 (x86_64, with the unit
# tests that run under wine64 and the automation hooks for them) and build/win32 (i686, the shipped
# target, without hooks). The launchers are statically linked GUI programs carrying their manifest
# and payload; zipkit.exe is a statically linked console program from the same sources as zipkit.
# The public library (abzip_api) is compiled for both targets too.
# Usage: scripts/build-windows.sh [extra cmake args for both, e.g. -DABZ_PAYLOAD_ZIP=/path/setup.zip]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows

# The unit-test programs that build and run on Windows; the others drive POSIX tools or calls.
windows_tests=(platform_tests inflate_tests archive_tests zipkit_tests launcher_tests win32_launcher_tests lean_runtime_tests)

configure() {  # configure DIR TOOLCHAIN ARGS...
  local dir=$1 toolchain=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# The test build carries a vendor's names, version and icon, which scripts/test-windows.sh checks.
mkdir -p build/win64
python3 tests/gui/makeicon.py build/win64/vendor.ico
configure build/win64 toolchain-mingw-x86_64.cmake -DABZ_BUILD_TESTS=ON -DABZ_AUTOMATION_HOOKS=ON \
  -DABZ_LAUNCHER_COMPANY="Example Vendor GmbH" -DABZ_LAUNCHER_PRODUCT_NAME='Example "Product" 2026' \
  -DABZ_LAUNCHER_VERSION=2.5.17 -DABZ_LAUNCHER_COPYRIGHT="(c) 2026 Example Vendor" \
  -DABZ_LAUNCHER_ICON="$PWD/build/win64/vendor.ico" "$@"
targets=(launcher zipkit abzip_api exitcode)
available=$(cmake --build build/win64 --target help | sed -n 's/^\([a-z0-9_]*_tests\): phony$/\1/p')
for test in "${windows_tests[@]}"; do
  if grep -qx "$test" <<<"$available"; then targets+=("$test"); else echo "note: $test has no sources yet"; fi
done
echo "== x86_64: ${targets[*]} =="
cmake --build build/win64 -j2 --target "${targets[@]}"

configure build/win32 toolchain-mingw-i686.cmake -DABZ_BUILD_TESTS=OFF -DABZ_AUTOMATION_HOOKS=OFF "$@"
echo "== i686: launcher zipkit abzip_api =="
cmake --build build/win32 -j2 --target launcher zipkit abzip_api
