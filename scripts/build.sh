#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh debug|release|asan [extra cmake args]
set -euo pipefail
cd "$(dirname "$0")/.."
config="${1:-debug}"
shift || true
case "$config" in
  debug) args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DABZ_SANITIZE=ON) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "build/$config"
