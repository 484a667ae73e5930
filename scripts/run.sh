#!/usr/bin/env bash
# Builds KeltoCleaner.exe and starts it under Wine.
# On a display (DISPLAY set) the wizard opens there for you to use. Without one, a virtual
# screen is started, the program is driven through its pages, and the screenshots of what
# it showed are saved; their paths are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
logs=$top/build/logs; mkdir -p "$logs"

scripts/bootstrap.sh
cmake --preset win32 >$logs/configure-win32.log 2>&1 || { cat $logs/configure-win32.log; exit 1; }
cmake --build --preset win32 >$logs/build-win32.log 2>&1 || { grep -v '^\[[0-9]*/[0-9]*\] ' $logs/build-win32.log | tail -60; exit 1; }

build=$top/build/win32
exe=$build/bin/KeltoCleaner.exe
wine_root=$build/wine
echo "built: $exe"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "starting KeltoCleaner on $DISPLAY"
  KC_WINE_ARCH=64 "$build/wine-run" "$exe"
  "$top/scripts/wine-prefix.sh" stop "$wine_root"
  exit 0
fi

shots=$build/artifacts/run
mkdir -p "$shots"
DISPLAY=$(scripts/xvfb.sh start "$build/xvfb-run")
export DISPLAY
trap '"$top/scripts/wine-prefix.sh" stop "$wine_root" >/dev/null 2>&1; "$top/scripts/xvfb.sh" stop "$build/xvfb-run"' EXIT
echo "no display: started a virtual screen ($DISPLAY)"
winpath() { echo "Z:${1//\//\\}"; }
KC_WINE_ARCH=64 "$build/wine-run" "$build/tests/gui/kc_smoke.exe" "$(winpath "$exe")" "$(winpath "$shots/main-window.png")"
echo
echo "screenshots of what KeltoCleaner showed:"
ls -1 "$shots"/*.png
