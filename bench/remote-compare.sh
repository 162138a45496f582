#!/usr/bin/env bash
# remote-compare.sh - an archive at a URL against the same archive as a file. nginx, started here
# on the loopback and configured in the work folder, serves an archive of MEMBERS members and
# about SIZE_MB MB packed (a third random bytes, stored; the rest text, Deflate), made by Python's
# zipfile. Measures, with zipkit -v's count of the bytes fetched:
#   - list: the bytes fetched, as a share of the archive;
#   - one member (the middle one): the bytes fetched beyond the member's packed size;
#   - extract all: the requests made, and the median wall and processor time (zipkit's user +
#     system; nginx's is not counted) of REPS runs from the URL and from the file (the ways taking
#     turns, each into an empty folder, after one untimed warm-up each), and the ratio of the wall
#     times; the files must be the same. The load average is printed with them: on a shared
#     machine the wall times move with it, the processor times and request counts do not.
#
# Usage: bench/remote-compare.sh [REPS]   (default 5)
# Environment: ZIPKIT (default build/release/tools/zipkit), WORKDIR (default build/bench-remote),
#              MEMBERS (200), SIZE_MB (100), THREADS (zipkit's -T; default: zipkit's own, one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
zipkit="${ZIPKIT:-$PWD/build/release/tools/zipkit}"
work="${WORKDIR:-$PWD/build/bench-remote}"
members="${MEMBERS:-200}"
size_mb="${SIZE_MB:-100}"
threads=()
[ -n "${THREADS:-}" ] && threads=(-T "$THREADS")

[ -x "$zipkit" ] || { echo "remote-compare: no zipkit at $zipkit (cmake --build build/release --target zipkit)" >&2; exit 1; }
command -v nginx >/dev/null || { echo "remote-compare: needs nginx (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$work/site"
work="$(cd "$work" && pwd)"
archive="$work/site/bench.zip"

if [ ! -f "$archive" ] || [ "$(cat "$work/made-with" 2>/dev/null)" != "$members $size_mb" ]; then
  python3 - "$archive" "$members" "$size_mb" <<'EOF'
import os, random, sys, zipfile
path, members, size_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
words = [bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(4000)]
packed_each = size_mb * 1024 * 1024 // members
with zipfile.ZipFile(path, "w") as z:
    for i in range(members):
        if i % 3 == 0:
            z.writestr(f"d{i % 7}/m{i:04d}.bin", os.urandom(packed_each), compress_type=zipfile.ZIP_STORED)
        else:
            text = b" ".join(random.choice(words) for _ in range(packed_each * 3 // 6))
            z.writestr(f"d{i % 7}/m{i:04d}.txt", text, compress_type=zipfile.ZIP_DEFLATED, compresslevel=6)
EOF
  echo "$members $size_mb" >"$work/made-with"
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=""
[ "$(id -u)" -eq 0 ] && user="user root root;"
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 2;
$user
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/body; proxy_temp_path $work/proxy; fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
  default_type application/octet-stream; sendfile on; keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $work/site; }
}
EOF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
url="http://127.0.0.1:$port/bench.zip"
size=$(stat -c %s "$archive")
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

fetched() { sed -n 's/^zipkit: fetched \([0-9]*\) bytes.*/\1/p' <<<"$1"; }
requests() { sed -n 's/.* in \([0-9]*\) request(s).*/\1/p' <<<"$1"; }

echo "archive: $members members, $size bytes packed; zipkit $("$zipkit" --version); $(nproc) cores"
out=$("$zipkit" list -v "$url" 2>&1 >/dev/null)
f=$(fetched "$out")
echo "list: fetched $f bytes in $(requests "$out") request(s) = $(echo "scale=3; 100 * $f / $size" | bc) % of the archive"

listing=$("$zipkit" list "$archive")
middle=$(printf 'd%d/m%04d.txt' $(((members / 2 + 1) % 7)) $((members / 2 + 1)))
packed=$(awk -v n="$middle" '$NF == n { print $3 }' <<<"$listing")
rm -rf "$work/one"
out=$("$zipkit" extract -v "$url" "$middle" -d "$work/one" 2>&1 >/dev/null)
f=$(fetched "$out")
echo "one member ($middle, $packed bytes packed): fetched $f bytes in $(requests "$out") request(s) = member + $((f - packed)) bytes"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
run() {  # run WAY -> "wall-seconds cpu-seconds" of zipkit (user + system)
  local target="$work/out-$1" source="$archive"
  [ "$1" = url ] && source="$url"
  rm -rf "$target"
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$zipkit" extract "${threads[@]}" "$source" -d "$target" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
run file >/dev/null
run url >/dev/null
diff -r "$work/out-file" "$work/out-url" >/dev/null || { echo "remote-compare: the files differ" >&2; exit 1; }
out=$("$zipkit" extract -v "${threads[@]}" "$url" -d "$work/out-v" 2>&1 >/dev/null)
rm -rf "$work/out-v"
echo "extract all: fetched $(fetched "$out") bytes in $(requests "$out") request(s)"
file_runs=() url_runs=()
for _ in $(seq "$reps"); do
  file_runs+=("$(run file)")
  url_runs+=("$(run url)")
done
tf=$(printf '%s\n' "${file_runs[@]}" | cut -d' ' -f1 | median)
tu=$(printf '%s\n' "${url_runs[@]}" | cut -d' ' -f1 | median)
cf=$(printf '%s\n' "${file_runs[@]}" | cut -d' ' -f2 | median)
cu=$(printf '%s\n' "${url_runs[@]}" | cut -d' ' -f2 | median)
echo "extract all (${threads[*]:-default threads}), median of $reps: file $tf s (cpu $cf s), URL $tu s (cpu $cu s), URL/file $(echo "scale=2; $tu / $tf" | bc); load average $(cut -d' ' -f1-3 /proc/loadavg)"
