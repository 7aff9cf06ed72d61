#!/usr/bin/env bash
# The shipped files' figures, not a test: starts a throwaway server with the benchmark's
# synthetic world grown to a list of 100,000 items, runs valdrith on all of them, times
# valdrith-report -sql and -undo (wall time, peak memory, file size), then applies the patch
# with the stock client to a second database on the same server that holds the same sources
# (once, again, then the undo), beside a plain dump of the same rows loaded into empty tables.
#
#   scripts/bench-ship.sh
#   BENCH_ROWS=10000 scripts/bench-ship.sh   a list of 10,000 items
#   DB_CONNECTIONS=8 scripts/bench-ship.sh   the run on 8 connections (the files are the same)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${BENCH_ROWS:-100000}

# The rest runs beside a throwaway server of its own, on the built commands.
[ -n "${TEST_DB_DIR:-}" ] || {
  scripts/build.sh build >/dev/null
  exec scripts/test-db.sh run "$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench-db.XXXXXX")" -- "$0" "$@"
}
work=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench-ship.XXXXXX")
trap 'rm -rf "$work"' EXIT
sql() { scripts/test-db.sh sql "$TEST_DB_DIR" "$@"; }
# The wall time of a command (a function too), in seconds.
seconds() {
  local start
  start=$(date +%s.%N)
  "$@"
  awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'
}

for database in world live bulk; do
  [ "$database" = world ] || sql -e "CREATE DATABASE $database"
  [ "$database" = world ] || sql "$database" <sql/world_schema.sql
  [ "$database" = bulk ] || sed "s/seq_1_to_10000/seq_1_to_$rows/" bench/world.sql | sql "$database"
done
{ echo "entry,name,ItemLevel,Quality"; for i in $(seq 1 "$rows"); do echo "$((2000000 + i)),Bench Item $i Mk II,$((150 + i % 100)),$(((i + 1) % 5))"; done; } >"$work/all.csv"
echo "valdrith-report -sql benchmark ($(nproc) cores, $rows rows)"
echo "  the run                 $(seconds build/valdrith -filename "$work/all.csv" -tier 2 2>"$work/log") s"

/usr/bin/time -f "%e %M" -o "$work/time" build/valdrith-report -filename "$work/all.csv" \
  -log "$work/log" -tier 2 -sql "$work/ship.sql" -undo "$work/undo.sql" >/dev/null 2>"$work/report.log" ||
  echo "  (the report exited with status $?)"
read -r wall peak <"$work/time"
echo "  write both files        $wall s, peak memory $((peak / 1024)) MB"
echo "  patch size              $(($(stat -c %s "$work/ship.sql") / 1048576)) MB"
checksums() { sql live -N -B -e "CHECKSUM TABLE item_template, spell_dbc" | cut -f2 | tr '\n' ' '; }
before=$(checksums)
echo "  apply the patch         $(seconds sql live <"$work/ship.sql") s"
once=$(checksums)
echo "  apply it again          $(seconds sql live <"$work/ship.sql") s"
[ "$(checksums)" = "$once" ] || echo "  (applied twice, the tables changed)"
echo "  apply the undo          $(seconds sql live <"$work/undo.sql") s"
[ "$(checksums)" = "$before" ] || echo "  (after the undo, the tables differ from before)"
client_port=${DB_HOST##*:}
mariadb-dump --host=127.0.0.1 --port="$client_port" --user="$DB_USER" --password="$DB_PASSWORD" \
  --no-create-info world item_template_new_vendor spells_new_vendor >"$work/dump.sql"
echo "  a plain dump's load     $(seconds sql bulk <"$work/dump.sql") s (into empty tables)"
