#!/usr/bin/env bash
# Builds the server (Release) and starts it in the foreground on port 8080
# (PORT overrides; HOST sets the address, 127.0.0.1 unless given). The first
# run creates a demo configuration "demo" on SQLite in the data folder
# (QRV_DATA_DIR, default run-data/ beside the sources) with the user "admin",
# whose random password is printed once: only its salted hash is stored.
# Everything written there is for the server's user and group alone.
#
# QRV_BUILD_DIR chooses the build folder (default build-release/);
# QRV_SKIP_BUILD=1 uses it as it is (scripts/run-check.sh does, to drive an
# already built tree).
#
# QRV_DB=postgres puts the demo configuration on a PostgreSQL server
# instead: QRV_PG_DATABASE and QRV_PG_USER name an existing database and
# role, QRV_PG_HOST and QRV_PG_PORT the server (127.0.0.1 and 5432 unless
# given); the role's password comes from QRV_DB_PASSWORD, or is asked for,
# and is never passed on a command line.
set -euo pipefail
# What the run command and the server write under the data folder (settings,
# configuration descriptions with password hashes, databases, logs) is for
# their user and group alone.
umask 027
# The server and the tool find the system's modules alone, in Registry.inf.
unset QRV_REGISTRY_INF
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QRV_BUILD_DIR:-$root/build-release}"
data="${QRV_DATA_DIR:-$root/run-data}"
port="${PORT:-8080}"
host="${HOST:-127.0.0.1}"
db="${QRV_DB:-sqlite}"
case "$db" in
  sqlite) ;;
  postgres)
    : "${QRV_PG_DATABASE:?QRV_DB=postgres needs QRV_PG_DATABASE (the database)}"
    : "${QRV_PG_USER:?QRV_DB=postgres needs QRV_PG_USER (the role)}" ;;
  *) echo "run.sh: QRV_DB is sqlite or postgres, not $db" >&2; exit 1 ;;
esac

if [ "${QRV_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BENCHMARKS=OFF >/dev/null
  # The program, the configuration tool and the system's module libraries,
  # which the registration step enters into a fresh Registry.inf (test
  # modules are registered only in the test build's own file).
  cmake --build "$build" -j "$(nproc)" --target CorvWebSrv qrvconfig qrv_register_modules
fi
bin="$build/bin"
for program in CorvWebSrv qrvconfig; do
  [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program is missing; build first" >&2; exit 1; }
done

mkdir -p "$data/www" "$data/configs" "$data/logs" "$data/db"
chmod 0750 "$data" "$data/configs" "$data/db" "$data/logs"
# Files an earlier run left wider open are closed to others too (the static
# files under www keep their own modes).
find "$data" -path "$data/www" -prune -o -perm /027 ! -type l -exec chmod g-w,o-rwx {} +
ini="$data/CorvWeb.ini"
# The settings are written on every start, so PORT and HOST always count.
printf '[Server]\r\nIP=%s\r\nPort=%s\r\nRoot=%s\r\nConfigs=%s\r\nPings=30\r\nLogging=1\r\n[Debug]\r\nLogPath=%s\r\n' \
  "$host" "$port" "$data/www" "$data/configs" "$data/logs" >"$ini"
[ -f "$data/www/index.html" ] || printf '<!doctype html>\n<title>Corvane</title>\n<p>The server runs.</p>\n' \
  >"$data/www/index.html"

# The demo configuration on the PostgreSQL server; a description that
# cannot connect is not kept, so that the next run asks again.
create_pg_demo() {
  "$bin/qrvconfig" --ini "$ini" create demo --driver PG --server "${QRV_PG_HOST:-127.0.0.1}" \
    --port "${QRV_PG_PORT:-5432}" --database "$QRV_PG_DATABASE" --user "$QRV_PG_USER" >/dev/null
  if ! "$bin/qrvconfig" --ini "$ini" check demo; then
    rm -f "$data/configs/demo.xml"
    echo "run.sh: the demo configuration cannot reach PostgreSQL (see above)" >&2
    exit 1
  fi
}

if [ "$db" = postgres ] && [ -f "$data/configs/demo.xml" ] && ! grep -q 'DriverName="PG"' "$data/configs/demo.xml"; then
  echo "run.sh: $data/configs/demo.xml is on SQLite; remove it or choose another QRV_DATA_DIR" >&2
  exit 1
fi
if [ ! -f "$data/configs/demo.xml" ]; then
  if [ "$db" = postgres ]; then
    create_pg_demo
  else
    "$bin/qrvconfig" --ini "$ini" create demo "$data/db" >/dev/null
  fi
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20)"
  printf '%s\n' "$password" | "$bin/qrvconfig" --ini "$ini" passwd demo admin --admin >/dev/null
  echo "Demo configuration \"demo\" created. Administrator: admin, password: $password"
  echo "(shown only now; set another with: $bin/qrvconfig --ini $ini passwd demo admin)"
fi

# The server reads the database password from the description only.
unset QRV_DB_PASSWORD
export QRV_WEB_INI="$ini"
# The server's registry (users' settings) lives in the data folder too.
export QRV_REGISTRY_DIR="${QRV_REGISTRY_DIR:-$data/registry}"
echo "Starting CorvWebSrv on http://$host:$port/ (Ctrl+C stops it)"
exec "$bin/CorvWebSrv"
