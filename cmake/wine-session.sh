#!/bin/sh
# The Wine prefixes of a build tree's tests.
#
#   wine-session.sh prepare TEMPLATE
#     Boots the tree's template prefix once and stops its server, so that
#     nothing writes to it while tests copy it.
#
#   wine-session.sh run TEMPLATE COMMAND [ARG...]
#     Runs COMMAND in a prefix of its own, copied from the template, under a
#     wineserver of its own, and removes the copy after. Named kernel objects
#     live in the server: a test's packages and launchers cannot meet another
#     test's mutex, locale or leftover processes, so tests run side by side.
#     The copy hard-links the large files that Wine never writes after the
#     boot (the DLLs, programs and tables under drive_c/windows) and copies
#     the rest (the registry, the .ini files): a fraction of a second, where
#     a boot takes seconds natively and far more under emulation.
#     OSTREL_TEST_LIMIT (seconds on 8 quiet cores, 300 when unset) bounds
#     the run; it grows where fewer cores or a busy machine take longer. A
#     run that reaches it is stopped and says which step it was in. The
#     same stretch, times OSTREL_EMULATION_FACTOR, reaches the test as
#     OSTREL_TIME_SCALE, for the few checks that a step is quick.
#
# The server is started persistent with its output on /dev/null: one that
# starts on demand lingers for seconds after the last program and keeps the
# caller's output open. The command's own output goes to a file, which
# Wine's background processes cannot hold open, and is shown when it ends.
set -eu
wine_dir=/usr/lib/wine
verb=$1 template=$2
shift 2
export WINEDEBUG=-all

stop_server() {
  "$wine_dir/wineserver" -k 2>/dev/null || true
  "$wine_dir/wineserver" -w 2>/dev/null || true
}

case "$verb" in
  prepare)
    export WINEPREFIX="$template"
    mkdir -p "$WINEPREFIX"
    "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
    "$wine_dir/wine64" wineboot -i </dev/null >/dev/null 2>&1
    stop_server
    exit 0
    ;;
  run) ;;
  *) echo "usage: wine-session.sh prepare|run TEMPLATE [COMMAND...]" >&2; exit 2 ;;
esac

if [ ! -f "$template/system.reg" ]; then
  echo "no prepared Wine prefix at $template (the fixture \"wine\" makes it)" >&2
  exit 1
fi
copies=$(dirname "$template")/wineprefixes
mkdir -p "$copies"
WINEPREFIX=$(mktemp -d "$copies/XXXXXX")
export WINEPREFIX
log=$WINEPREFIX.log
cleanup() {
  stop_server
  rm -rf "$WINEPREFIX" "$log"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
rmdir "$WINEPREFIX"
cp -al "$template" "$WINEPREFIX"
(cd "$template" && find . -type f ! \( -path "./drive_c/windows/*" \( -name '*.dll' -o -name '*.exe' \
  -o -name '*.drv' -o -name '*.sys' -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.tlb' \
  -o -name '*.nls' -o -name '*.ds' -o -name '*.msstyles' -o -name '*.com' \) \) \
  -exec cp -p --parents --remove-destination -t "$WINEPREFIX" {} +)
"$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
# Wine's session start-up (its services and devices) before the test's first
# program: a package run while it was still going has been seen to leave an
# empty work directory and exit 0.
"$wine_dir/wine64" wineboot </dev/null >/dev/null 2>&1

# Two cores take about four times as long as eight for a suite that runs
# as many tests at once as there are cores, and a machine whose load is
# twice its cores about twice as long again; each counts up to four times.
base=${OSTREL_TEST_LIMIT:-300}
cores=$(nproc)
few=$(( (8 + cores - 1) / cores ))
[ "$few" -le 4 ] || few=4
load=$(cut -d ' ' -f 1 /proc/loadavg | cut -d . -f 1)
busy=$(( (load + cores - 1) / cores ))
[ "$busy" -ge 1 ] || busy=1
[ "$busy" -le 4 ] || busy=4
scale=$((few * busy))
limit=$((base * scale))
export OSTREL_TIME_SCALE=$((scale * ${OSTREL_EMULATION_FACTOR:-1}))

status=0
timeout -k 10 "$limit" "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  step=$(grep -a '^\[ RUN      \]' "$log" | tail -n 1 | sed 's/^\[ RUN      \] *//')
  [ -n "$step" ] || step=$(grep -a -v '^[[:space:]]*$' "$log" | tail -n 1)
  echo "stopped at its limit of $limit s ($base s on 8 quiet cores; here $cores cores, load $load); its last step: ${step:-none shown}" >&2
fi
exit "$status"
