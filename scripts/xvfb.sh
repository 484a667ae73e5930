#!/usr/bin/env bash
# A virtual screen for the GUI tests and screenshots.
#   xvfb.sh start DIR   start Xvfb on a display it picks itself (the first free one);
#                       prints the display (":NN") and records the server in DIR/xvfb.pid
#   xvfb.sh stop DIR    stop the server recorded in DIR, if that process is still the one
#                       that was started (never another process that reused its pid)
# Other screens on the machine, of this user or of others, are never touched.
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?state folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)

# The start time of a process (clock ticks since boot, field 22 of /proc/PID/stat): with
# the pid it names one process for the life of the machine.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }          # what follows "PID (COMMAND) ": fields 3 onwards
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Whether PID is still the Xvfb recorded with START.
still_ours() {
  local pid=$1 start=$2 now
  now=$(start_time "$pid") || return 1
  [ "$now" = "$start" ] || return 1
  [ "$(basename "$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -1)")" = Xvfb ]
}

stop() {
  [ -f "$dir/xvfb.pid" ] || return 0
  local pid start display
  read -r pid start display <"$dir/xvfb.pid" || true
  if [ -n "${pid:-}" ] && [ -n "${start:-}" ] && still_ours "$pid" "$start"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      still_ours "$pid" "$start" || break
      sleep 0.05
    done
    if still_ours "$pid" "$start"; then
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
    fi
    # A server that had to be killed leaves its lock and socket: remove them when the lock
    # names our server.
    if [ -n "${display:-}" ] && [ -f "/tmp/.X$display-lock" ] &&
       [ "$(tr -d ' \n' <"/tmp/.X$display-lock")" = "$pid" ] && ! still_ours "$pid" "$start"; then
      rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
    fi
  fi
  rm -f "$dir/xvfb.pid" "$dir/display"
}

case "$cmd" in
  start)
    stop   # a screen left over from an earlier start with this folder
    rm -f "$dir/display"
    # Xvfb writes the display it took to descriptor 3 once it accepts connections. The
    # shell notes its own pid first: exec keeps it, so it is the server's.
    setsid sh -c 'echo $$ >"$1/xvfb.pid.new"; exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display"' \
      sh "$dir" </dev/null >"$dir/xvfb.log" 2>&1 &
    for _ in $(seq 1 200); do
      if [ -s "$dir/xvfb.pid.new" ] && grep -qx '[0-9][0-9]*' "$dir/display" 2>/dev/null; then
        pid=$(cat "$dir/xvfb.pid.new")
        n=$(cat "$dir/display")
        if start=$(start_time "$pid"); then
          echo "$pid $start $n" >"$dir/xvfb.pid"
          rm -f "$dir/xvfb.pid.new"
          echo ":$n"
          exit 0
        fi
      fi
      if [ -s "$dir/xvfb.pid.new" ] && ! kill -0 "$(cat "$dir/xvfb.pid.new")" 2>/dev/null; then
        break
      fi
      sleep 0.05
    done
    echo "xvfb: could not start a virtual screen (see $dir/xvfb.log)" >&2
    if [ -s "$dir/xvfb.pid.new" ]; then
      pid=$(cat "$dir/xvfb.pid.new")
      if start=$(start_time "$pid"); then echo "$pid $start" >"$dir/xvfb.pid"; stop; fi
    fi
    rm -f "$dir/xvfb.pid.new"
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR | stop DIR" >&2; exit 2 ;;
esac
