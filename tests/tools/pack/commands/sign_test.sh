#!/bin/sh
# A package stays signable: make one, branded with its own icon and version
# strings, sign it with a throw-away certificate, verify the signature, run
# the signed package, and check that the tool refuses to make a package from
# a signed executable.
# Usage: sign_test.sh <OstrelPack.exe> <stub.exe>; WINEPREFIX is set by the caller.
set -eu
pack=$1
stub=$2
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$stub" Ostrel.exe
head -c 65536 /dev/urandom > Lumbra.exe
python3 -c 'import sys, zipfile; zipfile.ZipFile("Setup.zip", "w").write("Lumbra.exe", "Setup/Lumbra.exe")'
python3 -c 'import struct, sys; png = b"\x89PNG\r\n\x1a\n" + bytes(200); sys.stdout.buffer.write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 32, 32, 0, 0, 1, 32, len(png), 22) + png)' > Brand.ico
printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=Setup.zip\r\n' > Config.ini
"$wine" "$pack" --icon Brand.ico --version-info "ProductName=Signed Product" --version-info FileVersion=4.3.2.1 Config.ini

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Ostrel packaging test" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Ostrel test package" -in Pkg.exe -out Signed.exe
osslsigncode verify -CAfile cert.pem -in Signed.exe

# The check reads a signed package like any other, and the branding is still there.
"$wine" "$pack" --check Signed.exe
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if "Signed Product".encode("utf-16-le") in d and b"\x89PNG" in d else 1)' Signed.exe

# The signed package still finds and reads its payload.
"$wine" ./Signed.exe SETUP.ZIP out.bin
cmp out.bin Setup.zip
"$wine" ./Signed.exe config.ini out.ini
cmp out.ini Config.ini

# Resources changed after signing would break the signature: refuse.
printf '[Setting]\r\nSrcFile=Signed.exe\r\nDesFile=Again.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=Setup.zip\r\n' > Again.ini
if "$wine" "$pack" Again.ini 2> err.txt; then
  echo "a signed executable was accepted" >&2
  exit 1
fi
grep -q "is signed" err.txt
test ! -e Again.exe
echo "signed package verified and run"
