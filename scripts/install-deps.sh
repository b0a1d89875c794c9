#!/usr/bin/env bash
# Installs, as root on Debian 12, every package the build, the tests and the benchmarks need;
# only the missing ones, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  libcups2-dev libcupsimage2-dev cups cups-client cups-filters cups-ppdc
  libcurl4-openssl-dev libssl-dev openssl libcjson-dev zlib1g-dev
  libdbus-1-dev dbus-daemon
  libpappl-dev cups-ipp-utils
  libsnmp-dev snmpd
  ghostscript poppler-utils python3 hyperfine time
  dbus lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
