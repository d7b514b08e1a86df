#!/usr/bin/env bash
# Installs what the build needs, then builds the three trees:
#   build/win32   the 32-bit deliverables, collected in dist/
#   build/win64   their 64-bit twins and the Windows tests (run under Wine)
#   build/native  the portable code and its tests, under the sanitizers
# and then the Debian package ostrel-tools (scripts/package.sh, build/package).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

configure() {
  local tree=$1
  shift
  cmake -S . -B "build/$tree" -G Ninja "$@" >/dev/null
}
configure win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSTREL_DIST_DIR="$root/dist"
configure win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
configure native -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

for tree in win32 win64 native; do
  echo "== building build/$tree"
  cmake --build "build/$tree"
done

echo "== building the Debian package (build/package)"
bash scripts/package.sh

echo
echo "Deliverables (32-bit Windows) in dist/:"
ls -l dist | tail -n +2 | awk '{ printf "  %-16s %8d bytes\n", $9, $5 }'
