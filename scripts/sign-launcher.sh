#!/usr/bin/env bash
# Strips, signs (Authenticode, osslsigncode) and verifies a packed Windows launcher.
#
# The order is pack -> strip -> sign: the payload (RCDATA "RESNAME", set when the launcher is
# built) sits inside the part of the file the signature covers, so one signature covers the
# setup package too, and anything that changes the file afterwards (strip included) breaks it.
# This script therefore refuses a file that is signed already, strips its input itself
# (symbols and debug sections only; sections, resources and the manifest stay) and verifies the
# signed result before it says so.
#
# Usage: scripts/sign-launcher.sh [OPTIONS] IN.exe OUT.exe
#   --cert FILE       the signing certificate (PEM), with its intermediate certificates after it
#   --key FILE        its private key (PEM)
#   --pkcs12 FILE     certificate and key in one PKCS#12 file instead of --cert and --key
#   --pass-file FILE  the password of the key or the PKCS#12 file, read from FILE
#   --name TEXT       the description the elevation prompt shows (default: "Installer")
#   --url URL         the publisher's web address
#   --timestamp URL   an RFC 3161 time-stamp server (give it for releases: the signature then
#                     stays valid after the certificate expires); none offline
#   --ca FILE         trusted root certificates (PEM) to verify against (default: the system's)
#   --no-strip        IN is stripped already
# Exit codes: 0 signed and verified; 1 signing or verifying failed (OUT removed); 2 usage.
set -euo pipefail

usage() { sed -n '/^# Usage:/,/^# Exit codes/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
cert="" key="" pkcs12="" pass_file="" name="Installer" url="" timestamp="" ca="" strip=1
while (($#)); do
  case "$1" in
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --pkcs12) pkcs12=$2; shift 2 ;;
    --pass-file) pass_file=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    --ca) ca=$2; shift 2 ;;
    --no-strip) strip=0; shift ;;
    -h|--help) usage ;;
    -*) echo "sign-launcher: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
(($# == 2)) || usage
in=$1 out=$2
[ -f "$in" ] || { echo "sign-launcher: $in: no such file" >&2; exit 2; }
[ "$(realpath -m "$in")" != "$(realpath -m "$out")" ] || { echo "sign-launcher: OUT must differ from IN" >&2; exit 2; }
if [ -n "$pkcs12" ]; then
  signer=(-pkcs12 "$pkcs12")
elif [ -n "$cert" ] && [ -n "$key" ]; then
  signer=(-certs "$cert" -key "$key")
else
  echo "sign-launcher: give --cert and --key, or --pkcs12" >&2
  exit 2
fi
[ -z "$pass_file" ] || signer+=(-readpass "$pass_file")
command -v osslsigncode >/dev/null || { echo "sign-launcher: osslsigncode is missing (scripts/install-deps.sh windows)" >&2; exit 2; }

# The strip of the file's own target: PE32 (i686) or PE32+ (x86_64).
case "$(file -b "$in")" in
  *PE32+*) prefix=x86_64-w64-mingw32 ;;
  *PE32*) prefix=i686-w64-mingw32 ;;
  *) echo "sign-launcher: $in is no Windows program: $(file -b "$in")" >&2; exit 2 ;;
esac
# Signed already: the PE header's certificate table (data directory 4) is not empty.
certificate_table() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
print(struct.unpack_from("<I", data, directories + 4 * 8 + 4)[0])
PY
}
if [ "$(certificate_table "$in")" != 0 ]; then
  echo "sign-launcher: $in is signed already; sign the packed launcher as built (pack -> strip -> sign)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "sign-launcher: $*" >&2; rm -f "$out"; exit 1; }
if ((strip)); then
  "$prefix-strip" --strip-all -o "$work/stripped.exe" "$in" || fail "strip failed"
else
  cp "$in" "$work/stripped.exe"
fi

sign=(osslsigncode sign "${signer[@]}" -h sha256 -n "$name")
[ -z "$url" ] || sign+=(-i "$url")
[ -z "$timestamp" ] || sign+=(-ts "$timestamp")
rm -f "$out"
"${sign[@]}" -in "$work/stripped.exe" -out "$out" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; fail "osslsigncode sign failed"; }

verify=(osslsigncode verify -in "$out")
[ -z "$ca" ] || verify+=(-CAfile "$ca")
[ -n "$timestamp" ] || verify+=(-ignore-timestamp)
"${verify[@]}" >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "the signed file does not verify"; }
echo "sign-launcher: $out: stripped ($(stat -c %s "$work/stripped.exe") bytes), signed and verified ($(stat -c %s "$out") bytes)"
