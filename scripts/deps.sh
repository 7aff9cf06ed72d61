#!/usr/bin/env bash
# Installs, when missing, the Debian packages of the named groups; what building the commands
# needs always comes with them. Safe to run again: it installs nothing that is already there.
#
#   scripts/deps.sh                 what building the two commands needs
#   scripts/deps.sh GROUP [GROUP …]  that, and the packages of each group below
#
# The other scripts ask for their own groups: build.sh for unit-tests (unless it is given
# -DBUILD_TESTING=OFF), test-db.sh for server, galera-cluster.sh for galera, test.sh for tests
# and galera, bench.sh for bench, fuzz.sh for fuzz and valgrind-demo.sh for valgrind. As root the packages are installed with apt-get,
# otherwise through sudo when there is one; without either, the script names the packages to
# install and exits with status 1.
set -euo pipefail

declare -A groups=(
  [build]="cmake g++ make pkg-config libfmt-dev libmariadb-dev"
  [unit-tests]="libgtest-dev libgmock-dev libssl-dev"
  [server]="mariadb-server mariadb-client openssl"
  [galera]="galera-4 rsync iproute2"
  [tests]="chromium man-db groff-base"
  [bench]="libbenchmark-dev time"
  [fuzz]="clang-16 libclang-rt-16-dev"
  [valgrind]="valgrind"
)

wanted=(${groups[build]})
for group in "$@"; do
  if [ -z "${groups[$group]+set}" ]; then
    echo "deps.sh: unknown group $group (known: ${!groups[*]})" >&2
    exit 2
  fi
  wanted+=(${groups[$group]})
done

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing packages (Debian names): ${missing[*]}; install them with the system's package manager" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq >&2
# The server package must not start a system-wide server: the project starts its own.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 apt-get install -y -qq \
  --no-install-recommends "${missing[@]}" >&2
