#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, starts a throwaway world-database
# server, runs every test against it and stops it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VALDRITH_BUILD_DIR:-build}

scripts/deps.sh
scripts/build.sh "$build" ${VALDRITH_CMAKE_ARGS:-}

server=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-test-db.XXXXXX")
trap '"$root/scripts/test-db.sh" stop "$server"' EXIT
eval "$(scripts/test-db.sh start "$server")"
export DB_HOST DB_USER DB_PASSWORD DB_NAME

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
