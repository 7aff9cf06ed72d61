#!/usr/bin/env bash
# The demo's tool run under valgrind: starts a throwaway server with the sample world and runs
# valdrith -filename sample/items.csv -tier 2 twice (the second run updates the same rows), each
# time under memcheck. Any memory error or definite or indirect leak fails the script; so does an
# exit status other than 0.
#
#   scripts/valgrind-demo.sh   uses build/valdrith (VALDRITH_BUILD_DIR selects another build
#                              folder) and builds it first; the build must not use sanitizers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VALDRITH_BUILD_DIR:-build}

# The rest runs beside a throwaway server of its own.
if [ -z "${TEST_DB_DIR:-}" ]; then
  scripts/deps.sh valgrind
  scripts/build.sh "$build"
  if grep -q '^VALDRITH_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "$build is a sanitizer build; valgrind needs a plain one" >&2
    exit 2
  fi
  exec scripts/test-db.sh run "$(mktemp -d "${TMPDIR:-/tmp}/valdrith-valgrind-db.XXXXXX")" -- \
    "$0" "$@"
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-valgrind-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT
scripts/test-db.sh sql "$TEST_DB_DIR" world <sample/world.sql

status=0
for run in 1 2; do
  if valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect --error-exitcode=99 --track-origins=yes \
    --log-file="$logs/valgrind-$run.log" \
    "$build/valdrith" -filename sample/items.csv -tier 2 2>"$logs/tool-$run.log"; then
    echo "== run $run: no memory errors or leaks, exit status 0"
  else
    code=$?
    echo "== run $run: FAILED with exit status $code" >&2
    cat "$logs/valgrind-$run.log" >&2
    tail -n 20 "$logs/tool-$run.log" >&2
    status=1
  fi
  if [ -s "$logs/valgrind-$run.log" ]; then
    echo "== run $run: valgrind reported:" >&2
    cat "$logs/valgrind-$run.log" >&2
    status=1
  fi
  stored=$(grep -c 'Successfully wrote item' "$logs/tool-$run.log" || true)
  echo "   $stored items written"
  [ "$stored" -gt 0 ] || { echo "   the run wrote no item" >&2; status=1; }
done
exit "$status"
