#!/bin/sh
# Lays out a folder tree with links for the folder-walk test, then runs the test program:
#   link-fixture.sh DIR PROGRAM [ARGS...]
# DIR/A/B/loop leads back to DIR (a loop); DIR/A/side leads to DIR/C (no loop);
# DIR/linked.ocx leads to DIR/CCubeX30.ocx, DIR/dangling.ocx to nothing.
set -eu
dir=$1; shift
rm -rf "$dir"
mkdir -p "$dir/A/B" "$dir/C"
: >"$dir/CCubeX30.ocx"
: >"$dir/C/CCubeX30.ocx"
ln -s ../.. "$dir/A/B/loop"
ln -s ../C "$dir/A/side"
ln -s CCubeX30.ocx "$dir/linked.ocx"
ln -s gone.ocx "$dir/dangling.ocx"
"$@"
status=$?
rm -rf "$dir"
exit $status
