#!/usr/bin/env bash
# Builds and runs every test tier and prints CTest's summaries:
#   native   - the portable code and its unit tests (g++)
#   asan     - the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     - the same under ThreadSanitizer
#   win32    - the Windows build: unit tests, Windows-only tests and GUI tests under Wine,
#              in a 64-bit (WoW64) and a 32-bit prefix, on a virtual screen
# Usage: scripts/test.sh [tier...]    (all tiers when none is named)
# Exit status is non-zero when any tier fails to build or any test fails.
#
# Each run has a private run directory, build/runs/<pid>, passed to everything it starts
# through KC_RUN_DIR (the Wine servers and PostgreSQL servers note themselves there) and
# used as TMPDIR (Wine's server sockets alone stay in /tmp: see scripts/wine-prefix.sh). At the end the run stops exactly what it started (its virtual screen,
# the Wine servers and database servers noted there) and removes the directory; screens,
# Wine servers and database servers of other runs and other users are never touched.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd -P)
logs=$top/build/logs; mkdir -p "$logs"

scripts/bootstrap.sh || { echo "test: installing the required packages failed" >&2; exit 1; }

tiers=("$@")
[ ${#tiers[@]} -eq 0 ] && tiers=(native asan tsan win32)

runs=$top/build/runs
mkdir -p "$runs"
run_dir=$runs/$$
rm -rf "$run_dir"
mkdir -p "$run_dir/tmp"
export KC_RUN_DIR=$run_dir
# Temporary files of the builds and the tests stay inside the run directory.
export TMPDIR=$run_dir/tmp

failed=()
xvfb_dir=$run_dir/xvfb
cleanup() {
  trap - EXIT INT TERM HUP
  "$top/scripts/wine-prefix.sh" stop-run >/dev/null 2>&1
  "$top/scripts/xvfb.sh" stop "$xvfb_dir" >/dev/null 2>&1
  "$top/scripts/pg-test-server.sh" stop-run >/dev/null 2>&1
  # The run directory, once it is certain to be this run's own.
  case "$(cd "$run_dir" 2>/dev/null && pwd -P)" in
    "$runs/$$") rm -rf "$run_dir" ;;
  esac
  rmdir "$runs" 2>/dev/null
  true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The source tree's layers: every include points down (docs/architecture.md).
echo "=== layers"
python3 scripts/check-layers.py || failed+=("layers")
python3 scripts/test-check-layers.py || failed+=("layers (check cases)")
# One style for every C and C++ source (.clang-format).
echo "=== format"
scripts/check-format.sh || failed+=("format")

for tier in "${tiers[@]}"; do
  echo "=== tier $tier: build"
  if ! cmake --preset "$tier" >"$logs/configure-$tier.log" 2>&1; then
    cat "$logs/configure-$tier.log"; failed+=("$tier (configure)"); continue
  fi
  if ! cmake --build --preset "$tier" >"$logs/build-$tier.log" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$logs/build-$tier.log" | tail -60; failed+=("$tier (build)"); continue
  fi

  if [ "$tier" = win32 ]; then
    if [ -z "${KC_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
      DISPLAY=$(scripts/xvfb.sh start "$xvfb_dir") || { failed+=("win32 (screen)"); continue; }
      export DISPLAY
    fi
    scripts/wine-prefix.sh warm "$top/build/win32/wine" 64 && scripts/wine-prefix.sh warm "$top/build/win32/wine" 32 \
      || { failed+=("win32 (wine prefixes)"); continue; }
  fi

  echo "=== tier $tier: test"
  ctest --preset "$tier" || failed+=("$tier")
  [ "$tier" = win32 ] && echo "=== artefacts (screenshots): $top/build/win32/artifacts"
done

echo
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED tiers: ${failed[*]}"
  exit 1
fi
echo "All tiers passed: ${tiers[*]}"
