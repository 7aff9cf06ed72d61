/*
 * Reads from the database the stored items and spells that a list refers to. ReadListWorld works
 * in two steps, the second fed by the first: the items under the list's entries and source
 * entries, then those of the spells they name that are stored. A failed query ends the reading
 * with its error and no partial world. CopyIds and Item answer from what was read, without a
 * query.
 */
#include "internal/preview/list_world.h"

#include <fmt/format.h>

#include <string>

#include "internal/db/mysql/commands.h"
#include "internal/db/mysql/row_records.h"
#include "internal/platform/numbers.h"
#include "internal/preview/sql_rows.h"

namespace valdrith::preview {

namespace {

using db::mysql::ItemEntryOffset;
using db::mysql::SpellIdOffset;

// NULL gives none; text that is no number makes std::stoll throw, so this is for integer columns.
std::optional<int64_t> Number(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  return std::stoll(*cell);
}

// A slot names a spell unless it holds 0 or -1, as the pass reads it.
bool NamesSpell(const std::optional<int64_t>& slot) { return slot && *slot != 0 && *slot != -1; }

}  // namespace

// 2,500 keys at 1,000 each give three lists, the last of 500. No keys give no list, so the callers
// never send an empty "IN ()". `most` must be above 0, or the loop would not advance.
std::vector<std::string> KeyLists(const std::vector<int64_t>& keys, size_t most) {
  std::vector<std::string> lists;
  for (size_t start = 0; start < keys.size(); start += most) {
    const size_t end = std::min(keys.size(), start + most);
    lists.push_back(fmt::format("{}", fmt::join(keys.begin() + static_cast<ptrdiff_t>(start),
                                                keys.begin() + static_cast<ptrdiff_t>(end), ", ")));
  }
  return lists;
}

std::set<int64_t> ListWorld::CopyIds() const {
  std::set<int64_t> ids;
  for (const auto& [entry, item] : items) {
    for (const int64_t spell : item.spells) ids.insert(platform::WrappingAdd(spell, SpellIdOffset));
  }
  return ids;
}

// The pointer leads into `items`, so it must not outlive the world.
const StoredItem* ListWorld::Item(int64_t entry) const {
  const auto found = items.find(entry);
  return found == items.end() ? nullptr : &found->second;
}

platform::Result<ListWorld> ReadListWorld(MYSQL* connection, const pass::ItemList& list) {
  ListWorld world;
  std::set<int64_t> entries, lookedUp;
  for (const db::mysql::DbItemCsv& row : list) {
    // The entries keep the list's order, and a repeated one is added only the first time.
    if (entries.insert(row.Entry).second) world.entries.push_back(row.Entry);
    lookedUp.insert(row.Entry);
    // An entry of 2,000,005 also looks up 5, the item it takes its values from.
    lookedUp.insert(platform::WrappingSub(row.Entry, ItemEntryOffset));
  }
  std::set<int64_t> named;
  for (const std::string& keys : KeyLists({lookedUp.begin(), lookedUp.end()})) {
    // A read that meets another session's lock is read again, as a row's reads are.
    const std::string query = fmt::format(
        "SELECT entry, ItemLevel, spellid_1, spellid_2, spellid_3 FROM item_template WHERE entry "
        "IN ({})",
        keys);
    const auto rows = db::mysql::ReadInsisting([&] { return QueryRows(connection, query); });
    if (!rows) return std::unexpected(rows.error());
    for (const SqlRow& row : *rows) {
      StoredItem item{.level = Number(row[1]), .spells = {}};
      for (size_t slot = 2; slot < row.size(); ++slot) {
        const std::optional<int64_t> spell = Number(row[slot]);
        // Empty slots are skipped, so a spell's place in `spells` is not its slot number.
        if (!NamesSpell(spell)) continue;
        item.spells.push_back(*spell);
        named.insert(*spell);
      }
      world.items.emplace(*Number(row[0]), std::move(item));
    }
  }
  for (const std::string& keys : KeyLists({named.begin(), named.end()})) {
    const std::string query = fmt::format("SELECT ID FROM spell_dbc WHERE ID IN ({})", keys);
    const auto ids = db::mysql::ReadInsisting([&] { return QueryColumn(connection, query); });
    if (!ids) return std::unexpected(ids.error());
    for (const std::string& id : *ids) world.storedSpells.insert(std::stoll(id));
  }
  // Set last, after both reads succeeded; a default ListWorld says false.
  world.read = true;
  return world;
}

}  // namespace valdrith::preview
