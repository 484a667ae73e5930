#!/usr/bin/env bash
# A virtual screen for the GUI tests and screenshots.
#   xvfb.sh start DIR   start Xvfb on a free display; prints the display (":NN") and keeps
#                       its pid in DIR/xvfb.pid
#   xvfb.sh stop DIR    stop it
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?state folder}
mkdir -p "$dir"
case "$cmd" in
  start)
    for n in $(seq 91 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$dir/xvfb.log" 2>&1 &
      echo $! >"$dir/xvfb.pid"
      for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && { echo ":$n"; exit 0; }
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
        sleep 0.05
      done
    done
    echo "xvfb: could not start a virtual screen (see $dir/xvfb.log)" >&2
    exit 1
    ;;
  stop)
    if [ -f "$dir/xvfb.pid" ]; then
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
      rm -f "$dir/xvfb.pid"
    fi
    ;;
esac
