#!/bin/sh
# Lays out a folder tree with links for the folder-walk test, then runs the test program:
#   link-fixture.sh DIR PROGRAM [ARGS...]
# DIR/A/B/loop leads back to DIR (a loop); DIR/A/side leads to DIR/C (no loop);
# DIR/linked.ocx leads to DIR/CCubeX30.ocx, DIR/dangling.ocx to nothing.
# DIR/chain/d0 ... d14: each of d0 to d13 holds two links (x, y) to the next, and d14 holds
# KeltoChain.ocx: followed, the links would lead to it along 2^14 paths.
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
i=0
while [ $i -le 14 ]; do
  mkdir -p "$dir/chain/d$i"
  if [ $i -lt 14 ]; then
    ln -s "../d$((i + 1))" "$dir/chain/d$i/x"
    ln -s "../d$((i + 1))" "$dir/chain/d$i/y"
  fi
  i=$((i + 1))
done
: >"$dir/chain/d14/KeltoChain.ocx"
"$@"
status=$?
rm -rf "$dir"
exit $status
