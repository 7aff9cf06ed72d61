#!/usr/bin/env bash
# The README's own steps on the README's own throwaway server: its table lines (step 2, on a
# server that has the tables already) and its account lines (step 3) are typed as they stand
# into `scripts/test-db.sh sql`, its .env lines (step 4) are written with
# the server's address for DB_HOST, and valdrith, run in the folder two below that .env, logs in
# as that account and stores every row of the sample list.
set -euo pipefail
source_dir=${1:?usage: readme_account_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: readme_account_test.sh SOURCE_DIR BUILD_DIR}
readme="$source_dir/README.md"
work=$(mktemp -d "${TMPDIR:-/tmp}/valdrith-readme.XXXXXX")
db="$work/db"
trap '"$source_dir/scripts/test-db.sh" stop "$db"; rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

tables=$(sed -n '/^\*\*2\. Make the destination tables\*\*/,/^\*\*3\./p' "$readme" |
  grep -E "^CREATE TABLE .* LIKE (item_template|spell_dbc);$" || true)
[ "$(grep -c . <<<"$tables")" -eq 2 ] || fail "README.md has not the two CREATE TABLE lines: $tables"
account=$(grep -E "^(CREATE USER|GRANT) (.* )?'valdrith'@'%'" "$readme" || true)
[ "$(grep -c '^CREATE USER' <<<"$account")" -eq 1 ] || fail "README.md has no one CREATE USER line: $account"
grep -q '^GRANT' <<<"$account" || fail "README.md has no GRANT line for 'valdrith'@'%'"
settings=$(grep -E '^DB_(HOST|USER|PASSWORD|NAME)=' "$readme" || true)
[ "$(wc -l <<<"$settings")" -eq 4 ] || fail "README.md's .env lines are not the four settings: $settings"

"$source_dir/scripts/test-db.sh" start "$db" >/dev/null
host=$(sed -n 's/^export DB_HOST=//p' "$db/env")
"$source_dir/scripts/test-db.sh" sql "$db" world <<<"$tables" || fail "README.md's step 2 fails"
"$source_dir/scripts/test-db.sh" sql "$db" world <<<"$account"
"$source_dir/scripts/test-db.sh" sql "$db" world <"$source_dir/sample/world.sql"

mkdir -p "$work/content/lists/tier2"
sed "s|^DB_HOST=.*|DB_HOST=$host|" <<<"$settings" >"$work/content/.env"
cp "$source_dir/sample/items.csv" "$work/content/lists/tier2/items.csv"
status=0
(cd "$work/content/lists/tier2" &&
  env -i PATH=/usr/bin:/bin TZ=UTC "$build/valdrith" -filename items.csv -tier 2 2>run.log) ||
  status=$?
log="$work/content/lists/tier2/run.log"
rows=$(($(wc -l <"$source_dir/sample/items.csv") - 1))
stored=$(grep -c 'Successfully wrote item' "$log" || true)
# The sample list names one item that the sample world lacks, on purpose.
missing=$(grep -c 'Failed to get original item' "$log" || true)
in_table=$("$source_dir/scripts/test-db.sh" sql "$db" world -N -e \
  "SELECT COUNT(*) FROM item_template_new_vendor")
if [ "$status" -ne 0 ] || [ "$stored" -eq 0 ] || [ $((stored + missing)) -ne "$rows" ] ||
  [ "$in_table" -ne "$stored" ]; then
  cat "$log" >&2
  fail "valdrith as the README's account: exit status $status, $stored of $rows rows stored" \
    "($missing without a source item), $in_table in the table"
fi
# The account is the README's, and the only one of that name.
grants=$("$source_dir/scripts/test-db.sh" sql "$db" -N -e "SHOW GRANTS FOR 'valdrith'@'%'")
grep -q "GRANT SELECT ON \`world\`.\`item_template\` TO \`valdrith\`@\`%\`" <<<"$grants" ||
  fail "the account lacks the README's grants: $grants"
users=$("$source_dir/scripts/test-db.sh" sql "$db" -N -e "SELECT CONCAT(User, '@', Host) FROM mysql.user WHERE User = 'valdrith'")
[ "$users" = "valdrith@%" ] || fail "accounts named valdrith on the server: $users"
