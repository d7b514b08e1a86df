#!/usr/bin/env bash
# Builds the Debian package ostrel-tools: a plain (unsanitised) Linux
# OstrelPack in build/package, the 32-bit stubs from the 32-bit tree's dist/,
# their x86_64 twins and WatchRun.exe from the 64-bit tree (test stubs for
# `OstrelPack try`), the README, the manual page, the bash completion, the
# license and the CMake package configuration, as `cmake --install
# build/package` installs them.
#   bash scripts/package.sh     ->  build/package/deb/ostrel-tools_<version>_<arch>.deb
# Brings the 32-bit and 64-bit trees' stubs up to date first (configuring a
# tree that is missing), so a package never carries a stale one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ ! -f build/win32/build.ninja ]; then
  cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSTREL_DIST_DIR="$root/dist" >/dev/null
fi
cmake --build build/win32 --target Ostrel Lumbra >/dev/null

win64=build/win64
if [ ! -f $win64/build.ninja ]; then
  cmake -S . -B $win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
fi
cmake --build $win64 --target Ostrel Lumbra WatchRun >/dev/null
twins=build/package-win64
rm -rf "$twins"
mkdir -p "$twins"
cp $win64/unpacker/Ostrel.exe $win64/launcher/Lumbra.exe $win64/samples/demo/WatchRun.exe "$twins/"

cmake -S . -B build/package -G Ninja -DOSTREL_SANITIZE=OFF -DOSTREL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DOSTREL_STUB_DIR="$root/dist" -DOSTREL_WIN64_DIR="$root/$twins" >/dev/null
cmake --build build/package --target OstrelPack ostrel_reference
rm -rf build/package/deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/deb/ostrel-tools_*.deb
