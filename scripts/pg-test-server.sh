#!/usr/bin/env bash
# A throw-away PostgreSQL server for the database tests, reached through ODBC.
#
#   pg-test-server.sh start STATE_DIR   start a server, print its ODBC connection string
#   pg-test-server.sh stop STATE_DIR    stop the server started with that STATE_DIR
#   pg-test-server.sh restart STATE_DIR  stop that server (ending its connections) and start
#                                        it again on the same port, with its data
#   pg-test-server.sh stop-all          stop every server this script started
#
# The data directory is a fresh temporary directory (owned by the postgres user when run
# as root, since PostgreSQL refuses to run as root). The server listens on 127.0.0.1 only,
# on a free port, with password authentication; the database "kclog" gets the log tables
# of docs/sql/postgresql.sql. STATE_DIR receives:
#   connection-string   the ODBC connection string (also printed)
#   odbcinst.ini        the PostgreSQL Unicode driver under the name "KC PostgreSQL"
#   odbc.ini            the data source "kclog" pointing at the server
#   env                 ODBCSYSINI / ODBCINI exports, so ODBC reads these files only
# Nothing is written to /etc.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../docs/sql/postgresql.sql"
registry=/tmp/kc-pg-test-servers   # one file per running server: its data directory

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

stop_data_dir() {
  local data=$1 bin
  bin=$(pg_bin)
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  case "$data" in /tmp/kc-pg-data.*) rm -rf "$data" ;; esac
}

start() {
  local state=${1:?state directory}
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  [ -f "$state/data-dir" ] && stop "$state"
  local bin driver data password port
  bin=$(pg_bin)
  driver=$(odbc_driver)
  data=$(mktemp -d /tmp/kc-pg-data.XXXXXX)
  chmod 700 "$data"
  [ "$(id -u)" = 0 ] && chown postgres: "$data"
  mkdir -p "$registry"; chmod 1777 "$registry" 2>/dev/null || true
  echo "$data" > "$registry/$(basename "$data")"
  echo "$data" > "$state/data-dir"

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
         -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$data -c fsync=off" \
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
  local state=${1:?state directory}
  [ -f "$state/data-dir" ] || return 0
  local data
  data=$(cat "$state/data-dir")
  stop_data_dir "$data"
  rm -f "$registry/$(basename "$data")" "$state/data-dir" "$state/connection-string" "$state/port"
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

stop_all() {
  [ -d "$registry" ] || return 0
  local f
  for f in "$registry"/kc-pg-data.*; do
    [ -f "$f" ] || continue
    stop_data_dir "$(cat "$f")"
    rm -f "$f"
  done
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop "${2:-}" ;;
  restart) restart "${2:-}" ;;
  stop-all) stop_all ;;
  *) echo "usage: $0 start STATE_DIR | stop STATE_DIR | restart STATE_DIR | stop-all" >&2; exit 2 ;;
esac
