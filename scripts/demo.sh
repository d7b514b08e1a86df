#!/usr/bin/env bash
# The main job: builds everything, packs the sample payload with the Linux
# OstrelPack (and checks that the Windows one makes the same bytes), runs the
# package under Wine as a user's double-click would, and shows what happened.
# It runs the files that ship, the 32-bit ones in dist/, under the emulated
# 32-bit Wine that scripts/install-deps.sh sets up; where that could not be
# set up, their x86_64 twins under the host's Wine, and it says which.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh

win64=build/win64
stage=build/sample
if bash scripts/wine32-namespace.sh true 2>/dev/null; then
  bits=32
  built=build/win32
  # Every Wine process of a prefix with 32-bit programs starts in the namespace.
  in_namespace=(bash "$root/scripts/wine32-namespace.sh")
  export WINEPREFIX="$root/build/sample-wineprefix32"
  ran="the shipped 32-bit files (i686, from build/win32 = dist/), under Wine's 32-bit loader emulated by qemu-i386"
else
  bits=64
  built=$win64
  in_namespace=()
  export WINEPREFIX="$root/build/sample-wineprefix"
  ran="the x86_64 twins (build/win64): no emulated 32-bit Wine is set up (see scripts/install-deps.sh)"
fi
export WINEDEBUG=-all
wine=(${in_namespace[@]+"${in_namespace[@]}"} /usr/lib/wine/wine64)
heading() { printf '\n\033[1m== %s\033[0m\n' "$1"; }
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

heading "Running $ran"

heading "Staging the sample payload in $stage"
rm -rf "$stage"
# Setup.zip is made as an author makes it: the Setup folder zipped with "OstrelPack zip".
python3 samples/package/make_payload.py "$stage" --ostrel "$built/unpacker/Ostrel.exe" \
  --lumbra "$built/launcher/Lumbra.exe" --pelmora "$built/samples/pelmora/Pelmora.dll" \
  --zip-tool build/native/tools/pack/OstrelPack | sed 's/^/  /'
printf '  %s\n' "pack/Config.ini:"
sed 's/\r$//; s/^/      /' "$stage/pack/Config.ini"
for archive in Setup.zip Tevona.zip; do
  python3 - "$stage/$archive" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
files = [i for i in z.infolist() if not i.is_dir()]
print(f"  {sys.argv[1].split('/')[-1]}: {len(z.infolist())} entries, {len(files)} files, "
      f"{sum(i.file_size for i in files)} bytes unpacked")
PY
done

# One wineserver for the whole demo; a fresh prefix boots in a few seconds.
mkdir -p "$WINEPREFIX"
# The 32-bit side's wineserver starts in the namespace too: it opens the files.
${in_namespace[@]+"${in_namespace[@]}"} /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"${wine[@]}" wineboot -i </dev/null >/dev/null 2>&1

heading "Making the package with OstrelPack, the Linux build (no Wine needed)"
pack=build/native/tools/pack/OstrelPack
(cd "$stage/pack" && "$root/$pack" Config.ini) | sed 's/^/  /'
"$pack" --check "$stage/SamplePackage.exe" | sed 's/^/  /'
# The Windows tool, under Wine, makes the same bytes from the same inputs.
cp "$stage/SamplePackage.exe" "$stage/SamplePackage-linux.exe"
"${wine[@]}" "$built/tools/pack/OstrelPack.exe" "$(winpath "$stage/pack/Config.ini")" >/dev/null
if cmp -s "$stage/SamplePackage.exe" "$stage/SamplePackage-linux.exe"; then
  echo "  OstrelPack.exe ($bits-bit) under Wine made the same package, byte for byte"
else
  echo "  OstrelPack.exe under Wine made a different package" >&2
  exit 1
fi
rm "$stage/SamplePackage-linux.exe"

work="$WINEPREFIX/drive_c/users/root/Temp/SamplePackage"
heading "Running SamplePackage.exe (work directory C:\\users\\root\\Temp\\SamplePackage)"
# The sample runtime holds the launcher for a moment, to show that the
# package exits without waiting for it.
# WatchRun is a 64-bit helper of the demo; the package and launcher it starts
# are the ones staged above.
# Under the emulated 32-bit Wine, a debugger that follows the package's
# children breaks the start of the launcher, which the package starts
# suspended: there it watches the package alone, and the runtime's record below
# shows the launcher's run.
watch=()
[ "$bits" = 32 ] && watch=(--package-only)
PELMORA_SLEEP=1000 "${wine[@]}" "$win64/samples/demo/WatchRun.exe" "${watch[@]}" "$(winpath "$stage/SamplePackage.exe")" \
  | sed 's/\r$//; s/^/  /'

heading "The work directory as the launcher found it"
python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
def show(path, indent):
    for name in sorted(os.listdir(path), key=lambda n: (not os.path.isdir(os.path.join(path, n)), n.lower())):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            print(f"  {indent}{name}\\")
            show(full, indent + "    ")
        else:
            print(f"  {indent}{name:<{36 - len(indent)}} {os.path.getsize(full):>8} bytes")
print("  SamplePackage\\")
show(root, "    ")
PY

heading "Config.ini in the work directory (ProName added by the package)"
sed 's/\r$//; s/^/  /' "$work/Config.ini"

heading "What the sample UI runtime recorded (Setup\\Pelmora.log)"
sed 's/\r$//; s/^/  /' "$work/Setup/Pelmora.log"
