#!/bin/sh
# Runs a Windows program in a Wine prefix root of its own and stops that root's Wine
# server afterwards, so nothing outlives the test:
#   e2e-prefix.sh WINE_PREFIX_SCRIPT ROOT PROGRAM [ARGS...]
# The prefix (KC_WINE_ARCH) is created on first use.
set -u
script=$1; root=$2; shift 2
"$script" run "$root" "$@"
status=$?
"$script" stop "$root" >/dev/null 2>&1
exit $status
