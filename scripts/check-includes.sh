#!/usr/bin/env bash
# check-includes.sh - the include graph of the libraries and tools against the drawing in
# ARCHITECTURE.md: every project header a folder includes ("folder/Header.h", or <abzip/...>) must
# come from a folder it may use. Prints each include that breaks the drawing and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folder: the folders its files may include from (itself included).
declare -A allowed=(
  [src/platform]="platform"
  [src/inflate]="inflate platform"
  [src/archive]="archive platform"
  [src/methods]="methods archive platform"
  [src/zip]="zip archive methods inflate platform"
  [src/writer]="writer zip archive methods platform"
  # Archives read by ranges: the range stream over any reader, the HTTP reader over libcurl.
  [src/remote]="remote platform"
  [src/api]="api abzip writer remote zip archive methods inflate platform"
  [src/zipkit]="zipkit zip archive methods inflate platform"
  [src/launcher]="launcher zipkit zip archive methods inflate platform"
  # zipkit is a client of the public library: abzip/ and the platform layer (terminal, files).
  [tools/zipkit]="abzip platform"
  [tools/launcher-pack]="launcher writer zip archive methods platform"
)

broken=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file _ include; do
    top=$(sed -E 's/^#include [<"]([A-Za-z0-9_]+)\/.*/\1/' <<<"$include")
    case " ${allowed[$folder]} " in
      *" $top "*) ;;
      *) echo "$file: $include (${folder} may include only: ${allowed[$folder]})"; broken=1 ;;
    esac
  done < <(grep -rnE '^#include [<"](abzip|api|archive|inflate|launcher|methods|platform|remote|writer|zip|zipkit)/' \
             --include='*.cpp' --include='*.h' "$folder" || true)
done
if [ "$broken" -ne 0 ]; then
  echo "check-includes: the include graph no longer matches ARCHITECTURE.md" >&2
  exit 1
fi
echo "check-includes: every include follows the drawing"
