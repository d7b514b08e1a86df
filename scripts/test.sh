#!/usr/bin/env bash
# Builds everything (scripts/build.sh) and runs every tree's tests with CTest.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh || exit 1

passed=0 failed=0
for tree in native win64 win32; do
  echo "== testing build/$tree"
  log=$(mktemp)
  ctest --test-dir "build/$tree" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    continue
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

echo
echo "all trees: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
