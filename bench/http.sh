#!/usr/bin/env bash
# HTTP throughput of CorvWebSrv against nginx on loopback (a measurement,
# not a test): wrk with 50 keep-alive connections for DURATION seconds
# (default 10) against
#   1. CorvWebSrv serving a static file,
#   2. CorvWebSrv answering a trivial module command (project~ping of a
#      desktop session: the whole bridge to CorvSrv.so and back),
#   3. nginx (Debian nginx-light, one worker, access log off, started here
#      with its own configuration on a free port) serving the same file.
# Prints requests/s and the 99th percentile latency of each, the ratios to
# nginx, errors, and the server's open files before and after.
#   bench/http.sh [build folder]   (default build-release; build it Release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
duration="${DURATION:-10}"
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "http.sh: $tool is missing (apt-get install wrk nginx-light)" >&2; exit 1; }
done
[ -x "$build/bin/CorvWebSrv" ] || { echo "http.sh: no $build/bin/CorvWebSrv" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qrv-bench-http-XXXXXX")"
srv_pid=""
cleanup() {
  [ -n "$srv_pid" ] && kill -TERM "$srv_pid" 2>/dev/null && wait "$srv_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/logs"
head -c 4096 /dev/urandom | base64 >"$work/www/bench.txt"
# nginx's worker runs as another user: it must be able to read the file.
chmod 0755 "$work" "$work/www"
chmod 0644 "$work/www/bench.txt"

free_port() {
  local p
  for _ in $(seq 1 100); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}

# --- CorvWebSrv
printf '[Server]\r\nIP=127.0.0.1\r\nPort=0\r\nRoot=%s\r\nLogging=0\r\nConfigs=%s\r\n[Debug]\r\nLogPath=%s\r\n' \
  "$work/www" "$work/configs" "$work/logs" >"$work/CorvWeb.ini"
QRV_WEB_INI="$work/CorvWeb.ini" QRV_REGISTRY_DIR="$work" "$build/bin/CorvWebSrv" >"$work/srv.out" 2>&1 &
srv_pid=$!
port=""
for _ in $(seq 1 300); do
  port="$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$work/srv.out")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "http.sh: CorvWebSrv did not start" >&2; cat "$work/srv.out" >&2; exit 1; }

# --- nginx
nport="$(free_port)"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  server { listen 127.0.0.1:$nport; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"

# One wrk run: "requests/s p99 errors".
measure() {
  local out rps p99 errors
  out="$(wrk -t2 -c50 -d"${duration}s" --latency "$1" 2>&1)"
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(awk '/Non-2xx or 3xx responses:/ {n += $5} /Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10} END {print n + 0}' <<<"$out")"
  echo "$rps $p99 $errors"
}

fds_before="$(ls "/proc/$srv_pid/fd" | wc -l)"
read -r s_rps s_p99 s_err < <(measure "http://127.0.0.1:$port/bench.txt")
read -r m_rps m_p99 m_err < <(measure "http://127.0.0.1:$port/project~ping?LicGUID=bench")
read -r n_rps n_p99 n_err < <(measure "http://127.0.0.1:$nport/bench.txt")
sleep 1
fds_after="$(ls "/proc/$srv_pid/fd" | wc -l)"

printf '%-28s %12s %10s %7s\n' "case" "requests/s" "p99" "errors"
printf '%-28s %12s %10s %7s\n' "CorvWebSrv static file" "$s_rps" "$s_p99" "$s_err"
printf '%-28s %12s %10s %7s\n' "CorvWebSrv module command" "$m_rps" "$m_p99" "$m_err"
printf '%-28s %12s %10s %7s\n' "nginx static file" "$n_rps" "$n_p99" "$n_err"
awk -v s="$s_rps" -v m="$m_rps" -v n="$n_rps" 'BEGIN {
  printf "static / nginx: %.0f%% (target 70%%)\nmodule / nginx: %.0f%% (target 50%%)\n", 100 * s / n, 100 * m / n }'
echo "CorvWebSrv open files: $fds_before before, $fds_after after"
