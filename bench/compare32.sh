#!/usr/bin/env bash
# The shipped 32-bit package beside its x86_64 twin: the same shipped payload,
# a fresh work directory each run, and each side's do-nothing program (the
# Wine floor). The 32-bit side runs under Wine's 32-bit loader emulated by
# qemu-i386 (scripts/wine32-namespace.sh), so emulation, not the package, sets
# its figures: compare each package with its own floor. bench/run.sh calls it
# after packing BenchShipped.exe and BenchShipped32.exe.
#   usage: compare32.sh OUT RUNS
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$1 runs=$2
namespace=(bash "$root/scripts/wine32-namespace.sh")
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "32-bit package: not timed, no emulated 32-bit Wine is set up (scripts/install-deps.sh)"
  exit 0
fi
stage=$out/payloads/shipped
prefix64=$out/wineprefix prefix32=$out/wineprefix32
i686-w64-mingw32-g++ -municode -mwindows -static -Os -s -o "$out/Floor32.exe" "$root/bench/Floor.cpp"

# Its own prefix with both halves; its server runs in the namespace, since it
# opens the files of the 32-bit Wine for its programs.
mkdir -p "$prefix32"
WINEPREFIX=$prefix32 "${namespace[@]}" /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'WINEPREFIX=$prefix32 /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
WINEPREFIX=$prefix32 WINEDEBUG=-all "${namespace[@]}" /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1

# Before each run: no run file of an earlier run still starting (a pattern that
# the waiting command line itself does not match), no work directory.
settle="while grep -qs 'Quick[.]exe' /proc/[0-9]*/cmdline; do sleep 0.05; done"
json=$out/compare32.json
hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$json" \
  --prepare "$settle; rm -rf '$prefix64/drive_c/users/root/Temp/BenchShipped' '$prefix32/drive_c/users/root/Temp/BenchShipped32'" \
  -n "x86_64 twin, package" "env WINEPREFIX='$prefix64' WINEDEBUG=-all /usr/lib/wine/wine64 '$stage/BenchShipped.exe'" \
  -n "x86_64 twin, Wine floor" "env WINEPREFIX='$prefix64' WINEDEBUG=-all /usr/lib/wine/wine64 '$out/Floor.exe'" \
  -n "32-bit, package (emulated)" \
     "env WINEPREFIX='$prefix32' WINEDEBUG=-all bash '$root/scripts/wine32-namespace.sh' /usr/lib/wine/wine64 '$stage/BenchShipped32.exe'" \
  -n "32-bit, Wine floor (emulated)" \
     "env WINEPREFIX='$prefix32' WINEDEBUG=-all bash '$root/scripts/wine32-namespace.sh' /usr/lib/wine/wine64 '$out/Floor32.exe'" \
  >/dev/null

python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print("The shipped package, 32-bit (as shipped) and its x86_64 twin; shipped payload, fresh work dir")
print(f"  {'contender':<32} {'median':>10} {'min-max ms':>16}")
for name, r in results.items():
    print(f"  {name:<32} {r['median'] * 1000:8.1f} ms {r['min'] * 1000:7.1f}-{r['max'] * 1000:<7.1f}")
for bits, package, floor in (("x86_64", "x86_64 twin, package", "x86_64 twin, Wine floor"),
                             ("32-bit", "32-bit, package (emulated)", "32-bit, Wine floor (emulated)")):
    work = results[package]["median"] - results[floor]["median"]
    print(f"  {bits} package work above its floor: {work * 1000:.1f} ms")
print("  The 32-bit figures are set by qemu's emulation of Wine's 32-bit loader, not by the package:")
print("  its floor, a program that does nothing, costs what it costs there.")
PY
