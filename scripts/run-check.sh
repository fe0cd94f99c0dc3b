#!/usr/bin/env bash
# Drives scripts/run.sh over an already built tree, as a user would: a fresh
# data folder, a port of the system's choice, a login over curl with the
# password run.sh printed, a module call, a test module and the server's
# exit command refused, then SIGTERM and the modes of what was written.
# Every wait is bounded; the exit code tells the outcome.
#   scripts/run-check.sh <build folder>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: run-check.sh <build folder>}" && pwd)"
data="$(mktemp -d "${TMPDIR:-/tmp}/qrv-run-check-XXXXXX")"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$data"
}
trap cleanup EXIT
fail() {
  echo "run-check: $*" >&2
  echo "--- run.sh said:" >&2
  cat "$data/out.txt" >&2 || true
  exit 1
}

export QRV_WINDIR="$data" TMPDIR="$data"
QRV_SKIP_BUILD=1 QRV_BUILD_DIR="$build" QRV_DATA_DIR="$data/run" PORT=0 \
  timeout 300 bash "$root/scripts/run.sh" >"$data/out.txt" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 600); do
  port="$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$data/out.txt")"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || fail "run.sh ended before the server listened"
  sleep 0.1
done
[ -n "$port" ] || fail "no port within 60 s"
password="$(sed -n 's/.*Administrator: admin, password: \([^ ]*\).*/\1/p' "$data/out.txt")"
[ -n "$password" ] || fail "no password printed"
grep -q "$password" "$data/run/configs/demo.xml" && fail "the password is stored in clear"

url="http://127.0.0.1:$port"
jar="$data/cookies"
call() { curl -sS --max-time 60 -c "$jar" -b "$jar" "$@"; }
call "$url/" | grep -q "The server runs" || fail "no start page"
call "$url/project~enter" -H 'Content-Type: application/json' \
  --data "{\"ConfigName\":\"demo\",\"UserName\":\"admin\",\"Password\":\"wrong-$password\"}" |
  grep -q '"error"' || fail "a wrong password was let in"
entered="$(call "$url/project~enter" -H 'Content-Type: application/json' \
  --data "{\"ConfigName\":\"demo\",\"UserName\":\"admin\",\"Password\":\"$password\"}")"
echo "$entered" | grep -q '"ConfigName":"demo"' || fail "login failed: $entered"
answer="$(call "$url/config~GetObjectText?ObjType=0&ObjRef=0")"
echo "$answer" | grep -q '"error"' && fail "module call failed: $answer"
[ -n "$answer" ] || fail "empty module answer"
# A configuration update posted as XML stores a program, which then runs by
# its title; a user without the configuration right may not install one.
update='<?xml version="1.0" encoding="UTF-8"?><update ID="1"><programs><Doubler>П(Ч: целое): целое; начало П := Ч * 2; конец</Doubler></programs></update>'
installed="$(call "$url/programs~ProcessUpdates" -H 'Content-Type: text/xml' --data-binary "$update")"
echo "$installed" | grep -q '"Result":\(true\|1\|"1"\)' || fail "the update was not installed: $installed"
doubled="$(call "$url/programs~ExecABLProgram?Name=Doubler&Params=21")"
echo "$doubled" | grep -q '"Result":"\?42"\?' || fail "the stored program answered: $doubled"
printf 'clerk-%s\n' "$password" | timeout 60 "$build/bin/qrvconfig" --ini "$data/run/CorvWeb.ini" passwd demo clerk >/dev/null ||
  fail "no plain user was added"
clerk="$data/clerk-cookies"
call_clerk() { curl -sS --max-time 60 -c "$clerk" -b "$clerk" "$@"; }
call_clerk "$url/project~enter" -H 'Content-Type: application/json' \
  --data "{\"ConfigName\":\"demo\",\"UserName\":\"clerk\",\"Password\":\"clerk-$password\"}" |
  grep -q '"ConfigName":"demo"' || fail "the plain user could not log in"
refused="$(call_clerk "$url/programs~ProcessUpdates" -H 'Content-Type: text/xml' --data-binary "$update")"
echo "$refused" | grep -q '"error"' || fail "a plain user installed an update: $refused"
# Modules built for the tests are not registered for the run command.
probe="$(call "$url/srvprobe~Count")"
echo "$probe" | grep -q '"error"' || fail "a test module answered: $probe"
# The server's own enter/exit commands are not for strangers: it was not
# started by another program.
call "$url/exit" | grep -q "Unknown command" || fail "exit was not refused"
grep -q "$password" "$data/run/logs/"* && fail "the password reached a log"

kill -TERM "$pid"
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "no stop within 60 s of SIGTERM"
wait "$pid" || fail "the server ended with $?"
grep -q "CorvWebSrv: stopped" "$data/out.txt" || fail "no clean stop"
# What the run command and the server wrote is for their user and group
# alone: no file group-writable or open to others, no folder writable by
# the group or open to others (the static files under www keep their own).
ls "$data/run/logs/"*.trs >/dev/null 2>&1 || fail "no run log was written"
wide="$(find "$data/run" -path "$data/run/www" -prune -o \( \( -type f -perm /037 \) -o \( -type d -perm /027 \) \) \
  -printf '%m %p\n')"
[ -z "$wide" ] || fail "written open to others:
$wide"
echo "run-check: login, module call and a stored program answered on port $port"
