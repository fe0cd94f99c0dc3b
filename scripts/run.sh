#!/usr/bin/env bash
# Builds the server and starts it on its embedded SQLite database.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="${QRV_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
server="$build/bin/CorvWebSrv"
if [ ! -x "$server" ]; then
  echo "The web server program is not part of this build yet; the libraries were built in $build/bin." >&2
  exit 1
fi
exec "$server" "$@"
