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

scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target valdrith -j "$(nproc)"
if grep -q '^VALDRITH_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$build is a sanitizer build; valgrind needs a plain one" >&2
  exit 2
fi

server=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-valgrind-db.XXXXXX")
logs=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-valgrind-logs.XXXXXX")
trap 'scripts/test-db.sh stop "$server"; rm -rf "$logs"' EXIT
eval "$(scripts/test-db.sh start "$server" >/dev/null; cat "$server/env")"
export DB_HOST DB_USER DB_PASSWORD DB_NAME
scripts/test-db.sh sql "$server" world <sample/world.sql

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
