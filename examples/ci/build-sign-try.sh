#!/bin/sh
# A CI recipe for a setup package, on a Debian 12 runner with ostrel-tools
# installed (apt-get install ./ostrel-tools_*.deb cmake ninja-build
# osslsigncode wine64): builds the example package, checks it, signs it with
# a throwaway test key made here, checks the signed package, and tries a
# package from the x86_64 test stub under Wine. Any step that fails fails the
# job; --strict makes every warning fail it too.
#   usage: build-sign-try.sh EXAMPLE_DIR WORK_DIR
set -eu
example=$1 work=$2
mkdir -p "$work"

# 1. Build: the example project against the installed tools.
cmake -S "$example" -B "$work/build" -G Ninja >/dev/null
cmake --build "$work/build"
pkg=$work/build/ExampleSetup.exe

# 2. Check: the package as built, every warning an error.
OstrelPack --check --strict "$pkg"
OstrelPack --list --json "$pkg" > "$work/listing.json"

# 3. Sign: a throwaway key and certificate, made for this job only. A real
#    job takes its key from the CI service's secret store instead.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Example Test Signing" \
  -keyout "$work/test.key" -out "$work/test.crt" 2>/dev/null
osslsigncode sign -certs "$work/test.crt" -key "$work/test.key" -n "Example Product Setup" \
  -in "$pkg" -out "$work/ExampleSetup-signed.exe" >/dev/null
rm -f "$work/test.key"
OstrelPack --check --strict "$work/ExampleSetup-signed.exe"

# 4. Try: the same project packed with the x86_64 test stub and launcher,
#    which the runner's wine64 runs (never ship this one).
cmake -S "$example" -B "$work/try" -G Ninja -DEXAMPLE_TRY=ON >/dev/null
cmake --build "$work/try"
OstrelPack try "$work/try/ExampleSetup.exe"
