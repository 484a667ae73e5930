#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: when everything is already there it prints nothing and changes nothing.
# Uses sudo only when not running as root.
set -euo pipefail

PACKAGES=(
  # native build and unit tests
  cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev
  # Windows cross build (i686, posix thread model)
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev mingw-w64-tools
  # running the Windows build
  wine wine64 wine32:i386 fonts-wine
  # virtual screen and screenshots
  xvfb xauth x11-apps x11-utils imagemagick
  # catalogues
  gettext
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # database appender back ends and the throw-away test server
  libsqlite3-dev sqlite3 unixodbc unixodbc-dev odbc-postgresql postgresql
  # benchmarks (built only with KC_BENCH=ON): Google Benchmark and the peer logging libraries
  libbenchmark-dev libspdlog-dev liblog4cplus-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "bootstrap: done" >&2
