#!/bin/sh
# Runs a Windows program in a Wine prefix root of its own, for at most SECONDS, and stops
# that prefix's Wine server afterwards (with whatever still runs in it), so nothing
# outlives the test, not even when the program hangs:
#   e2e-prefix.sh WINE_PREFIX_SCRIPT ROOT SECONDS PROGRAM [ARGS...]
# The prefix (KC_WINE_ARCH, 64 by default) is created on first use. SECONDS stays below
# the CTest timeout, so the test ends here with a message rather than being killed; the
# CTest fixture "cleaner_e2e_prefix" stops the prefixes in case it is killed all the same.
set -u
script=$1; root=$2; limit=$3; shift 3
arch=${KC_WINE_ARCH:-64}
stop() { "$script" stop "$root" "$arch" >/dev/null 2>&1; }
trap stop EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
timeout --kill-after=20 "$limit" "$script" run "$root" "$@"
status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "e2e-prefix: the program was still running after $limit s: stopped with its Wine prefix" >&2
fi
exit $status
