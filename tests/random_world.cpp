#include "tests/random_world.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace valdrith::testing {
namespace {

class Dice {
 public:
  explicit Dice(uint64_t seed) : engine_(seed) {}
  int64_t Int(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }
  bool Chance(double share) { return std::bernoulli_distribution(share)(engine_); }
  template <class Choices>
  auto Pick(const Choices& choices) {
    return choices[static_cast<size_t>(Int(0, static_cast<int64_t>(std::size(choices)) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

constexpr int64_t kItemOffset = 2'000'000;
constexpr int64_t kSpellOffset = 3'000'000;
constexpr int64_t kFirstItem = 100;
constexpr int64_t kFirstMissingItem = 900;  // entries 900 to 999 are never stored
constexpr int64_t kFatalItem = 99;
constexpr int64_t kFirstSpell = 5001;
constexpr int64_t kFirstMissingSpell = 5900;  // IDs 5900 to 5909 are never stored

// Texts that a statement built by pasting, a wrong character set or a C string would mangle.
constexpr std::string_view kTexts[] = {
    "O'Brien's \"quoted\" \\ back\\\\slash \\' \\\"",
    "Robert'); DROP TABLE item_template; -- ",
    "*/ /* -- # ; ? ?? %s {} $1",
    "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87",
    "Blade \xF0\x9F\x97\xA1\xEF\xB8\x8F of \xF0\x9F\x94\xA5",
    "tab\there, comma; semicolon",
    "",
    " padded ",
    "Plain",
};

// Reals that a float holds only to 7 or more significant digits, or not at all, and plain ones.
constexpr double kReals[] = {0.1, 1e-3, 123.456789, 16777215, 16777217, 7.25,
                             3.3333333, 98765.4321, 1e-7, 2.5e6, 0};
constexpr int64_t kWeaponSubclasses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 15, 16, 17, 18, 19};
constexpr int64_t kOtherClasses[] = {0, 12, 15};
constexpr int64_t kEffects[] = {0, 2, 3, 6, 9, 30, 35, 77, 124};
constexpr int64_t kAuras[] = {0, 3, 8, 22, 29, 89};

std::string SqlText(std::string_view text) {
  if (text.empty()) return "''";
  std::string hex;
  for (const char c : text) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  return "CONVERT(X'" + hex + "' USING utf8mb4)";
}

std::string CsvCell(std::string_view text) {
  std::string cell = "\"";
  for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

enum class Kind { kWeapon, kArmor, kOther };

// What one item's columns are drawn from.
struct ItemDraft {
  Kind kind;
  int64_t entry;
  std::array<std::string, 3> spellSlots;
};

using ItemValue = std::function<std::string(Dice&, const ItemDraft&)>;

ItemValue Number(int64_t low, int64_t high, double nullShare = 0.03) {
  return [=](Dice& dice, const ItemDraft&) {
    return dice.Chance(nullShare) ? std::string("NULL") : std::to_string(dice.Int(low, high));
  };
}

ItemValue Real(bool positive = false) {
  return [=](Dice& dice, const ItemDraft& item) {
    if (dice.Chance(0.03)) return std::string("NULL");
    const std::span<const double> reals(kReals);
    // A weapon's first range is above 0, so that its damage is rescaled.
    const bool above0 = positive && item.kind == Kind::kWeapon;
    return fmt::format("{}", dice.Pick(above0 ? reals.first(reals.size() - 1) : reals));
  };
}

ItemValue Text() {
  return [](Dice& dice, const ItemDraft&) { return SqlText(dice.Pick(kTexts)); };
}

ItemValue Slot(size_t index) {
  return [=](Dice&, const ItemDraft& item) { return item.spellSlots[index]; };
}

struct ItemColumn {
  std::string name;
  ItemValue value;
};

const std::vector<ItemColumn>& ItemColumns() {
  static const std::vector<ItemColumn> columns = [] {
    std::vector<ItemColumn> list{
        {"entry", [](Dice&, const ItemDraft& item) { return std::to_string(item.entry); }},
        {"class",
         [](Dice& dice, const ItemDraft& item) {
           if (item.kind == Kind::kOther) return std::to_string(dice.Pick(kOtherClasses));
           return std::string(item.kind == Kind::kWeapon ? "2" : "4");
         }},
        {"subclass",
         [](Dice& dice, const ItemDraft& item) {
           if (item.kind == Kind::kWeapon) {
             return std::to_string(dice.Pick(kWeaponSubclasses));
           }
           return Number(0, 6)(dice, item);
         }},
        {"Quality",
         [](Dice& dice, const ItemDraft& item) {
           // A weapon without a quality would end the run.
           return Number(0, 6, item.kind == Kind::kWeapon ? 0 : 0.05)(dice, item);
         }},
        {"itemlevel",
         [](Dice& dice, const ItemDraft& item) {
           return dice.Chance(0.03) ? std::string("0") : Number(1, 300)(dice, item);
         }},
        {"delay",
         [](Dice& dice, const ItemDraft& item) {
           if (item.kind == Kind::kWeapon) return Number(1000, 3800, 0.04)(dice, item);
           return std::string(dice.Chance(0.5) ? "0" : "NULL");
         }},
        {"name", Text()},
        {"description", Text()},
        {"displayid", Number(0, 60000, 0)},
        {"BuyPrice", Number(0, 100000, 0)},
        {"SellPrice", Number(0, 50000, 0)},
        {"flags", Number(0, 1 << 20, 0)},
        {"inventoryType", Number(0, 28)},
        {"allowableClass", Number(-1, 1500)},
        {"allowableRace", Number(-1, 2000)},
        {"requiredLevel", Number(0, 80)},
        {"requiredSkill", Number(0, 800)},
        {"statsCount", Number(0, 10)},
        {"dmg_min1", Real(true)},
        {"dmg_max1", Real()},
        {"dmg_min2", Real()},
        {"dmg_max2", Real()},
        {"dmg_type1", Number(0, 6)},
        {"dmg_type2", Number(0, 6)},
        {"armor", Number(0, 3000)},
        {"sheath", Number(0, 7)},
        {"material", Number(-1, 8)},
        {"MaxDurability", Number(0, 150)},
        {"socketBonus", Number(0, 4000)},
        {"GemProperties", Number(0, 1000)},
    };
    for (int slot = 1; slot <= 10; ++slot) {
      list.push_back({fmt::format("stat_type{}", slot), Number(0, 48)});
      // Now and then a value whose rescaled value no column takes.
      list.push_back({fmt::format("stat_value{}", slot), [](Dice& dice, const ItemDraft& item) {
                        if (dice.Chance(0.03)) return std::to_string(dice.Chance(0.5) ? 20000 : -20000);
                        return Number(-300, 300)(dice, item);
                      }});
    }
    for (const std::string_view school : {"holy", "fire", "nature", "frost", "shadow", "arcane"}) {
      list.push_back({fmt::format("{}_res", school), Number(0, 60)});
    }
    for (size_t slot = 1; slot <= 3; ++slot) {
      list.push_back({fmt::format("spellid_{}", slot), Slot(slot - 1)});
      list.push_back({fmt::format("spelltrigger_{}", slot), Number(0, 6)});
      list.push_back({fmt::format("socketColor_{}", slot), Number(0, 14)});
      list.push_back({fmt::format("socketContent_{}", slot), Number(0, 40000)});
    }
    return list;
  }();
  return columns;
}

std::array<std::string, 3> SpellSlots(Dice& dice, std::span<const int64_t> spellIds) {
  std::array<std::string, 3> slots;
  for (std::string& slot : slots) {
    const int64_t roll = dice.Int(0, 99);
    if (roll < 45) slot = "0";
    else if (roll < 82) slot = std::to_string(dice.Pick(spellIds));
    else if (roll < 90) slot = std::to_string(kFirstMissingSpell + dice.Int(0, 9));
    else if (roll < 95) slot = "-1";
    else slot = "NULL";
  }
  // The same spell in two slots of one item.
  if (dice.Chance(0.15)) {
    slots[0] = std::to_string(dice.Pick(spellIds));
    slots[static_cast<size_t>(dice.Int(1, 2))] = slots[0];
  }
  return slots;
}

std::string ItemInsert(Dice& dice, const std::vector<ItemDraft>& items) {
  std::vector<std::string> names;
  for (const ItemColumn& column : ItemColumns()) names.push_back(column.name);
  std::vector<std::string> rows;
  for (const ItemDraft& item : items) {
    std::vector<std::string> values;
    for (const ItemColumn& column : ItemColumns()) values.push_back(column.value(dice, item));
    rows.push_back(fmt::format("({})", fmt::join(values, ", ")));
  }
  return fmt::format("INSERT INTO item_template ({}) VALUES {}", fmt::join(names, ", "),
                     fmt::join(rows, ",\n"));
}

// A weapon whose subclass is no weapon type, with all that the damage rule needs.
std::string FatalItemInsert() {
  return fmt::format(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, delay, "
      "dmg_min1, dmg_max1, dmg_min2, dmg_max2) VALUES ({}, 'Odd Blade', 2, 14, 3, 100, 2000, "
      "10, 20, 0, 0)",
      kFatalItem);
}

// Spells with numbers in their names that show a base point (plus 1), and two that cannot be
// read because their name is NULL.
std::string SpellInsert(Dice& dice, std::span<const int64_t> spellIds) {
  std::vector<std::string> rows;
  for (const int64_t id : spellIds) {
    std::array<int64_t, 3> basePoints{};
    for (int64_t& points : basePoints) {
      points = dice.Chance(0.03) ? 2'000'000'000 : dice.Int(-10, 3000);
    }
    const std::string name =
        id < kFirstSpell + 2
            ? "NULL"
            : SqlText(fmt::format("{} deals {} damage, {} more", dice.Pick(kTexts),
                                  basePoints[0] + 1, basePoints[1] + 1));
    const auto description = [&dice] {
      const int64_t roll = dice.Int(0, 4);
      if (roll == 0) return std::string("NULL");
      if (roll == 1) return SqlText("Restores mana");
      return SqlText(dice.Pick(kTexts));
    };
    std::vector<std::string> values{std::to_string(id), name, description(), description()};
    for (const int64_t value :
         {dice.Int(0, 2000), dice.Int(0, 80), dice.Int(0, 100), dice.Int(0, 5000),
          dice.Int(1, 127)}) {
      values.push_back(std::to_string(value));
    }
    for (int effect = 0; effect < 3; ++effect) {
      for (const int64_t value :
           {dice.Pick(kEffects), dice.Int(0, 3), dice.Int(0, 2), basePoints[effect],
            dice.Pick(kAuras), dice.Int(0, 3)}) {
        values.push_back(std::to_string(value));
      }
    }
    rows.push_back(fmt::format("({})", fmt::join(values, ", ")));
  }
  std::vector<std::string> columns{"ID", "name_lang_enUS", "Description_Lang_enUS",
                                   "AuraDescription_Lang_enUS", "Category", "SpellLevel",
                                   "ProcChance", "ManaCost", "SchoolMask"};
  for (int effect = 1; effect <= 3; ++effect) {
    for (const std::string_view column : {"Effect", "EffectDieSides", "EffectRealPointsPerLevel",
                                          "EffectBasePoints", "EffectAura",
                                          "EffectBonusMultiplier"}) {
      columns.push_back(fmt::format("{}_{}", column, effect));
    }
  }
  return fmt::format("INSERT INTO spell_dbc ({}) VALUES {}", fmt::join(columns, ", "),
                     fmt::join(rows, ",\n"));
}

// A trigger that refuses to write the rows whose key is one of `keys`.
std::string Refusal(std::string_view name, std::string_view when, std::string_view table,
                    std::string_view key, std::span<const int64_t> keys,
                    std::string_view message) {
  return fmt::format(
      "CREATE TRIGGER {} {} ON {} FOR EACH ROW IF NEW.{} IN ({}) THEN SIGNAL SQLSTATE '45000' "
      "SET MESSAGE_TEXT = '{}'; END IF",
      name, when, table, key, fmt::join(keys, ", "), message);
}

using ListCell = std::function<std::string(Dice&)>;

ListCell ListNumber(int64_t low, int64_t high) {
  return [=](Dice& dice) {
    return dice.Chance(0.05) ? std::string() : std::to_string(dice.Int(low, high));
  };
}

// The list columns besides entry and name that a list may have.
const std::vector<std::pair<std::string_view, ListCell>>& ListColumns() {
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
  std::vector<ItemDraft> items;
  const int64_t itemCount = dice.Int(30, 60);
  for (int64_t n = 0; n < itemCount; ++n) {
    const int64_t roll = dice.Int(0, 9);
    const Kind kind = roll < 4 ? Kind::kWeapon : roll < 8 ? Kind::kArmor : Kind::kOther;
    items.push_back({kind, kFirstItem + n, SpellSlots(dice, spellIds)});
  }
  std::vector<std::string> statements{ItemInsert(dice, items), SpellInsert(dice, spellIds)};
  if (world.endsFatally) statements.push_back(FatalItemInsert());

  // Copies that exist before the run, so that copying the spell again fails.
  for (const int64_t id : spellIds) {
    if (!dice.Chance(0.25)) continue;
    statements.push_back(fmt::format(
        "INSERT INTO spells_new_vendor (ID, name_lang_enUS, Category, EffectBasePoints_1) "
        "VALUES ({}, 'stale copy', 99, 1)",
        id + kSpellOffset));
  }

  std::vector<std::string> header{"entry", "name"};
  std::vector<const ListCell*> cells;
  for (const auto& [name, cell] : ListColumns()) {
    if (!dice.Chance(0.5)) continue;
    header.emplace_back(name);
    cells.push_back(&cell);
  }
  std::vector<std::string> lines;
  std::vector<int64_t> listed;
  const auto rowCount = static_cast<size_t>(dice.Int(35, 45));
  const size_t fatalRow = static_cast<size_t>(dice.Int(static_cast<int64_t>(rowCount) / 2,
                                                       static_cast<int64_t>(rowCount) - 1));
  for (size_t row = 0; row < rowCount; ++row) {
    const bool fatal = world.endsFatally && row == fatalRow;
    if (!fatal && !lines.empty() && dice.Chance(0.1)) {  // the same entry twice in a row
      lines.push_back(lines.back());
      continue;
    }
    const int64_t roll = dice.Int(0, 99);
    int64_t entry = kItemOffset + kFirstItem + dice.Int(0, itemCount - 1);
    if (roll < 8) entry = kItemOffset + kFirstMissingItem + dice.Int(0, 99);
    else if (roll < 11) entry = kFirstItem + dice.Int(0, itemCount - 1);  // no offset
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
    statements.push_back(fmt::format(
        "INSERT IGNORE INTO item_template_new_vendor (entry, name, description) VALUES ({}, "
        "'stale', 'stale')",
        entry));
  }
  const auto some = [&dice](std::span<const int64_t> keys, int64_t offset) {
    std::vector<int64_t> picked;
    for (int n = 0; n < 2; ++n) picked.push_back(dice.Pick(keys) + offset);
    return picked;
  };
  statements.push_back(Refusal("spell_insert_refused", "BEFORE INSERT", "spells_new_vendor",
                               "ID", some(spellIds, kSpellOffset), "spell copy refused"));
  statements.push_back(Refusal("spell_update_refused", "BEFORE UPDATE", "spells_new_vendor",
                               "ID", some(spellIds, kSpellOffset), "spell update refused"));
  statements.push_back(Refusal("item_insert_refused", "BEFORE INSERT",
                               "item_template_new_vendor", "entry", some(listed, 0),
                               "item copy refused"));
  statements.push_back(Refusal("item_update_refused", "BEFORE UPDATE",
                               "item_template_new_vendor", "entry", some(listed, 0),
                               "it''s \"refused\" \xE2\x80\x94 \xC3\xBC"));
  world.sql = fmt::format("{}", fmt::join(statements, ";\n"));
  return world;
}

}  // namespace valdrith::testing
