#!/usr/bin/env bash
# The report's figures, not a test: starts a throwaway server with the benchmark's synthetic
# world grown to a list of 100,000 items, runs valdrith on all of them, then times
# valdrith-report on the list and its log (wall time, peak memory, page size) and how long
# headless chromium takes to open the page (load it and lay it out for a screenshot).
#
#   scripts/bench-report.sh
#   BENCH_ROWS=10000 scripts/bench-report.sh        a list of 10,000 items
#   VALDRITH_REPORT=<binary> scripts/bench-report.sh  measures another build of the report
#   BENCH_REPORT_NO_LOG=1 scripts/bench-report.sh    the report without -log
#   BENCH_REPORT_PAGE=<path> scripts/bench-report.sh keeps a copy of the page there
#   BENCH_REPORT_TIER=2 scripts/bench-report.sh      the report with -tier 2 (the run's tier)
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
trap 'rm -rf "$work"' EXIT
sed "s/seq_1_to_10000/seq_1_to_$rows/" bench/world.sql |
  scripts/test-db.sh sql "$TEST_DB_DIR" world

{ echo "entry,name,ItemLevel,Quality"; for i in $(seq 1 "$rows"); do echo "$((2000000 + i)),Bench Item $i Mk II,$((150 + i % 100)),$(((i + 1) % 5))"; done; } >"$work/all.csv"
echo "valdrith-report benchmark ($(nproc) cores, $rows rows)"
/usr/bin/time -f "%e" -o "$work/tool-time" build/valdrith -filename "$work/all.csv" -tier 2 2>"$work/log"
echo "  the run                 $(cat "$work/tool-time") s"

log_args=(-log "$work/log")
[ -n "${BENCH_REPORT_NO_LOG:-}" ] && log_args=()
[ -n "${BENCH_REPORT_TIER:-}" ] && log_args+=(-tier "$BENCH_REPORT_TIER")
/usr/bin/time -f "%e %M" -o "$work/time" \
  "$report" -filename "$work/all.csv" "${log_args[@]}" -out "$work/page.html" >/dev/null ||
  echo "  (the report exited with status $?)"
read -r wall peak <"$work/time"
echo "  report wall time        $wall s"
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
