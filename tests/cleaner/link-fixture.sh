#!/bin/sh
# Lays out a folder tree with links for the folder-walk test, then runs the test program:
#   link-fixture.sh DIR PROGRAM [ARGS...]
# DIR/A/B/loop leads back to DIR (a loop); DIR/A/side leads to DIR/C (no loop).
set -eu
dir=$1; shift
rm -rf "$dir"
mkdir -p "$dir/A/B" "$dir/C"
: >"$dir/CCubeX30.ocx"
: >"$dir/C/CCubeX30.ocx"
ln -s ../.. "$dir/A/B/loop"
ln -s ../C "$dir/A/side"
"$@"
status=$?
rm -rf "$dir"
exit $status
