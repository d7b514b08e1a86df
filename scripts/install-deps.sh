#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: each step is skipped when its result is already there.
#   --bench   also what the benchmark needs (bench/run.sh passes it): its
#             plotting library, which the build and the tests never use
# Besides the host's packages it sets up, in the cache, the 32-bit Wine that
# the i686 tests run under qemu's user-mode emulator (see the end of this file);
# nothing of it goes into the host's packages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${OSTREL_CACHE:-$HOME/.cache/ostrel-deps}

# dpkg-dev and file: CPack's Debian generator finds the Linux tool's library
# dependencies with them (scripts/package.sh).
packages=(
  cmake ninja-build make dpkg-dev file
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  mingw-w64-i686-dev mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine64 googletest clang-14 libclang-rt-14-dev
  zip unzip python3 osslsigncode openssl libssl-dev hyperfine time mmdebstrap locales
)
if [ "${1:-}" = --bench ]; then
  packages+=(python3-matplotlib)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# apt-get source needs a deb-src entry; the machine ships binary entries only.
srcs=/etc/apt/sources.list.d/debian-src.sources
need_update=0
if [ ! -f "$srcs" ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$srcs"
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# minizip's unzip reader, from Debian's source package with Debian's patches applied.
mkdir -p "$cache"
if ! ls -d "$cache"/minizip-*/ >/dev/null 2>&1 || [ ! -f "$cache/.minizip-done" ]; then
  rm -rf "$cache"/minizip* "$cache/.minizip-done"
  (cd "$cache" && apt-get -o DPkg::Lock::Timeout=600 source -qq minizip >/dev/null 2>&1)
  touch "$cache/.minizip-done"
fi
src=$(ls -d "$cache"/minizip-*/ | head -n 1)
echo "minizip source: $src"

# zlib's inflate side, compiled with the product's options: the prebuilt
# mingw library carries unwind tables and whole objects that would add some
# 12 KB to every package. The security pocket may lack the source of its own
# binary update, so fall back to the release's version.
if [ ! -f "$cache/.zlib-done" ]; then
  rm -rf "$cache"/zlib*
  (cd "$cache" && { apt-get -o DPkg::Lock::Timeout=600 source -qq zlib >/dev/null 2>&1 || apt-get -o DPkg::Lock::Timeout=600 source -qq zlib=1:1.2.13.dfsg-1 >/dev/null 2>&1; }) \
    && touch "$cache/.zlib-done" \
    || echo "zlib source not available: the prebuilt mingw zlib will be linked"
fi
ls -d "$cache"/zlib-*/ 2>/dev/null | sed 's/^/zlib source: /' || true

# The locales that the code page tests start Wine in: Wine takes the system's
# ANSI and OEM code pages from the language of LANG (ja_JP gives 932 and 932,
# ru_RU 1251 and 866), whatever the locale's own charset, so the UTF-8 ones do;
# glibc must know them, or Wine falls back to the C locale and 1252. en_US is
# no default on a fresh machine either: without it Wine's Unix file names
# are not UTF-8, and a path holding "é" cannot be written.
for name in ja_JP zh_CN zh_TW ko_KR ru_RU de_DE en_US; do
  locale -a 2>/dev/null | grep -qx "$name.utf8" || localedef -i "$name" -f UTF-8 "$name.UTF-8"
done

# zstd, the codec of compressed payload resources (cmake/Zstd.cmake): its
# decoder goes into every package, built with the product's options. The
# source package is libzstd; the release's version is pinned, since a
# security update's source may be missing from the pool.
if [ ! -f "$cache/.zstd-done" ]; then
  rm -rf "$cache"/libzstd*
  (cd "$cache" && apt-get -o DPkg::Lock::Timeout=600 source -qq libzstd=1.5.4+dfsg2-5 >/dev/null 2>&1) \
    && touch "$cache/.zstd-done"
fi
ls -d "$cache"/libzstd-*/ | sed 's/^/zstd source: /'

# The emulated 32-bit Wine for the i686 tests. Without it the rest still
# builds and the demo runs the x86_64 twins; the i686 tests say what is missing.
bash "$root/scripts/install-wine32.sh" "$cache/wine32" \
  || echo "32-bit Wine could not be set up in $cache/wine32: the i686 tests will fail" >&2
