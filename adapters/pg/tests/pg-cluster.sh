#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: "start <state-dir>" creates
# one in a new temporary folder, listening on 127.0.0.1 only at a free port,
# and writes <state-dir>/cluster.env (host, port, user, data folder);
# "stop <state-dir>" stops it and removes its folder. Run as root (as CI
# does), the server runs as the postgres user, which initdb insists on.
# Connections are trusted, except those of members of the role
# qrv_password_login, which must give their password (the tests that check
# a wrong password is refused make their roles members).
# Without a PostgreSQL installation start writes nothing and succeeds, so
# the tests that need the server skip; under CI (CI=true) it fails instead.
set -uo pipefail
action="${1:-}"
state="${2:-}"
[ -n "$action" ] && [ -n "$state" ] || { echo "usage: $0 start|stop <state-dir>" >&2; exit 2; }
info="$state/cluster.env"

# The server must not inherit the lock below (fd 9), or it would hold it.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@" 9>&-; else "$@" 9>&-; fi
}

stop_cluster() {
  [ -f "$info" ] || return 0
  local data bindir
  data="$(sed -n 's/^PGDATA_DIR=//p' "$info")"
  bindir="$(sed -n 's/^PGBIN_DIR=//p' "$info")"
  rm -f "$info"
  if [ -n "$data" ] && [ -d "$data" ]; then
    as_server "$bindir/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$data"
  fi
}

give_up() {
  echo "pg-cluster: $*" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  echo "pg-cluster: the PostgreSQL tests will be skipped" >&2
  exit 0
}

mkdir -p "$state"
# Test runs in one build folder at the same time share one cluster: a count
# of its users, changed under a lock, says when the last one is done.
exec 9>"$state/lock"
flock 9
users_file="$state/users"
users="$(cat "$users_file" 2>/dev/null || echo 0)"

running() {
  [ -f "$info" ] || return 1
  local data bindir
  data="$(sed -n 's/^PGDATA_DIR=//p' "$info")"
  bindir="$(sed -n 's/^PGBIN_DIR=//p' "$info")"
  as_server "$bindir/pg_ctl" -D "$data/db" status >/dev/null 2>&1
}

case "$action" in
  stop)
    users=$(( users - 1 ))
    if [ "$users" -le 0 ]; then
      stop_cluster
      rm -f "$users_file"
    else
      echo "$users" >"$users_file"
    fi
    exit 0
    ;;
  start)
    if [ "$users" -gt 0 ] && running; then
      echo $(( users + 1 )) >"$users_file"
      echo "pg-cluster: sharing the running cluster"
      exit 0
    fi
    ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac

stop_cluster   # a cluster left by an interrupted run
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || give_up "no PostgreSQL server installed (scripts/deps.sh installs it)"
if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then give_up "no postgres user to run the server"; fi

# /tmp unless told otherwise: the server's own user must reach the folder,
# which a private TMPDIR may not let it.
data="$(mktemp -d "${QRV_PG_TMPDIR:-/tmp}/qrv-pg.XXXXXX")"
chmod 755 "$data"
[ "$(id -u)" -eq 0 ] && chown postgres "$data"
trap 'rm -rf "$data"' EXIT
as_server "$bindir/initdb" -D "$data/db" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$data/initdb.log" 2>&1 \
  || { cat "$data/initdb.log" >&2; give_up "initdb failed"; }
# The first line that matches a connection decides.
hba="$data/db/pg_hba.conf"
{ echo "host all +qrv_password_login 127.0.0.1/32 scram-sha-256"; cat "$hba"; } >"$hba.new" && mv "$hba.new" "$hba"
[ "$(id -u)" -eq 0 ] && chown postgres "$hba"

# A random port, tried again when another program holds it.
started=""
for attempt in 1 2 3 4 5 6 7 8; do
  port=$(( 20000 + RANDOM % 30000 ))
  opts="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='' -c fsync=off"
  opts="$opts -c synchronous_commit=off -c full_page_writes=off -c max_connections=300"
  if as_server "$bindir/pg_ctl" -D "$data/db" -o "$opts" -l "$data/server.log" -w -t 60 start >/dev/null 2>&1; then
    started=yes
    break
  fi
  as_server "$bindir/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1 || true
done
[ -n "$started" ] || { cat "$data/server.log" >&2; give_up "the server did not start"; }
as_server "$bindir/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -qAt \
  -c "create role qrv_password_login nologin" >/dev/null 2>"$data/psql.log" \
  || { cat "$data/psql.log" >&2; as_server "$bindir/pg_ctl" -D "$data/db" -m immediate -w stop >/dev/null 2>&1
       give_up "the password role was not made"; }
trap - EXIT
{
  echo "PGHOST_ADDR=127.0.0.1"
  echo "PGPORT_NUMBER=$port"
  echo "PGUSER_NAME=postgres"
  echo "PGDATA_DIR=$data"
  echo "PGBIN_DIR=$bindir"
} >"$info.tmp" && mv "$info.tmp" "$info"
echo 1 >"$users_file"
echo "pg-cluster: started on 127.0.0.1:$port in $data"
