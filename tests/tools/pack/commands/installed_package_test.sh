#!/bin/sh
# The Debian package as an author meets it: installed with dpkg -i into a
# scratch root (its dpkg database a copy of the machine's, so that the
# package's dependencies are met), the example project built from a copy of
# its folder against that root alone, and the package it makes checked, read
# back, and tried with the installed `OstrelPack try` under Wine, from the
# installed x86_64 test stub (and, where this Wine runs 32-bit programs, from
# the 32-bit one).
# usage: installed_package_test.sh DEB_DIR EXAMPLE_DIR PEINFO_DIR
set -eu
deb_dir=$1 example=$2 peinfo_dir=$3
deb=$(ls "$deb_dir"/ostrel-tools_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no ostrel-tools package in $deb_dir (run scripts/package.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
# The copied database lists files of no package: dpkg warns about each one.
dpkg --root="$root" --force-script-chrootless -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg --root="$root" -s ostrel-tools | grep -q '^Status: install ok installed' || fail "dpkg did not install the package"
for f in usr/bin/OstrelPack usr/share/ostrel/win32/Ostrel.exe usr/share/ostrel/win32/Lumbra.exe \
         usr/share/ostrel/win64/Ostrel.exe usr/share/ostrel/win64/Lumbra.exe usr/share/ostrel/win64/WatchRun.exe \
         usr/share/ostrel/win64/README.txt usr/share/ostrel/wine32-namespace.sh \
         usr/share/man/man1/OstrelPack.1 usr/share/bash-completion/completions/OstrelPack \
         usr/share/cmake/Ostrel/OstrelConfig.cmake usr/share/doc/ostrel-tools/README.md \
         usr/share/doc/ostrel-tools/copyright; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
grep -q "NOT FOR CUSTOMERS" "$root/usr/share/ostrel/win64/README.txt" || fail "the x86_64 stubs are not marked as test stubs"
dpkg-deb -f "$deb" Recommends | grep -q wine64 || fail "Wine is not a recommendation of the package"
if dpkg-deb -f "$deb" Depends | grep -q wine; then fail "Wine is a dependency of the package"; fi
man -l "$root/usr/share/man/man1/OstrelPack.1" 2>/dev/null | grep -q "try" || fail "the manual page does not read or lacks try"
bash -c ". '$root/usr/share/bash-completion/completions/OstrelPack'; COMP_WORDS=(OstrelPack --li); COMP_CWORD=1; _ostrelpack; printf '%s\n' \"\${COMPREPLY[@]}\"" \
  | grep -qx -- "--list" || fail "the bash completion does not complete --li"
grep -q "zlib" "$root/usr/share/doc/ostrel-tools/copyright" || fail "the copyright file names no license"
"$root/usr/bin/OstrelPack" --version | grep -q "zlib" || fail "--version names no license"

# The example, away from the source tree, with nothing but the scratch root to find Ostrel in.
cp -r "$example" "$work/example"
build=$work/build
cmake -S "$work/example" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$build" > "$work/log" || { cat "$work/log" >&2; fail "the example did not build"; }
pkg=$build/ExampleSetup.exe
"$root/usr/bin/OstrelPack" --check "$pkg" >/dev/null || fail "the example's package does not pass the check"
# COMPRESS: Setup.zip is stored compressed (language 102), and unpacks as before (below).
"$root/usr/bin/OstrelPack" --list "$pkg" | grep -q "SETUP.ZIP *language 102" || fail "COMPRESS did not compress Setup.zip"

# Made from the installed 32-bit stub, with the example's icon and version strings.
python3 - "$pkg" "$work/example/Example.ico" "$root/usr/share/ostrel/win32/Ostrel.exe" "$peinfo_dir" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[4])
import peinfo
pe = peinfo.read(sys.argv[1])
stub = peinfo.read(sys.argv[3])
faults = []
if pe.machine != 0x14C:
    faults.append(f"machine {pe.machine:#x}, not the 32-bit stub")
def code(image):
    _, _, _, at, size = next(s for s in image.sections if s[0] == ".text")
    return image.data[at:at + size]
if code(pe) != code(stub):
    faults.append("the package's code is not the installed stub's")
resources = pe.resources()
versions = [key for key in resources if key[0] == 16]
if versions != [(16, 1, 0)]:
    faults.append(f"version resources {versions}, not the one language-neutral record")
strings, file_version, product_version = peinfo.version_info(resources[versions[0]])
wanted = {"ProductName": "Example Product", "CompanyName": "Example Company",
          "FileDescription": "Example Product Setup", "ProductVersion": "2.1.0", "FileVersion": "2.1.0.7",
          "LegalCopyright": "Copyright (C) Example Company", "OriginalFilename": "ExampleSetup.exe",
          "InternalName": "ExampleSetup"}
for key, value in wanted.items():
    if strings.get(key) != value:
        faults.append(f"{key} is {strings.get(key)!r}, not {value!r}")
if file_version != (2, 1, 0, 7) or product_version != (2, 1, 0, 0):
    faults.append(f"numeric versions {file_version} {product_version}")
ico = open(sys.argv[2], "rb").read()
count = struct.unpack_from("<H", ico, 4)[0]
images = [ico[o:o + n] for n, o in (struct.unpack_from("<II", ico, 6 + 16 * i + 8) for i in range(count))]
groups = [(n, v) for (t, n, _), v in resources.items() if t == peinfo.RT_GROUP_ICON]
icons = {n: v for (t, n, _), v in resources.items() if t == peinfo.RT_ICON}
if len(groups) != 1 or groups[0][0] != 107:
    faults.append(f"icon groups {[n for n, _ in groups]}, not the one group 107")
else:
    group = groups[0][1]
    ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(struct.unpack_from("<H", group, 4)[0])]
    if [icons.get(i) for i in ids] != images or len(icons) != count:
        faults.append("the package's icon images are not the icon file's")
for fault in faults:
    print("FAILED:", fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PY

# Nothing changed: nothing is made again. A payload file changed: the package is.
cmake --build "$build" | grep -q "no work to do" || fail "an unchanged example was packed again"
printf 'The example product, changed.\r\n' > "$work/example/payload/Product.txt"
cmake --build "$build" | grep -q "Making the package" || fail "a changed payload file did not make the package again"

# A configuration whose run file is not in Setup.zip fails the build with the check's line.
cp "$work/example/Config.ini" "$work/Config.ini.good"
sed 's/RunFile=Setup\\Lumbra.exe/RunFile=Setup\\Missing.exe/' "$work/Config.ini.good" > "$work/example/Config.ini"
if cmake --build "$build" > "$work/log" 2>&1; then
  fail "a package that would not work was made"
fi
grep -q 'the run file "Setup\\Missing.exe" is not in "Setup.zip"' "$work/log" || { cat "$work/log" >&2; fail "the build failed without the check's line"; }
cp "$work/Config.ini.good" "$work/example/Config.ini"

# The branding reads back through the installed tool too.
"$root/usr/bin/OstrelPack" --list "$pkg" > "$work/list"
grep -q "^  ProductName  *Example Product$" "$work/list" || { cat "$work/list" >&2; fail "--list does not show the version strings"; }
grep -q "^Icon: " "$work/list" && ! grep -q "^Icon: none" "$work/list" || fail "--list does not show the icon sizes"

# Trying the package from the installed 32-bit stub: with a Wine that runs
# 32-bit programs it runs; without one the tool says how to get one.
pack32=$work/ExampleSetup32.exe
cp "$pkg" "$pack32"
if [ -x /usr/lib/wine/wine ]; then
  "$root/usr/bin/OstrelPack" try "$pack32" > "$work/try32" 2>&1 || { cat "$work/try32" >&2; fail "try of the 32-bit package failed"; }
  grep -q 'run file .*\\ExampleSetup32\\Setup\\Lumbra.exe$' "$work/try32" || { cat "$work/try32" >&2; fail "try did not see the 32-bit package start its run file"; }
  grep -q '^  working directory C:\\users\\.*\\Temp\\ExampleSetup32\\Setup\\\?$' "$work/try32" \
    || { cat "$work/try32" >&2; fail "try did not read the 32-bit run file's working directory"; }
else
  status=0
  OSTREL_WINE32=$work/no-wine32 "$root/usr/bin/OstrelPack" try "$pack32" > "$work/try32" 2>&1 || status=$?
  [ "$status" = 3 ] && grep -q "apt-get install wine32" "$work/try32" && grep -q "share/ostrel/win64/Ostrel.exe" "$work/try32" \
    || { cat "$work/try32" >&2; fail "try of a 32-bit package without a 32-bit Wine (status $status) did not say how to get one"; }
fi

# The same project packing the installed x86_64 test stub, which this
# machine's Wine runs: the tool warns that it is one, and `try` runs it and
# shows what it did.
cmake -S "$work/example" -B "$build" -DEXAMPLE_TRY=ON >/dev/null
cmake --build "$build" > "$work/log" 2>&1 || { cat "$work/log" >&2; fail "the example did not build with STUB"; }
grep -q "x86_64 test stub" "$work/log" || { cat "$work/log" >&2; fail "no warning that the package is made from a test stub"; }
# try makes its prefix in TMPDIR: a folder of this test's own, so that what
# stays there after it is this try's, whatever other runs do meanwhile.
mkdir "$work/tmp"
TMPDIR=$work/tmp "$root/usr/bin/OstrelPack" try "$pkg" > "$work/try" 2>&1 || { cat "$work/try" >&2; fail "try of the package failed"; }
expect() { grep -q -- "$1" "$work/try" || { cat "$work/try" >&2; fail "try: no line like '$1'"; }; }
expect '^package Z:\\.*\\ExampleSetup.exe$'
expect '^run file C:\\users\\.*\\Temp\\ExampleSetup\\Setup\\Lumbra.exe$'
expect '^  working directory C:\\users\\.*\\Temp\\ExampleSetup\\Setup\\\?$'
expect '^  command line      .*Lumbra.exe"\?$'
[ "$(grep -c '^  exit code         0$' "$work/try")" = 2 ] || { cat "$work/try" >&2; fail "try: not two exit codes of 0"; }
expect '^work directory C:\\.*\\ExampleSetup\\$'
expect '^  Notes.txt  [0-9]* bytes$'
expect '^    Product.txt  [0-9]* bytes$'
expect 'ran, started its run file, and both exited with 0'
# Wine itself may leave a folder of its own there (wine-XXXXXX): try's are ostrel-try-XXXXXX.
left=$(ls -d "$work/tmp"/ostrel-try-* 2>/dev/null || true)
[ -z "$left" ] || fail "try left its prefix behind: $left"
# The CI recipe of examples/ci, with nothing but the scratch root on the PATH for Ostrel.
PATH="$root/usr/bin:$PATH" sh "$example/../ci/build-sign-try.sh" "$work/example" "$work/ci" > "$work/ci.log" 2>&1 \
  || { cat "$work/ci.log" >&2; fail "the CI recipe failed"; }
grep -q "ran, started its run file, and both exited with 0" "$work/ci.log" || fail "the CI recipe did not try the package"
echo "installed, built against the package alone, checked, branded, listed, tried, and the CI recipe run"
