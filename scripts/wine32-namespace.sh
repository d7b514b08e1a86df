#!/usr/bin/env bash
# Runs a command where i386 Linux programs run: in a user and mount namespace
# of its own, with a private binfmt_misc that hands i386 ELF files to
# qemu-i386, /usr an overlay of the 32-bit Wine tree under the host's /usr, and
# a library cache that knows both. scripts/install-wine32.sh sets up the folder.
# Every Wine process of a prefix with 32-bit programs starts in here: a 64-bit
# process started outside cannot start 32-bit children, and the wineserver,
# which opens every file for its clients, must see the 32-bit tree. The
# namespace copies the host's mounts when it is made: a mount that the host
# makes later is not seen in here (the wineserver would open what lies under
# the mount point).
#   usage: [OSTREL_WINE32=DIR] wine32-namespace.sh COMMAND [ARG...]
set -euo pipefail
dir=${OSTREL_WINE32:-${OSTREL_CACHE:-$HOME/.cache/ostrel-deps}/wine32}
if [ ! -x "$dir/qemu-i386" ] || [ ! -f "$dir/.tree-done" ]; then
  echo "no 32-bit Wine in $dir: run scripts/install-deps.sh" >&2
  exit 1
fi
# The magic and mask of qemu's own binfmt entry for i386 ELF executables; F
# opens the interpreter now, so it need not be visible where programs run.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
exec unshare --user --map-current-user --mount bash -euc '
  dir=$1 entry=$2
  shift 2
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf "%s" "$entry" >/proc/sys/fs/binfmt_misc/register
  mount -t overlay ostrel-wine32 -o "lowerdir=$dir/top:/usr:$dir/tree/usr" /usr
  if [ -f "$dir/ld.so.cache" ]; then
    mount --bind "$dir/ld.so.cache" /etc/ld.so.cache
  fi
  exec "$@"' bash "$dir" ":ostrel-i386:M::$magic:$mask:$dir/qemu-i386:F" "$@"
