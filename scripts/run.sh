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

demo_root=$build/wine-demo
seed=$top/tests/fixtures/seed-demo.sh

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # A real display: lay Kelto left-overs on a demo prefix and open the wizard there.
  "$seed" "$build" 64 >/dev/null
  echo "starting KeltoCleaner on $DISPLAY (demo prefix with Kelto left-overs: $demo_root)"
  KC_WINE_ARCH=64 "$top/scripts/wine-prefix.sh" run "$demo_root" "$exe" || true
  echo
  echo "what the demo prefix holds now:"
  "$seed" "$build" 64 --list || true
  "$top/scripts/wine-prefix.sh" stop "$demo_root"
  exit 0
fi

# No display: a virtual screen, a guided tour of every page (with the seeded findings on the
# results page), then a driven fast search and removal; screenshots of all of it are kept.
shots=$build/artifacts/run
rm -rf "$shots"; mkdir -p "$shots"
DISPLAY=$(scripts/xvfb.sh start "$build/xvfb-run")
export DISPLAY
trap '"$top/scripts/wine-prefix.sh" stop "$demo_root" >/dev/null 2>&1; "$top/scripts/xvfb.sh" stop "$build/xvfb-run"' EXIT
echo "no display: started a virtual screen ($DISPLAY)"
winpath() { echo "Z:${1//\//\\}"; }

echo
echo "== seeding a demo Wine prefix with Kelto left-overs"
"$seed" "$build" 64 >/dev/null
echo "== tour of the wizard's pages"
KC_WINE_ARCH=64 "$top/scripts/wine-prefix.sh" run "$demo_root" "$build/tests/app/kc_tour.exe" \
  "$(winpath "$exe")" "$(winpath "$shots")"
echo
echo "== fast search and removal on a freshly seeded prefix"
"$seed" "$build" 64 --drive
echo
echo "screenshots of what KeltoCleaner showed:"
ls -1 "$shots"/*.png
ls -1 "$build"/artifacts/*demo*.png 2>/dev/null || true
