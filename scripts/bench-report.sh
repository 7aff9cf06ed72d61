#!/usr/bin/env bash
# The report's figures, not a test: starts a throwaway server with the benchmark's synthetic
# world grown to a list of 100,000 items, runs valdrith on all of them, then times
# valdrith-report on the list and its log through a loopback relay that counts round trips
# (wall time, round trips per row, peak memory, page size) and how long headless chromium
# takes to open the page (load it and lay it out for a screenshot).
#
#   scripts/bench-report.sh
#   BENCH_ROWS=10000 scripts/bench-report.sh        a list of 10,000 items
#   BENCH_DELAY_MS=20 scripts/bench-report.sh       adds 20 ms to each of the report's round trips
#   VALDRITH_REPORT=<binary> scripts/bench-report.sh  measures another build of the report
#   BENCH_REPORT_NO_LOG=1 scripts/bench-report.sh    the report without -log
#   BENCH_REPORT_PAGE=<path> scripts/bench-report.sh keeps a copy of the page there
#   BENCH_REPORT_TIER=2 scripts/bench-report.sh      the report with -tier 2 (the run's tier)
#   BENCH_SPELLS_OF_THEIR_OWN=1 scripts/bench-report.sh  each item carries 2 spells of its own
#                                                    (as many spell copies as twice the rows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${TEST_DB_DIR:-}" ]; then
  scripts/build.sh build >/dev/null
  exec scripts/test-db.sh run "$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench-db.XXXXXX")" -- "$0" "$@"
fi
report=${VALDRITH_REPORT:-build/valdrith-report}
rows=${BENCH_ROWS:-100000}

work=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-bench-report.XXXXXX")
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
server_port=${DB_HOST##*:}
sed "s/seq_1_to_10000/seq_1_to_$rows/" bench/world.sql |
  scripts/test-db.sh sql "$TEST_DB_DIR" world
if [ -n "${BENCH_SPELLS_OF_THEIR_OWN:-}" ]; then
  cat <<SQL | scripts/test-db.sh sql "$TEST_DB_DIR" world
INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel, Effect_1, EffectAura_1, EffectBasePoints_1)
SELECT 100000 + seq, CONCAT('Own Spell ', seq), 60, 6, 13, seq % 90 + 1 FROM seq_1_to_$((2 * rows));
UPDATE item_template SET spellid_1 = 100000 + 2 * entry - 1, spellid_2 = 100000 + 2 * entry,
  spellid_3 = 0;
SQL
fi

{ echo "entry,name,ItemLevel,Quality"; for i in $(seq 1 "$rows"); do echo "$((2000000 + i)),Bench Item $i Mk II,$((150 + i % 100)),$(((i + 1) % 5))"; done; } >"$work/all.csv"
echo "valdrith-report benchmark ($(nproc) cores, $rows rows, added delay per round trip of the report: ${BENCH_DELAY_MS:-0} ms)"
/usr/bin/time -f "%e" -o "$work/tool-time" build/valdrith -filename "$work/all.csv" -tier 2 2>"$work/log"
echo "  the run                 $(cat "$work/tool-time") s"

log_args=(-log "$work/log")
[ -n "${BENCH_REPORT_NO_LOG:-}" ] && log_args=()
[ -n "${BENCH_REPORT_TIER:-}" ] && log_args+=(-tier "$BENCH_REPORT_TIER")
port=$((20000 + RANDOM % 40000))
build/bench/valdrith_relay "$port" "$server_port" "$work/counts" "${BENCH_DELAY_MS:-0}" &
relay_pid=$!
sleep 0.3
DB_HOST="127.0.0.1:$port" /usr/bin/time -f "%e %M" -o "$work/time" \
  "$report" -filename "$work/all.csv" "${log_args[@]}" -out "$work/page.html" >/dev/null ||
  echo "  (the report exited with status $?)"
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
relay_pid=""
read -r wall peak <"$work/time"
round_trips=$(awk '/round_trips/ {print $2}' "$work/counts")
echo "  report wall time        $wall s"
echo "  report round trips      $round_trips ($(awk -v rt="$round_trips" -v rows="$rows" 'BEGIN { printf "%.3f", rt / rows }') a row)"
echo "  report peak memory      $((peak / 1024)) MB"
echo "  page size               $(($(stat -c %s "$work/page.html") / 1048576)) MB"
[ -n "${BENCH_REPORT_PAGE:-}" ] && cp "$work/page.html" "$BENCH_REPORT_PAGE"

chromium_args=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync "--user-data-dir=$work/profile")
[ "$(id -u)" -eq 0 ] && chromium_args+=(--no-sandbox)
start=$(date +%s.%N)
timeout 300 chromium "${chromium_args[@]}" --window-size=1280,2000 \
  "--screenshot=$work/page.png" "file://$work/page.html" >/dev/null 2>&1 || true
end=$(date +%s.%N)
echo "  chromium open           $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
