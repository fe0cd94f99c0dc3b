#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick and
# silent when everything is present already.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ lld pkg-config ccache clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev libsqlite3-dev libpcre2-dev
  rapidjson-dev libpugixml-dev
  libgsf-bin
  libpq-dev postgresql
  unixodbc-dev tdsodbc odbc-postgresql
  lua5.4 liblua5.4-dev
  libcurl4-openssl-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
