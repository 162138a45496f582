#!/usr/bin/env bash
# The README's test command: installs what is missing, checks the include graph, builds the debug
# configuration and runs every test. With --all it also runs the suite under AddressSanitizer and
# UBSan (as CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core
# The libraries and tools still include only what ARCHITECTURE.md's drawing lets them.
bash scripts/check-includes.sh
configs=(debug)
[ "${1:-}" = "--all" ] && configs+=(asan)
for config in "${configs[@]}"; do
  echo "== $config =="
  scripts/build.sh "$config"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "build/$config" --output-on-failure -j2
done
