#!/bin/sh
# The Debian package as an author meets it: installed with dpkg -i into a
# scratch root (its dpkg database a copy of the machine's, so that the
# package's dependencies are met), the example project built from a copy of
# its folder against that root alone, and the package it makes checked, read
# back and run under Wine.
# usage: installed_package_test.sh DEB_DIR EXAMPLE_DIR OSTREL64 PEINFO_DIR
#   OSTREL64: a 64-bit Ostrel.exe, which 64-bit Wine runs (the installed stub is 32-bit)
# WINEPREFIX is set by the caller.
set -eu
deb_dir=$1 example=$2 ostrel64=$3 peinfo_dir=$4
wine=/usr/lib/wine/wine64
deb=$(ls "$deb_dir"/ostrel-tools_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no ostrel-tools package in $deb_dir (run scripts/package.sh)" >&2; exit 1; }
work=$(mktemp -d)
temp_dir="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp"
trap 'rm -rf "$work" "$temp_dir/ExampleSetup"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
# The copied database lists files of no package: dpkg warns about each one.
dpkg --root="$root" --force-script-chrootless -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg --root="$root" -s ostrel-tools | grep -q '^Status: install ok installed' || fail "dpkg did not install the package"
for f in usr/bin/OstrelPack usr/share/ostrel/win32/Ostrel.exe usr/share/ostrel/win32/Lumbra.exe \
         usr/share/cmake/Ostrel/OstrelConfig.cmake usr/share/doc/ostrel-tools/README.md \
         usr/share/doc/ostrel-tools/copyright; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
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
strings, file_version, product_version = peinfo.version_info(resources[(16, 1, 2052)])
wanted = {"ProductName": "Example Product", "CompanyName": "Example Company",
          "FileDescription": "Example Product Setup", "ProductVersion": "2.1.0", "FileVersion": "2.1.0.7",
          "LegalCopyright": "Copyright (C) Example Company", "OriginalFilename": "ExampleSetup.exe"}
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

# The same project packing the 64-bit unpacker (STUB), which this machine's
# Wine runs: the package unpacks what the project put in.
cmake -S "$work/example" -B "$build" -DEXAMPLE_STUB="$ostrel64" >/dev/null
cmake --build "$build" > "$work/log" || { cat "$work/log" >&2; fail "the example did not build with STUB"; }
rm -rf "$temp_dir/ExampleSetup"
"$wine" "$pkg" || fail "the package exited with $?"
cmp "$temp_dir/ExampleSetup/Setup/Product.txt" "$work/example/payload/Product.txt" || fail "Setup.zip was not unpacked"
cmp "$temp_dir/ExampleSetup/Notes.txt" "$work/example/payload/Notes.txt" || fail "Notes.txt was not written"
cmp "$temp_dir/ExampleSetup/Setup/Lumbra.exe" "$root/usr/share/ostrel/win32/Lumbra.exe" || fail "the launcher was not unpacked"
echo "installed, built against the package alone, checked, branded, and run"
