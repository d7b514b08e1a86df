#!/bin/sh
# The README's first block, taken from the README itself, run as an author
# runs it from the Debian package: the package unpacked into a scratch root
# (dpkg -x) whose paths stand in for /usr, the 64-bit Wine only (no 32-bit
# loader, no emulated one), ending with a package that `try` reports as
# started. Then `try --quiet` prints only the verdict, and a package that
# carries the 32-bit launcher in the x86_64 stub is tried and told why its
# run file did not start.
# usage: readme_first_block_test.sh DEB_DIR README
set -eu
deb_dir=$1 readme=$2
deb=$(ls "$deb_dir"/ostrel-tools_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no ostrel-tools package in $deb_dir (run scripts/package.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/share/doc/ostrel-tools/examples/setup-package/CMakeLists.txt \
         usr/share/doc/ostrel-tools/examples/ci/build-sign-try.sh usr/share/doc/ostrel-tools/changelog.gz; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/usr/share/doc/ostrel-tools/changelog.gz" | head -n 1 | grep -qF "ostrel-tools ($version)" \
  || fail "the changelog does not begin with version $version"

# The first indented block after the heading "## Your first package".
awk '/^## Your first package/ { found = 1; next }
     found && /^    / { inblock = 1; print substr($0, 5); next }
     found && inblock { exit }' "$readme" > "$work/block.sh"
[ -s "$work/block.sh" ] || fail "no first block under \"## Your first package\" in $readme"
grep -q '^OstrelPack try ' "$work/block.sh" || fail "the first block does not end by trying a package"

# Installing is done above: dpkg -i becomes the unpacked root, and
# apt-get install wine64 a check that the 64-bit Wine is there. Every other
# line runs as written, with the root's /usr for /usr/share/ostrel.
sed -e 's|^dpkg -i .*|true|' \
    -e 's|^apt-get install wine64.*|dpkg -s wine64 >/dev/null|' \
    -e "s|/usr/share/ostrel/|$root/usr/share/ostrel/|g" "$work/block.sh" > "$work/run.sh"
grep -q "^dpkg -i\|^apt-get" "$work/run.sh" && fail "an install line of the block was not replaced"
mkdir "$work/author"
# The 64-bit Wine only: no emulated 32-bit Wine is found.
(cd "$work/author" && PATH="$root/usr/bin:$PATH" OSTREL_WINE32="$work/no-wine32" OSTREL_CACHE="$work/no-cache" \
  sh -e "$work/run.sh") > "$work/out" 2>&1 || { cat "$work/out" >&2; fail "the README's first block failed"; }
grep -q '^run file C:\\.*\\Setup\\Lumbra.exe$' "$work/out" || { cat "$work/out" >&2; fail "try did not start the run file"; }
grep -q "ran, started its run file, and both exited with 0" "$work/out" || { cat "$work/out" >&2; fail "try gave no good verdict"; }

cd "$work/author"
pack=$root/usr/bin/OstrelPack
# --quiet: the verdict alone, one line.
OSTREL_WINE32="$work/no-wine32" "$pack" try --quiet Try.exe > "$work/quiet" 2>&1 || { cat "$work/quiet" >&2; fail "try --quiet failed"; }
[ "$(wc -l < "$work/quiet")" = 1 ] && grep -q "ran, started its run file, and both exited with 0" "$work/quiet" \
  || { cat "$work/quiet" >&2; fail "try --quiet printed more than its verdict"; }

# The first screen as it was: the 32-bit launcher in the x86_64 stub's package.
"$pack" --quiet --stub "$root/usr/share/ostrel/win64/Ostrel.exe" --output Mixed.exe Config.ini
status=0
OSTREL_WINE32="$work/no-wine32" "$pack" try Mixed.exe > "$work/mixed" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/mixed" >&2; fail "try of a package whose run file cannot start gave status $status"; }
grep -q 'started no run file: the run file "Setup\\Lumbra.exe" is a 32-bit program, which this machine.s Wine (64-bit only) cannot start' \
  "$work/mixed" || { cat "$work/mixed" >&2; fail "try did not say why the run file did not start"; }
status=0
OSTREL_WINE32="$work/no-wine32" "$pack" try --quiet Mixed.exe > "$work/mixed-quiet" 2>&1 || status=$?
[ "$status" = 1 ] && [ "$(wc -l < "$work/mixed-quiet")" = 1 ] && grep -q "is a 32-bit program" "$work/mixed-quiet" \
  || { cat "$work/mixed-quiet" >&2; fail "try --quiet of a failing package did not print its verdict alone"; }
echo "the README's first block ran from the package and tried its package; try --quiet and its causes hold"
