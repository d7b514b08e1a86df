#!/usr/bin/env bash
# The benchmark: what a user waits for and what the package costs, against what
# a user would pick instead (Info-ZIP's unzip doing the same work natively).
#
#   bash bench/run.sh [--runs N] [--skip-build] [--trees DIR]
#
# Builds everything (scripts/build.sh), stages the payloads from a fixed seed,
# makes the packages with OstrelPack under Wine, times them alternately against
# the Wine floor and unzip, prints one table and draws two pictures of it
# (bench/scaling.png, bench/time-split.png; commit them when they should show
# in the README). It also prints the packing tool's peak memory zipping and
# packing a payload of 1 GiB (bench/memory.py; BENCH_MEMORY_MIB=0 skips it).
# It reports figures only: it never fails on a timing.
# --skip-build and --trees (default: build) let a developer point it at build
# trees of their own. BENCH_PAYLOADS (default: all of them) names the payloads
# to make and pack, BENCH_CASES the cases measure.py times (its --cases), so
# that "BENCH_PAYLOADS=real,bins BENCH_CASES=solid" times the compressed
# packages against today's alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

runs=9
build=1
trees=build
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --skip-build) build=0; shift ;;
    --trees) trees=$2; shift 2 ;;
    *) echo "usage: bash bench/run.sh [--runs N] [--skip-build] [--trees DIR]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh --bench >/dev/null
[ $build = 1 ] && bash scripts/build.sh >/dev/null

out="$root/bench/out"
win64="$root/$trees/win64"
win32="$root/$trees/win32"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

mkdir -p "$out"
echo "== staging payloads in bench/out (fixed seed)" >&2
x86_64-w64-mingw32-g++ -municode -mwindows -static -Os -s -o "$out/Floor.exe" bench/Floor.cpp
x86_64-w64-mingw32-g++ -municode -mwindows -static -Os -s -DWITH_PACKAGE_LIBRARIES -o "$out/FloorLibs.exe" \
  bench/Floor.cpp -lshell32 -lshlwapi
x86_64-w64-mingw32-g++ -Os -s -static -o "$out/FileFloor.exe" bench/FileFloor.cpp
if [ ! -f "$out/.payloads-done" ] || [ bench/make_payloads.py -nt "$out/.payloads-done" ] \
   || [ "$out/Floor.exe" -nt "$out/.payloads-done" ]; then
  python3 bench/make_payloads.py "$out/payloads" --quick "$out/Floor.exe" ${BENCH_PAYLOADS:+--only "$BENCH_PAYLOADS"}
  [ -n "${BENCH_PAYLOADS:-}" ] || touch "$out/.payloads-done"
fi

# One wineserver for the whole benchmark, so that no run pays for starting one.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
$wine wineboot -i </dev/null >/dev/null 2>&1

# The same stub with other writer thread counts, beside the shipped one in the
# scale cases: BENCH_WRITERS lists the counts (default 0, the sequential
# unpacking; "0 1 2 3 4" compares them all).
writers=$(sed -n 's/^OSTREL_WRITER_THREADS:STRING=//p' "$win64/CMakeCache.txt")
compared=
for n in ${BENCH_WRITERS:-0}; do
  [ "$n" = "$writers" ] || compared+=" $n"  # the shipped stub runs anyway
done
for n in $compared; do
  stub="$root/$trees/win64-writers$n"
  if [ $build = 1 ] || [ ! -f "$stub/unpacker/Ostrel.exe" ]; then
    cmake -S . -B "$stub" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DOSTREL_TESTS=OFF \
      -DOSTREL_WRITER_THREADS="$n" >/dev/null
    cmake --build "$stub" --target Ostrel >/dev/null
  fi
done

# pack CASE STUB SUFFIX [OPTION]: payloads/CASE/Bench<Case><SUFFIX>.exe from STUB;
# with OPTION --compress, from the stored copy of Setup.zip (payloads/CASE/stored).
pack() {
  local stage="$out/payloads/$1" name setup='..\Setup.zip'
  name=Bench$(tr '[:lower:]' '[:upper:]' <<<"${1:0:1}")${1:1}$3
  [ "${4:-}" = --compress ] && setup='..\stored\Setup.zip'
  mkdir -p "$stage/pack$3"
  cp "$2" "$stage/pack$3/Ostrel.exe"
  {
    printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\%s.exe\r\nRunFile=Setup\\Quick.exe\r\n[AddFile]\r\n0=%s\r\n' "$name" "$setup"
    [ -f "$stage/Tevona.zip" ] && printf '0=..\\Tevona.zip\r\n'
  } >"$stage/pack$3/Config.ini"
  $wine "$win64/tools/pack/OstrelPack.exe" ${4:-} "$(winpath "$stage/pack$3/Config.ini")" >/dev/null
  $wine "$win64/tools/pack/OstrelPack.exe" --check "$(winpath "$stage/$name.exe")" >/dev/null
}

echo "== making the packages with OstrelPack" >&2
payloads=${BENCH_PAYLOADS:-shipped,tiny,many100,many1000,many,big,real,shuffled,bins}
packed() { [[ ",$payloads," == *",$1,"* ]]; }
for case in shipped tiny many100 many1000 many big real shuffled bins; do
  if packed "$case"; then pack "$case" "$win64/unpacker/Ostrel.exe" ""; fi
done
# The compressed packages: stored Setup.zip, --compress.
for case in real bins; do
  if packed "$case"; then pack "$case" "$win64/unpacker/Ostrel.exe" Compressed --compress; fi
done
# The shipped 32-bit stub too, timed beside its twin by bench/compare32.sh.
if packed shipped; then pack shipped "$win32/unpacker/Ostrel.exe" 32; fi
# label N: how the benchmark names a stub with N writer threads.
label() {
  case $1 in
    0) echo "package, sequential (no writers)" ;;
    1) echo "package, 1 worker thread" ;;
    *) echo "package, $1 worker threads" ;;
  esac
}
variants="$(label "$writers")="
for n in $compared; do
  for case in many100 many1000 many; do
    if packed "$case"; then pack "$case" "$root/$trees/win64-writers$n/unpacker/Ostrel.exe" "Writers$n"; fi
  done
  variants+=";$(label "$n")=Writers$n"
done

echo "== timing ($runs runs each, contenders alternating)" >&2
python3 bench/measure.py ${BENCH_CASES:+--cases "$BENCH_CASES"} --out "$out" --runs "$runs" --wine "$wine" \
  --wineserver /usr/lib/wine/wineserver \
  --ostrel32 "$win32/unpacker/Ostrel.exe" --lumbra32 "$win32/launcher/Lumbra.exe" --json "$out/results.json" \
  --variants "$variants"

if packed shipped; then
  echo "== the 32-bit package beside its x86_64 twin" >&2
  bash bench/compare32.sh "$out" "$runs"
  echo
fi

# The packing tool's peak memory, zipping and packing a payload of 1 GiB
# (BENCH_MEMORY_MIB; 0 leaves it out): the Linux tool of the Debian package's
# tree, which is built without the sanitizers.
if [ "${BENCH_MEMORY_MIB:-1024}" != 0 ]; then
  echo "== peak memory of OstrelPack on a payload of ${BENCH_MEMORY_MIB:-1024} MiB" >&2
  python3 bench/memory.py --pack "$root/$trees/package/tools/pack/OstrelPack" --stub "$win64/unpacker/Ostrel.exe" \
    --size-mib "${BENCH_MEMORY_MIB:-1024}" | tee "$out/memory.txt"
  echo
fi

# Debian's own interpreter, where Debian's plotting library is installed (a
# python3 of a version manager earlier on PATH would not see it).
/usr/bin/python3 bench/plot.py "$out/results.json" bench
