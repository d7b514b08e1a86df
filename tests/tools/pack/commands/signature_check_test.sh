#!/bin/sh
# --check and --list read a package's Authenticode signature: a package
# signed with osslsigncode and a throw-away key, intact; with one byte
# changed in what the signature covers; with its checksum changed (which it
# does not cover); with a byte changed in its certificate table; and
# unsigned. The Linux tool checks the digest; the Windows tool names the
# signature without reading it.
# usage: signature_check_test.sh NATIVE_TOOL WINDOWS_TOOL STUB; WINEPREFIX is set by the caller.
set -eu
native=$(realpath "$1") windows=$(realpath "$2") stub=$(realpath "$3")
[ -x "$native" ] || { echo "no native OstrelPack at $native (build the native tree first)" >&2; exit 1; }
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

cp "$stub" Ostrel.exe
head -c 65536 /dev/urandom > Lumbra.exe
python3 -c 'import zipfile; zipfile.ZipFile("Setup.zip", "w").write("Lumbra.exe", "Setup/Lumbra.exe")'
printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=Setup.zip\r\n' > Config.ini
"$native" --quiet --version-info ProductName=Signed --version-info CompanyName=Me --version-info ProductVersion=1.0 \
  --version-info FileVersion=1.0 Config.ini
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Ostrel check test" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Ostrel test package" -in Pkg.exe -out Signed.exe > /dev/null

# change FILE WHAT OUT: a copy of FILE with one byte changed, at the place WHAT names.
change() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
table, size = struct.unpack_from("<II", data, optional + (144 if plus else 128))
if sys.argv[2] == "signed":        # the DOS stub's text: covered by the image hash, read by nothing else
    at = 0x50
    assert at < pe
elif sys.argv[2] == "checksum":    # the checksum, which the hash leaves out
    at = optional + 64
else:                              # the signer's signature, at the end of the PKCS #7 structure
    assert data[table + 8] == 0x30 and data[table + 9] == 0x82
    at = table + 8 + 4 + struct.unpack_from(">H", data, table + 10)[0] - 5
data[at] ^= 0x01
open(sys.argv[3], "wb").write(data)
PY
}
change Signed.exe signed Changed.exe
change Signed.exe checksum Checksum.exe
change Signed.exe table Table.exe

# row STATUS TEXT ARGUMENTS...: the Linux tool's exit status and a line of its output.
failures=0
row() {
  want=$1 text=$2
  shift 2
  status=0
  "$native" "$@" > out.txt 2>&1 || status=$?
  if [ "$status" != "$want" ] || ! grep -qF -- "$text" out.txt; then
    echo "FAILED OstrelPack $*: status $status (not $want), or no \"$text\"" >&2
    sed 's/^/  /' out.txt >&2
    failures=$((failures + 1))
  fi
}
row 0 "signed (Authenticode), sha256 digest matches the file" --check Signed.exe
row 0 '"signed": true, "checked": true, "digestMatches": true, "algorithm": "sha256"' --check --json Signed.exe
row 0 "Signature: signed (Authenticode), sha256 digest matches" --list Signed.exe
row 1 "error: the package was changed after it was signed" --check Changed.exe
row 1 '"code": "signature-mismatch"' --check --json Changed.exe
row 0 "Signature: signed (Authenticode), but its sha256 digest does not match the file" --list Changed.exe
row 0 "sha256 digest matches the file" --check Checksum.exe
row 1 "error: the package's Authenticode signature cannot be read: its signer's signature does not match" \
  --check Table.exe
row 1 '"code": "signature-unreadable"' --check --json Table.exe
row 0 "not signed (no Authenticode signature)" --check Pkg.exe
row 0 '"signature": {"signed": false' --check --json Pkg.exe
[ "$(osslsigncode verify -CAfile cert.pem -in Changed.exe 2>&1 | grep -c MISMATCH)" -ge 1 ] \
  || fail "osslsigncode does not see the changed byte either: the test changes the wrong place"

# The Windows tool names the signature and leaves its check to Windows' own tools.
status=0
"$wine" "$windows" --check Signed.exe > out.txt 2>&1 || status=$?
[ "$status" = 0 ] && grep -q "signed (Authenticode); the signature is not read by the Windows tool" out.txt \
  || { sed 's/^/  /' out.txt >&2; fail "the Windows tool (status $status) did not name the signature"; }
[ "$failures" = 0 ] || exit 1
echo "signed, changed, re-checksummed, broken and unsigned packages told apart"
