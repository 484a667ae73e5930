#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: when everything is already there it prints nothing and changes nothing.
# Uses sudo only when not running as root.
set -euo pipefail

PACKAGES=(
  # native build and unit tests (nlohmann/json reads the JSON layout's lines back); {fmt}
  # formats the loggers' format-string calls (its headers serve the Windows build too)
  cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev nlohmann-json3-dev libfmt-dev
  # the layer check and the style check of the source tree
  python3 clang-format
  # Windows cross build (i686, posix thread model)
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev mingw-w64-tools
  # zlib, which compresses the rolling file appender's backups (native and Windows build)
  zlib1g-dev libz-mingw-w64-dev
  # the syslog appender's tests send to a real rsyslog they start themselves
  rsyslog
  # running the Windows build
  wine wine64 wine32:i386 fonts-wine
  # virtual screen and screenshots
  xvfb xauth x11-apps x11-utils imagemagick
  # catalogues
  gettext
  # fuzzing: clang (its runtime libraries follow below, for the version installed)
  clang
  # database appender back ends and the throw-away test server
  libsqlite3-dev sqlite3 unixodbc unixodbc-dev odbc-postgresql postgresql
  # benchmarks (built only with KC_BENCH=ON): Google Benchmark and the peer logging libraries
  libbenchmark-dev libspdlog-dev liblog4cplus-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

updated=""
install() {
  echo "bootstrap: installing $*" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$updated" ]; then $SUDO apt-get update -qq >/dev/null; updated=1; fi
  $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# clang's runtime libraries (libFuzzer, the sanitizers) are packaged per major version:
# take the package of the clang that is installed, so the two never differ.
clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -1)
if [ -z "$clang_major" ]; then
  echo "bootstrap: clang is installed but its version cannot be read" >&2
  exit 1
fi
runtime=libclang-rt-$clang_major-dev
installed "$runtime" || install "$runtime"

[ -z "$updated" ] || echo "bootstrap: done" >&2
