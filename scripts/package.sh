#!/usr/bin/env bash
# Builds the Debian package ostrel-tools: a plain (unsanitised) Linux
# OstrelPack in build/package, the 32-bit stubs from the 32-bit tree's dist/,
# the README, the license and the CMake package configuration, as
# `cmake --install build/package` installs them.
#   bash scripts/package.sh     ->  build/package/deb/ostrel-tools_<version>_<arch>.deb
# Builds the 32-bit tree first when dist/ lacks the stubs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ ! -f dist/Ostrel.exe ] || [ ! -f dist/Lumbra.exe ]; then
  cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSTREL_DIST_DIR="$root/dist" >/dev/null
  cmake --build build/win32 --target Ostrel Lumbra
fi

cmake -S . -B build/package -G Ninja -DOSTREL_SANITIZE=OFF -DOSTREL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DOSTREL_STUB_DIR="$root/dist" >/dev/null
cmake --build build/package --target OstrelPack
rm -rf build/package/deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/deb/ostrel-tools_*.deb
