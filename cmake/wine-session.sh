#!/bin/sh
# Starts or stops the one wineserver that all tests of a build tree share.
# A wineserver that starts on demand lingers for seconds after the last
# program and keeps the test's output open, which costs every test ~3 s.
# usage: wine-session.sh start|stop PREFIX
set -e
export WINEPREFIX="$2" WINEDEBUG=-all
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    ;;
esac
