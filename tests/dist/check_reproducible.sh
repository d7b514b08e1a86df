#!/bin/sh
# Builds the deliverables a second time, in another folder, and compares them
# byte for byte with DIST: a build must not depend on the time or the place.
# usage: check_reproducible.sh SOURCE_DIR DIST_DIR
set -eu
source_dir=$1 dist_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
  -DOSTREL_TESTS=OFF -DOSTREL_DIST_DIR="$work/dist" >/dev/null
cmake --build "$work/build" >/dev/null
status=0
for file in "$dist_dir"/*; do
  name=$(basename "$file")
  if cmp -s "$file" "$work/dist/$name"; then
    echo "identical: $name"
  else
    echo "differs:   $name"
    status=1
  fi
done
[ "$(ls "$dist_dir" | wc -l)" -gt 0 ] || { echo "nothing in $dist_dir"; status=1; }
exit $status
