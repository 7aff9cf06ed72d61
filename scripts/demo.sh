#!/usr/bin/env bash
# The tool's main job on a bundled sample world: installs what is missing, builds, starts a
# throwaway world-database server with the sample world, runs valdrith on the sample list at
# gear tier 2 (after a preview of a draft of the list with a few mistakes), shows what it wrote
# beside the originals, runs it a second time to show that a
# re-run updates the same rows, writes the page of valdrith-report on the run
# (build/valdrith-report.html) and stops the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The rest runs beside a throwaway server of its own.
if [ -z "${TEST_DB_DIR:-}" ]; then
  scripts/build.sh build
  exec scripts/test-db.sh run "$(mktemp -d "${TMPDIR:-/tmp}/valdrith-demo-db.XXXXXX")" -- "$0" "$@"
fi
scripts/test-db.sh sql "$TEST_DB_DIR" world <sample/world.sql
sql() { scripts/test-db.sh sql "$TEST_DB_DIR" world --table -e "$1"; }

echo "== A draft of the list (sample/items-draft.csv), checked first with valdrith-preview"
cat sample/items-draft.csv
echo
echo "== build/valdrith-preview -filename sample/items-draft.csv -tier 2 -out build/valdrith-preview.html"
echo "   (it runs the list on private copies of the tables it writes; its findings follow the log lines)"
build/valdrith-preview -filename sample/items-draft.csv -tier 2 -out build/valdrith-preview.html \
  || echo "(exit status $?: some row would not be stored)"
sql "SELECT COUNT(*) AS rows_left_by_the_preview FROM item_template_new_vendor"
echo
echo "== The list as fixed (sample/items.csv)"
cat sample/items.csv
echo
echo "== Run 1: build/valdrith -filename sample/items.csv -tier 2"
build/valdrith -filename sample/items.csv -tier 2
echo
echo "== New items beside their originals"
sql "SELECT n.entry, n.name, o.itemlevel AS old_ilvl, n.itemlevel AS ilvl, o.Quality AS old_q, n.Quality AS q,
       o.armor AS old_armor, n.armor, CONCAT(o.dmg_min1, '-', o.dmg_max1) AS old_dmg1,
       CONCAT(n.dmg_min1, '-', n.dmg_max1) AS dmg1, CONCAT(o.dmg_min2, '-', o.dmg_max2) AS old_dmg2,
       CONCAT(n.dmg_min2, '-', n.dmg_max2) AS dmg2,
       CONCAT(o.stat_value1, '/', o.stat_value2) AS old_stats, CONCAT(n.stat_value1, '/', n.stat_value2) AS stats,
       CONCAT_WS(',', n.spellid_1, n.spellid_2, n.spellid_3) AS spells, n.description
     FROM item_template_new_vendor n JOIN item_template o ON o.entry = n.entry - 2000000 ORDER BY n.entry"
echo "== New spells beside their originals"
sql "SELECT n.ID, o.name_lang_enUS AS old_name, n.name_lang_enUS AS name,
       o.EffectBasePoints_1 AS old_bp1, n.EffectBasePoints_1 AS bp1,
       o.EffectBasePoints_2 AS old_bp2, n.EffectBasePoints_2 AS bp2, n.Category
     FROM spells_new_vendor n JOIN spell_dbc o ON o.ID = n.ID - 3000000 ORDER BY n.ID"
echo "== Run 2: the same list again updates the same rows (its log kept in build/valdrith-run.log)"
build/valdrith -filename sample/items.csv -tier 2 2>build/valdrith-run.log
cat build/valdrith-run.log
sql "SELECT COUNT(*) AS new_items FROM item_template_new_vendor; SELECT COUNT(*) AS new_spells FROM spells_new_vendor"
echo
echo "== The report of the run: build/valdrith-report -filename sample/items.csv -log build/valdrith-run.log -out build/valdrith-report.html"
page=$(build/valdrith-report -filename sample/items.csv -log build/valdrith-run.log -out build/valdrith-report.html)
echo "Open $page in a browser."
