#!/usr/bin/env bash
# Sets up the 32-bit Wine that the i686 tests, the demo and the benchmark run
# the shipped files under, in one folder (default: the dependency cache's
# wine32/). These machines cannot run 32-bit x86 code natively, so Wine's
# 32-bit loader runs under qemu's user-mode emulator, while the wineserver,
# wineboot and the 64-bit system processes stay native.
# Nothing here touches the host's packages: installing wine32:i386 into the
# host's dpkg would make the host's wine64 start 32-bit processes natively,
# and they crash here. scripts/wine32-namespace.sh runs a command with it.
# Safe to run again: each step is skipped when its result is already there.
#   usage: install-wine32.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
say() { echo "32-bit Wine: $*"; }

# Exactly the host's Wine version: one prefix holds both halves, and the
# 64-bit side of it comes from the host.
wine_version=$(dpkg-query -W -f='${Version}' wine64)
stamp="wine=$wine_version"

# apt with the machine's archive and one more suite, bookworm-backports, in a
# configuration of its own: the host's apt sources and packages stay as they are.
private_apt() {
  local apt=$dir/apt uri
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm-backports main" >"$apt/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
               -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
}

# qemu-i386 8 or later: bookworm's 7.2 ignores a mapping flag that Wine relies
# on and takes a minute or more for each process start. bookworm-backports has
# 10.0 as a static binary; only that one file is taken from its package.
if [ ! -x "$dir/qemu-i386" ]; then
  say "fetching qemu-i386 from bookworm-backports' qemu-user"
  private_apt
  rm -rf "$dir/apt/deb" && mkdir -p "$dir/apt/deb"
  (cd "$dir/apt/deb" && apt-get "${apt_options[@]}" download -qq qemu-user)
  dpkg-deb --fsys-tarfile "$dir"/apt/deb/qemu-user_*.deb | tar -x -O ./usr/bin/qemu-i386 >"$dir/qemu-i386.part"
  chmod 755 "$dir/qemu-i386.part"
  mv "$dir/qemu-i386.part" "$dir/qemu-i386"
  rm -rf "$dir/apt"
fi
say "$("$dir/qemu-i386" --version | head -n 1)"

if [ "$(cat "$dir/.tree-done" 2>/dev/null)" != "$stamp" ]; then
  say "unpacking wine32, libwine and libfreetype6 for i386, version $wine_version (about a minute)"
  rm -rf "$dir/tree" "$dir/.tree-done" "$dir/ld.so.cache"
  mmdebstrap --quiet --variant=extract --architectures=i386 \
    --include="wine32:i386=$wine_version,libwine:i386=$wine_version,libfreetype6:i386" \
    bookworm "$dir/tree" /etc/apt/sources.list.d/debian.sources
  # The tree is laid over the host's /usr: /lib, /bin and /sbin go into it.
  for part in lib bin sbin; do
    if [ -d "$dir/tree/$part" ] && [ ! -L "$dir/tree/$part" ]; then
      mkdir -p "$dir/tree/usr/$part"
      cp -a "$dir/tree/$part/." "$dir/tree/usr/$part/"
      rm -rf "${dir:?}/tree/$part"
    fi
  done
  # What libwine's install script would have done: Wine's 32-bit zlib1.dll is
  # the one of libz-mingw-w64, marked as a Wine builtin DLL in its header.
  # Without it every 32-bit process fails to load kernel32.dll (c0000135),
  # and no message says why.
  zlib=$dir/tree/usr/i686-w64-mingw32/lib/zlib1.dll
  {
    head -c 64 "$zlib"
    printf 'Wine builtin DLL'
    head -c 16 /dev/zero
    tail -c +97 "$zlib"
  } >"$dir/tree/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
  echo "$stamp" >"$dir/.tree-done"
fi

# The top layer of /usr: the i386 ELF interpreter is the unpacked glibc's, not
# the host's /lib32 one, which is another build.
mkdir -p "$dir/top/lib"
ln -sfn i386-linux-gnu/ld-linux.so.2 "$dir/top/lib/ld-linux.so.2"

# A library cache that knows the i386 folders as well as the host's: without
# it the 32-bit side does not find FreeType. Made inside the namespace, where
# the folders are where the programs see them.
if [ ! -s "$dir/ld.so.cache" ]; then
  say "making the library cache"
  printf 'include /etc/ld.so.conf.d/*.conf\n/usr/lib/i386-linux-gnu\n/usr/lib/i386-linux-gnu/wine/i386-unix\n' >"$dir/ld.so.conf"
  OSTREL_WINE32="$dir" bash "$(dirname "${BASH_SOURCE[0]}")/wine32-namespace.sh" \
    ldconfig -X -C "$dir/ld.so.cache.part" -f "$dir/ld.so.conf"
  mv "$dir/ld.so.cache.part" "$dir/ld.so.cache"
fi

OSTREL_WINE32="$dir" bash "$(dirname "${BASH_SOURCE[0]}")/wine32-namespace.sh" /usr/lib/wine/wine --version >/dev/null \
  || { say "the 32-bit loader does not start under qemu-i386" >&2; exit 1; }
say "ready in $dir"
