#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, starts a throwaway world-database
# server, runs every test against it and stops it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VALDRITH_BUILD_DIR:-build}

# Beyond the build and the server: chromium renders a report page, man checks the man pages,
# galera-4 and rsync make the three-node cluster of the cluster test (scripts/galera-cluster.sh).
scripts/deps.sh tests galera

scripts/build.sh "$build" ${VALDRITH_CMAKE_ARGS:-}

server=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-test-db.XXXXXX")
scripts/test-db.sh run "$server" -- \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
