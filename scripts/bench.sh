#!/usr/bin/env bash
# The benchmark: figures, not a test. Starts a throwaway server with a synthetic world of
# 10,000 items and 2,000 spells, runs valdrith on a list of all of them through a loopback
# relay that counts round trips, then on the same list again (a re-run, every spell copy
# stored already), then on a list of the 2,500 items with exactly one spell, then
# valdrith-preview on the list of all items (the pass and the page, rolled back), and times the
# item list reader on a 200,000-row list.
#
#   scripts/bench.sh
#   BENCH_DELAY_MS=20 scripts/bench.sh       adds 20 ms to each round trip
#   VALDRITH_TOOL=<binary> scripts/bench.sh  measures another build of the tool
#   VALDRITH_PREVIEW=<binary> scripts/bench.sh  measures another build of the preview
#   BENCH_ROWS=1000 scripts/bench.sh         lists only the first 1,000 items (default 10,000)
#   DB_CONNECTIONS=8 scripts/bench.sh        spreads the rows over 8 connections (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The rest runs beside a throwaway server of its own.
if [ -z "${TEST_DB_DIR:-}" ]; then
  scripts/deps.sh bench
  scripts/build.sh build >/dev/null
  exec scripts/test-db.sh run "$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench-db.XXXXXX")" -- "$0" "$@"
fi
tool=${VALDRITH_TOOL:-build/valdrith}
preview=${VALDRITH_PREVIEW:-build/valdrith-preview}

work=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench.XXXXXX")
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
server_port=${DB_HOST##*:}
sql() { scripts/test-db.sh sql "$TEST_DB_DIR" world -N -B -e "$1"; }
scripts/test-db.sh sql "$TEST_DB_DIR" world <bench/world.sql

status() { sql "SHOW GLOBAL STATUS LIKE '$1'" | cut -f2; }
# The server's CPU time so far, in clock ticks (user and system).
server_ticks() { awk '{print $14 + $15}' "/proc/$(cat "$TEST_DB_DIR/pid")/stat"; }

# Runs a command (the tool unless a third argument names another) on a list through the relay
# and prints the figures; further arguments go to the command.
measure() {
  local title=$1 list=$2 command=${3:-$tool} rows
  shift $(($# < 3 ? $# : 3))
  rows=$(($(wc -l <"$list") - 1))
  local port=$((20000 + RANDOM % 40000))
  build/bench/valdrith_relay "$port" "$server_port" "$work/counts" "${BENCH_DELAY_MS:-0}" &
  relay_pid=$!
  sleep 0.3
  local questions_before ticks_before
  questions_before=$(status Questions)
  ticks_before=$(server_ticks)
  DB_CONNECTIONS=${DB_CONNECTIONS:-1} DB_HOST="127.0.0.1:$port" /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
    "$command" -filename "$list" -tier 2 "$@" 2>"$work/log" >/dev/null ||
    echo "  (exited with status $?)"
  local questions_after ticks_after
  questions_after=$(status Questions)
  ticks_after=$(server_ticks)
  kill "$relay_pid"
  wait "$relay_pid" 2>/dev/null || true
  relay_pid=""
  read -r wall user system peak <"$work/time"
  local round_trips commands stored
  round_trips=$(awk '/round_trips/ {print $2}' "$work/counts")
  commands=$(awk '/commands/ {print $2}' "$work/counts")
  stored=$(grep -c "Successfully wrote item" "$work/log" || true)
  awk -v t="$title" -v rows="$rows" -v stored="$stored" -v wall="$wall" -v user="$user" \
    -v sys="$system" -v peak="$peak" -v rt="$round_trips" -v cmd="$commands" \
    -v q=$((questions_after - questions_before - 1)) \
    -v server=$(((ticks_after - ticks_before) * 100 / $(getconf CLK_TCK))) 'BEGIN {
      printf "%s\n", t
      printf "  rows                  %d (%d stored)\n", rows, stored
      printf "  rows per second       %.0f\n", rows / wall
      printf "  wall time per row     %.3f ms\n", wall * 1000 / rows
      printf "  statements per row    %.2f\n", q / rows
      printf "  round trips per row   %.2f\n", rt / rows
      printf "  commands per row      %.2f\n", cmd / rows
      printf "  tool CPU / wall       %.1f%%\n", (user + sys) * 100 / wall
      printf "  tool peak memory      %.1f MB\n", peak / 1024
      printf "  server CPU / wall     %.1f%%\n", server / wall
    }'
}

rows=${BENCH_ROWS:-10000}
{ echo "entry,name,ItemLevel,Quality"; for i in $(seq 1 "$rows"); do echo "$((2000000 + i)),Bench Item $i Mk II,$((150 + i % 100)),$(((i + 1) % 5))"; done; } >"$work/all.csv"
{ echo "entry,name,ItemLevel,Quality"; for i in $(seq 1 "$rows"); do [ $((i % 4)) -eq 1 ] && echo "$((2000000 + i)),Bench Item $i Mk II,$((150 + i % 100)),$(((i + 1) % 5))"; done; } >"$work/one-spell.csv"

echo "valdrith benchmark ($(nproc) cores, added delay per round trip: ${BENCH_DELAY_MS:-0} ms, DB_CONNECTIONS ${DB_CONNECTIONS:-1})"
measure "All $rows listed items (0-3 spells each), first run" "$work/all.csv"
measure "The same list again, every copy stored already (a re-run)" "$work/all.csv"
sql "TRUNCATE item_template_new_vendor; TRUNCATE spells_new_vendor"
measure "The listed items with exactly one spell, first run" "$work/one-spell.csv"
sql "TRUNCATE item_template_new_vendor; TRUNCATE spells_new_vendor"
measure "The preview of all $rows listed items (the pass and its page, rolled back)" \
  "$work/all.csv" "$preview" -out "$work/preview.html"

echo "Item list reader, 200,000 rows"
build/bench/valdrith_item_list_bench --generate 200000 "$work/list.csv"
size=$(stat -c %s "$work/list.csv")
build/bench/valdrith_item_list_bench --benchmark_min_time=1 2>/dev/null |
  awk '/BM_ReadItemList/ { for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second=/) { sub("bytes_per_second=", "", $i); print "  speed                 " $i } }'
build/bench/valdrith_item_list_bench --memory "$work/list.csv" |
  awk -v size="$size" '/peak_memory_kib/ { printf "  peak memory           %.1f MB for a %.1f MB file (budget %.1f MB)\n", $2 / 1024, size / 1048576, 3 * size / 1048576 + 20 }'
