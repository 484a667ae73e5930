#!/usr/bin/env bash
# Wine prefixes of a build tree: creation, a warm server, running programs, stopping.
#
#   wine-prefix.sh ensure ROOT ARCH     create ROOT/prefixARCH once (ARCH 64 or 32)
#   wine-prefix.sh warm   ROOT ARCH     ensure, then start a persistent server detached
#   wine-prefix.sh run    ROOT PROG...  run PROG in the prefix chosen by KC_WINE_ARCH
#   wine-prefix.sh env    ROOT ARCH     print the environment for a prefix (for eval)
#   wine-prefix.sh stop   ROOT [ARCH]   stop the server of ROOT/prefixARCH (of every prefix
#                                       under ROOT when ARCH is not given)
#   wine-prefix.sh stop-run             stop the servers this test run started (the run
#                                       directory KC_RUN_DIR names them)
#
# Every prefix lives inside the build tree, never in the user's home. Creation takes
# about half a minute and happens once; a lock keeps parallel tests from racing on it.
# A server started while KC_RUN_DIR is set (scripts/test.sh sets it for its run) is noted
# in KC_RUN_DIR/wine-prefixes, so the run stops what it started and nothing else.
set -euo pipefail

cmd=${1:?command}
if [ "$cmd" = stop-run ]; then shift; root=; else root=${2:?root}; shift 2; fi
# The root by its canonical path, so a prefix noted for a run is found again however the
# root was spelt.
case "$cmd" in
  ensure|warm|run|env) mkdir -p "$root"; root=$(cd "$root" && pwd -P) ;;
esac

prefix_env() {
  local arch=$1
  export WINEPREFIX="$root/prefix$arch"
  # Wine's debug channels stay quiet unless a test asks for some (KC_WINEDEBUG).
  export WINEDEBUG=${KC_WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ "$arch" = 32 ]; then export WINEARCH=win32; else export WINEARCH=win64; fi
  # Font and other caches go into the tree too, never into the user's home.
  export XDG_CACHE_HOME="$root/cache"
  # Wine's server socket needs a short path: it stays in /tmp (a folder "wine-XXXXXX" that
  # the prefix's "wineserver" file names), whatever TMPDIR the caller has, so every client
  # finds the server; "stop" removes that folder.
  export TMPDIR=/tmp
}

ensure() {
  local arch=$1
  prefix_env "$arch"
  mkdir -p "$root"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kc-ready" ]; then
      rm -rf "$WINEPREFIX"
      echo "wine: creating the ${arch}-bit prefix $WINEPREFIX (once, about half a minute)" >&2
      setsid wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w 9>&- || true
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: could not create $WINEPREFIX" >&2; exit 1
      fi
      # Wine's own TrueType fonts (Tahoma, Marlett for the caption buttons, ...) are not
      # picked up from the package's data folder by this Wine build: install them into the
      # prefix, as they are on Windows.
      if [ -d /usr/share/wine/fonts ]; then
        cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
      fi
      # No window manager runs on the virtual screen: let Wine draw captions and borders
      # itself, so windows and screenshots look as they do on Windows.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&- || true
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w 9>&- || true
      touch "$WINEPREFIX/.kc-ready"
    fi
  ) 9>"$root/.lock$arch"
}

# The start time of a process (field 22 of /proc/PID/stat): with the pid it names one
# process for the life of the machine, so a reused pid is never taken for our server.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Whether the server recorded in the prefix (pid and start time) is still running.
server_up() {
  local pidf="$WINEPREFIX/.kc-server" pid start
  [ -f "$pidf" ] || return 1
  read -r pid start <"$pidf" || true
  [ -n "${pid:-}" ] && [ -n "${start:-}" ] && [ "$(start_time "$pid" || true)" = "$start" ] &&
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q wineserver
}

# Notes the prefix in the run directory, when a test run is going on.
note_for_run() {
  [ -n "${KC_RUN_DIR:-}" ] && [ -d "$KC_RUN_DIR" ] || return 0
  local list="$KC_RUN_DIR/wine-prefixes"
  grep -qxF "$WINEPREFIX" "$list" 2>/dev/null || echo "$WINEPREFIX" >>"$list"
}

warm() {
  local arch=$1
  ensure "$arch"
  prefix_env "$arch"
  (
    flock 9
    if ! server_up; then
      setsid wineserver -f -p </dev/null >/dev/null 2>&1 9>&- &
      local pid=$!
      echo "$pid $(start_time "$pid" || true)" >"$WINEPREFIX/.kc-server"
      note_for_run
      # Start the prefix's background services now, detached from any caller's pipes.
      setsid wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$root/.lock$arch.server"
}

# The name of the folder the prefix's server works in: "server-DEV-INODE" after the
# prefix folder's device and inode, in hexadecimal, as Wine names it.
server_key() {
  local dev ino
  read -r dev ino < <(stat -L -c '%d %i' "$1")
  printf 'server-%x-%x' "$dev" "$ino"
}

# The pids of the Wine servers of prefix $1: wineserver processes whose working folder is
# that prefix's server folder. Nothing else on the machine matches.
server_pids() {
  local key proc comm cwd
  key=$(server_key "$1")
  for proc in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$proc/comm" || continue
    case "$comm" in wineserver*) ;; *) continue ;; esac
    cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
    [ "${cwd##*/}" = "$key" ] && echo "${proc#/proc/}"
  done
  return 0
}

# Stops the server of one prefix (with every Windows program still running in it) and
# removes the socket folder Wine made for it, so nothing of the prefix is left in the
# temporary folder. Only a folder created by this script (it has .kc-ready) is a prefix.
stop_prefix() {
  local p=$1 pids cwd dirs=() name
  [ -d "$p" ] || return 0
  p=$(cd "$p" && pwd -P)
  [ -f "$p/.kc-ready" ] || return 0
  pids=$(server_pids "$p")
  for pid in $pids; do
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) && dirs+=("$cwd")
  done
  if [ -n "$pids" ]; then
    WINEPREFIX="$p" WINEDEBUG=-all TMPDIR=/tmp wineserver -k </dev/null >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do
      [ -z "$(server_pids "$p")" ] && break
      sleep 0.1
    done
    # A server that does not go by itself: these pids are verified to be this prefix's.
    for pid in $(server_pids "$p"); do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  rm -f "$p/.kc-server"
  # Debian's Wine makes the server's folder with mkdtemp (TMPDIR or /tmp, "wine-XXXXXX")
  # and names it in the prefix's "wineserver" file; it is not removed when the server ends.
  if [ -f "$p/wineserver" ] && name=$(cat "$p/wineserver" 2>/dev/null) && [[ $name == wine-?????? ]]; then
    dirs+=("/tmp/$name/$(server_key "$p")")
  fi
  [ -n "$(server_pids "$p")" ] && return 0
  for d in "${dirs[@]}"; do
    [ -d "$d" ] || continue
    [ "$(basename "$d")" = "$(server_key "$p")" ] && [[ $(basename "$(dirname "$d")") == wine-?????? ]] || continue
    rm -rf "$d"
    rmdir "$(dirname "$d")" 2>/dev/null || true
  done
  rm -f "$p/wineserver"
}

case "$cmd" in
  ensure) ensure "${1:-64}" ;;
  warm)   warm "${1:-64}" ;;
  env)    prefix_env "${1:-64}"; echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEARCH=$WINEARCH WINEDLLOVERRIDES='$WINEDLLOVERRIDES' XDG_CACHE_HOME='$XDG_CACHE_HOME' TMPDIR=/tmp" ;;
  run)
    arch=${KC_WINE_ARCH:-64}
    if [ -n "${KC_NEED_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ]; then
      echo "wine-run: this test shows windows and needs a screen: run scripts/test.sh," \
           "which starts a virtual one, or set DISPLAY" >&2
      exit 1
    fi
    warm "$arch"
    prefix_env "$arch"
    exec wine "$@"
    ;;
  stop)
    [ -d "$root" ] || exit 0
    root=$(cd "$root" && pwd -P)
    if [ -n "${1:-}" ]; then
      stop_prefix "$root/prefix$1"
    else
      for p in "$root"/prefix*; do stop_prefix "$p"; done
    fi
    ;;
  stop-run)
    [ -n "${KC_RUN_DIR:-}" ] && [ -f "$KC_RUN_DIR/wine-prefixes" ] || exit 0
    while read -r p; do
      stop_prefix "$p"
    done <"$KC_RUN_DIR/wine-prefixes"
    rm -f "$KC_RUN_DIR/wine-prefixes"
    ;;
  *) echo "wine-prefix.sh: unknown command $cmd" >&2; exit 2 ;;
esac
