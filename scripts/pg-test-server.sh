#!/usr/bin/env bash
# A throw-away PostgreSQL server for the database tests, reached through ODBC.
#
#   pg-test-server.sh start STATE_DIR   start a server, print its ODBC connection string
#   pg-test-server.sh stop STATE_DIR    stop the server started with that STATE_DIR and
#                                       remove its data
#   pg-test-server.sh stop-run          stop every server started during this test run
#                                       (the run directory KC_RUN_DIR names them)
#   pg-test-server.sh restart STATE_DIR  stop that server (ending its connections) and start
#                                        it again on the same port, with its data
#
# Everything of a server lives in STATE_DIR: its data directory STATE_DIR/data (owned by
# the postgres user when run as root, since PostgreSQL refuses to run as root), its log and
# its ODBC files. Only when the postgres user cannot reach STATE_DIR does the data go to a
# private folder /tmp/kc-pg-data.XXXXXX instead; either way "stop" removes it. The server
# listens on 127.0.0.1 only (no Unix socket), on a free port, with password
# authentication; the database "kclog" gets the log tables of docs/sql/postgresql.sql.
# STATE_DIR receives:
#   connection-string   the ODBC connection string (also printed)
#   odbcinst.ini        the PostgreSQL Unicode driver under the name "KC PostgreSQL"
#   odbc.ini            the data source "kclog" pointing at the server
#   env                 ODBCSYSINI / ODBCINI exports, so ODBC reads these files only
# Nothing is written to /etc. A server started while KC_RUN_DIR is set (scripts/test.sh
# sets it for its run) is noted in KC_RUN_DIR/pg-servers, so the run stops what it
# started, even when a test was cut short, and nothing else.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../docs/sql/postgresql.sql"

die() { echo "pg-test-server: $*" >&2; exit 1; }

pg_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
  if [ -n "$d" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return; fi
  d=$(dirname "$(command -v pg_ctl 2>/dev/null || echo /nonexistent/pg_ctl)")
  [ -x "$d/pg_ctl" ] || die "PostgreSQL server programs not found (install postgresql)"
  echo "$d"
}

odbc_driver() {
  local f
  for f in /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
  die "PostgreSQL ODBC driver psqlodbcw.so not found (install odbc-postgresql)"
}

# Runs a command as the server's owner.
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# Whether DATA (canonical) is the data directory that STATE (canonical) made: STATE/data or
# a private temporary folder, marked with STATE's path either way.
ours() {
  local state=$1 data=$2
  case "$data" in "$state/data" | /tmp/kc-pg-data.??????) ;; *) return 1 ;; esac
  [ "$(cat "$data/.kc-pg-state" 2>/dev/null)" = "$state" ]
}

# Stops the server running on DATA (checked to be ours) and removes DATA.
stop_data_dir() {
  local data=$1 bin pid
  bin=$(pg_bin)
  if [ -f "$data/db/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$data/db" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    # A server that would not stop: its postmaster works in this very data directory.
    pid=$(head -1 "$data/db/postmaster.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$data/db" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
    fi
  fi
  rm -rf "$data"
}

# Notes STATE in the run directory, when a test run is going on.
note_for_run() {
  [ -n "${KC_RUN_DIR:-}" ] && [ -d "$KC_RUN_DIR" ] || return 0
  grep -qxF "$1" "$KC_RUN_DIR/pg-servers" 2>/dev/null || echo "$1" >>"$KC_RUN_DIR/pg-servers"
}

start() {
  local state=${1:?state directory}
  mkdir -p "$state"
  state=$(cd "$state" && pwd -P)
  [ -f "$state/data-dir" ] && stop "$state"
  local bin driver data password port
  bin=$(pg_bin)
  driver=$(odbc_driver)
  if as_owner test -x "$state" 2>/dev/null; then
    data="$state/data"
    rm -rf "$data"
    mkdir -m 700 "$data"
  else
    data=$(mktemp -d /tmp/kc-pg-data.XXXXXX)
    chmod 700 "$data"
  fi
  echo "$state" >"$data/.kc-pg-state"
  [ "$(id -u)" = 0 ] && chown -R postgres: "$data"
  echo "$data" >"$state/data-dir"
  note_for_run "$state"

  password="kc-$RANDOM$RANDOM"
  local pwfile="$data/pwfile"
  echo "$password" > "$pwfile"
  [ "$(id -u)" = 0 ] && chown postgres: "$pwfile"
  as_owner "$bin/initdb" -D "$data/db" -U kclog --pwfile="$pwfile" -A scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$data/initdb.log" 2>&1 || { cat "$data/initdb.log" >&2; die "initdb failed"; }
  rm -f "$pwfile"

  # A free port: try random ones until the server starts on one.
  local tries=0
  while :; do
    port=$((20000 + RANDOM % 30000))
    if as_owner "$bin/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
         -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories= -c fsync=off" \
         start >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    [ $tries -lt 10 ] || { tail -20 "$data/server.log" >&2; die "the server did not start"; }
  done

  PGPASSWORD=$password "$bin/psql" -X -q -h 127.0.0.1 -p "$port" -U kclog -d postgres \
    -c "CREATE DATABASE kclog" >/dev/null
  PGPASSWORD=$password "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U kclog -d kclog \
    -f "$schema" >/dev/null

  cat > "$state/odbcinst.ini" <<INI
[KC PostgreSQL]
Description = PostgreSQL Unicode driver for the tests
Driver = $driver
INI
  cat > "$state/odbc.ini" <<INI
[kclog]
Driver = KC PostgreSQL
Servername = 127.0.0.1
Port = $port
Database = kclog
INI
  cat > "$state/env" <<ENV
export ODBCSYSINI='$state'
export ODBCINI='$state/odbc.ini'
ENV
  local cs="Driver={KC PostgreSQL};Server=127.0.0.1;Port=$port;Database=kclog;Uid=kclog;Pwd=$password"
  echo "$cs" > "$state/connection-string"
  echo "$port" > "$state/port"
  echo "$cs"
}

stop() {
  local state=${1:?state directory} data
  [ -d "$state" ] || return 0
  state=$(cd "$state" && pwd -P)
  [ -f "$state/data-dir" ] || return 0
  if data=$(realpath -e "$(cat "$state/data-dir")" 2>/dev/null); then
    if ! ours "$state" "$data"; then
      echo "pg-test-server: $data is not the data directory of $state: left alone" >&2
      return 1
    fi
    stop_data_dir "$data"
  fi
  rm -f "$state/data-dir" "$state/connection-string" "$state/port"
}

stop_run() {
  [ -n "${KC_RUN_DIR:-}" ] && [ -f "$KC_RUN_DIR/pg-servers" ] || return 0
  local state
  while read -r state; do
    stop "$state" || true
  done <"$KC_RUN_DIR/pg-servers"
  rm -f "$KC_RUN_DIR/pg-servers"
}

restart() {
  local state=${1:?state directory}
  [ -f "$state/data-dir" ] || die "no server started with $state"
  local data bin
  data=$(cat "$state/data-dir")
  bin=$(pg_bin)
  # "fast" ends every session at once, as a database restart in production would; the
  # options of the first start (port, address, socket directory) are used again.
  as_owner "$bin/pg_ctl" -D "$data/db" -l "$data/server.log" -m fast -w -t 60 restart >/dev/null 2>&1 ||
    { tail -20 "$data/server.log" >&2; die "the server did not restart"; }
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop "${2:-}" ;;
  restart) restart "${2:-}" ;;
  stop-run) stop_run ;;
  *) echo "usage: $0 start STATE_DIR | stop STATE_DIR | restart STATE_DIR | stop-run" >&2; exit 2 ;;
esac
