#!/usr/bin/env bash
# Wine prefixes of a build tree: creation, a warm server, running programs, stopping.
#
#   wine-prefix.sh ensure ROOT ARCH     create ROOT/prefixARCH once (ARCH 64 or 32)
#   wine-prefix.sh warm   ROOT ARCH     ensure, then start a persistent server detached
#   wine-prefix.sh run    ROOT PROG...  run PROG in the prefix chosen by KC_WINE_ARCH
#   wine-prefix.sh env    ROOT ARCH     print the environment for a prefix (for eval)
#   wine-prefix.sh stop   ROOT          stop the servers of every prefix under ROOT
#
# Every prefix lives inside the build tree, never in the user's home. Creation takes
# about half a minute and happens once; a lock keeps parallel tests from racing on it.
set -euo pipefail

cmd=${1:?command}; root=${2:?root}; shift 2

prefix_env() {
  local arch=$1
  export WINEPREFIX="$root/prefix$arch"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ "$arch" = 32 ]; then export WINEARCH=win32; else export WINEARCH=win64; fi
  # Font and other caches go into the tree too, never into the user's home. (Wine's server
  # socket stays in its runtime folder under /tmp: sockets need a short path.)
  export XDG_CACHE_HOME="$root/cache"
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

server_up() {
  local pidf="$WINEPREFIX/.kc-server"
  [ -f "$pidf" ] || return 1
  local pid; pid=$(cat "$pidf")
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q wineserver
}

warm() {
  local arch=$1
  ensure "$arch"
  prefix_env "$arch"
  (
    flock 9
    if ! server_up; then
      setsid wineserver -f -p </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$WINEPREFIX/.kc-server"
      # Start the prefix's background services now, detached from any caller's pipes.
      setsid wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$root/.lock$arch.server"
}

case "$cmd" in
  ensure) ensure "${1:-64}" ;;
  warm)   warm "${1:-64}" ;;
  env)    prefix_env "${1:-64}"; echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEARCH=$WINEARCH WINEDLLOVERRIDES='$WINEDLLOVERRIDES' XDG_CACHE_HOME='$XDG_CACHE_HOME'" ;;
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
    for p in "$root"/prefix*; do
      [ -d "$p" ] || continue
      WINEPREFIX="$p" wineserver -k 2>/dev/null || true
      rm -f "$p/.kc-server"
    done
    ;;
  *) echo "wine-prefix.sh: unknown command $cmd" >&2; exit 2 ;;
esac
