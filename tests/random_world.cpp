/*
 * Builds a random world from one seed: SQL that fills the source tables, plants older copies and
 * installs refusing triggers, and a CSV list of the items to copy. A single Dice serves it all, so
 * the order of the draws is part of the result. Whether the world ends fatally is drawn first,
 * because both the SQL and the list depend on it. The triggers come last in the SQL, as they would
 * otherwise refuse the planted copies.
 */
#include "tests/random_world.h"

#include <fmt/format.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "tests/random_rows.h"

namespace valdrith::testing {
namespace {

// Quotes every cell and doubles the quotes inside, so that commas stay in the cell: a"b becomes
// "a""b".
std::string CsvCell(std::string_view text) {
  std::string cell = "\"";
  for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

// A trigger that refuses to write the rows whose key is one of `keys`.
std::string Refusal(std::string_view name, std::string_view when, std::string_view table,
                    std::string_view key, std::span<const int64_t> keys,
                    std::string_view message) {
  // The keys may not be empty, since IN () is no valid SQL, and the message goes in as it stands,
  // so its single quotes have to come doubled. The body has semicolons of its own, so the joined
  // SQL cannot be split at each one.
  return fmt::format(
      "CREATE TRIGGER {} {} ON {} FOR EACH ROW IF NEW.{} IN ({}) THEN SIGNAL SQLSTATE '45000' "
      "SET MESSAGE_TEXT = '{}'; END IF",
      name, when, table, key, fmt::join(keys, ", "), message);
}

using ListCell = std::function<std::string(Dice&)>;

// One cell in twenty is empty instead of a number.
ListCell ListNumber(int64_t low, int64_t high) {
  return [=](Dice& dice) {
    return dice.Chance(0.05) ? std::string() : std::to_string(dice.Int(low, high));
  };
}

// The list columns besides entry and name that a list may have.
const std::vector<std::pair<std::string_view, ListCell>>& ListColumns() {
  // Static, so the pointers to cells that MakeRandomWorld keeps stay valid.
  static const std::vector<std::pair<std::string_view, ListCell>> columns{
      {"Quality", ListNumber(0, 5)},        {"ItemLevel", ListNumber(1, 300)},
      {"requiredLevel", ListNumber(0, 80)}, {"statsCount", ListNumber(0, 10)},
      {"stat_type1", ListNumber(-1, 48)},   {"stat_value1", ListNumber(-300, 300)},
      {"stat_type3", ListNumber(0, 48)},    {"stat_value3", ListNumber(-300, 300)},
  };
  return columns;
}

// A list name: now and then one that the name column refuses (not UTF-8, or too long).
std::string ListName(Dice& dice, size_t row) {
  const int64_t roll = dice.Int(0, 99);
  if (roll < 3) return "Bad \xFF\xFE bytes";
  // The byte C3 opens a two-byte UTF-8 character whose second byte is absent here.
  if (roll < 5) return "Cut \xC3";
  if (roll < 8) return std::string(256, 'x');
  return fmt::format("{}{}", dice.Pick(kTexts), row);
}

}  // namespace

RandomWorld MakeRandomWorld(uint64_t seed) {
  Dice dice(seed);
  RandomWorld world;
  world.endsFatally = dice.Chance(0.4);

  std::vector<int64_t> spellIds;
  for (int64_t id = kFirstSpell; id < kFirstSpell + 20; ++id) spellIds.push_back(id);
  const int64_t itemCount = dice.Int(30, 60);
  std::vector<std::string> statements{ItemInsert(dice, itemCount, spellIds),
                                      SpellInsert(dice, spellIds)};
  if (world.endsFatally) statements.push_back(FatalItemInsert());

  // Copies that exist before the run, so that copying the spell again fails.
  for (const int64_t id : spellIds) {
    // About a quarter of the 20 spells get an older copy; spell 5001 has its copy at 3005001.
    if (!dice.Chance(0.25)) continue;
    statements.push_back(fmt::format(
        "INSERT INTO spells_new_vendor (ID, name_lang_enUS, Category, EffectBasePoints_1) "
        "VALUES ({}, 'stale copy', 99, 1)",
        id + kSpellOffset));
  }

  std::vector<std::string> header{"entry", "name"};
  std::vector<const ListCell*> cells;
  for (const auto& [name, cell] : ListColumns()) {
    // Header and cells grow together, so each value stays under its name.
    if (!dice.Chance(0.5)) continue;
    header.emplace_back(name);
    cells.push_back(&cell);
  }
  std::vector<std::string> lines;
  std::vector<int64_t> listed;
  const auto rowCount = static_cast<size_t>(dice.Int(35, 45));
  // Falls in the second half of the list, so ordinary rows come first: with 40 rows it is one of
  // 20 to 39.
  const size_t fatalRow = static_cast<size_t>(dice.Int(static_cast<int64_t>(rowCount) / 2,
                                                       static_cast<int64_t>(rowCount) - 1));
  for (size_t row = 0; row < rowCount; ++row) {
    const bool fatal = world.endsFatally && row == fatalRow;
    // The fatal row is never swapped for a repeat, and the first row has none to repeat. A
    // repeated line is not added to listed.
    if (!fatal && !lines.empty() && dice.Chance(0.1)) {  // the same entry twice in a row
      lines.push_back(lines.back());
      continue;
    }
    const int64_t roll = dice.Int(0, 99);
    int64_t entry = kItemOffset + kFirstItem + dice.Int(0, itemCount - 1);
    // With the offset, 8% name a missing item, 2000900 to 2000999; 3% keep a bare entry such as
    // 100; the rest name a stored item from 2000100 on.
    if (roll < 8) entry = kItemOffset + kFirstMissingItem + dice.Int(0, 99);
    else if (roll < 11) entry = kFirstItem + dice.Int(0, itemCount - 1);  // no offset
    // Overrides the entry only after the draws above, so they happen for this row as well.
    if (fatal) entry = kItemOffset + kFatalItem;
    std::vector<std::string> values{std::to_string(entry), CsvCell(ListName(dice, row))};
    for (const ListCell* cell : cells) values.push_back((*cell)(dice));
    lines.push_back(fmt::format("{}", fmt::join(values, ",")));
    listed.push_back(entry);
  }
  world.list = fmt::format("{}\n{}\n", fmt::join(header, ","), fmt::join(lines, "\n"));

  // Destination rows that stand before the run, replaced by the copy.
  for (const int64_t entry : listed) {
    if (!dice.Chance(0.1)) continue;
    // Separate rows may draw the same entry, so IGNORE keeps a second insert from failing.
    statements.push_back(fmt::format(
        "INSERT IGNORE INTO item_template_new_vendor (entry, name, description) VALUES ({}, "
        "'stale', 'stale')",
        entry));
  }
  // A spell is shared by many rows: one refused spell fails enough of them.
  const auto some = [&dice](std::span<const int64_t> keys, int64_t offset, int count) {
    // Picks may repeat, so two keys can be the same. The entries in listed already include their
    // offset and are passed with 0.
    std::vector<int64_t> picked;
    for (int n = 0; n < count; ++n) picked.push_back(dice.Pick(keys) + offset);
    return picked;
  };
  statements.push_back(Refusal("spell_insert_refused", "BEFORE INSERT", "spells_new_vendor",
                               "ID", some(spellIds, kSpellOffset, 1), "spell copy refused"));
  statements.push_back(Refusal("spell_update_refused", "BEFORE UPDATE", "spells_new_vendor",
                               "ID", some(spellIds, kSpellOffset, 1), "spell update refused"));
  statements.push_back(Refusal("item_insert_refused", "BEFORE INSERT",
                               "item_template_new_vendor", "entry", some(listed, 0, 2),
                               "item copy refused"));
  statements.push_back(Refusal("item_update_refused", "BEFORE UPDATE",
                               "item_template_new_vendor", "entry", some(listed, 0, 2),
                               "it''s \"refused\" \xE2\x80\x94 \xC3\xBC"));
  world.sql = fmt::format("{}", fmt::join(statements, ";\n"));
  return world;
}

}  // namespace valdrith::testing
