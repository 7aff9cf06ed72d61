#!/usr/bin/env bash
# Installs, when missing, the Debian packages that the build, the tests (chromium renders the
# report page), the demo, the benchmark, the fuzz targets and the valgrind check need. Safe to
# run again: it installs nothing that is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libfmt-dev libmariadb-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  mariadb-server mariadb-client time openssl
  clang-16 libclang-rt-16-dev valgrind
  chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
# The server package must not start a system-wide server: the project starts its own.
DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
