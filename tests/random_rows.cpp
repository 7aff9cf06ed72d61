/*
 * Writes the INSERT statements for item_template and spell_dbc as text. The random values come
 * from the Dice passed in, so a seed repeats its rows only while the order of draws stays the
 * same; a draw added or moved changes those after it. ItemInsert first drafts the items, then runs
 * each draft through the table of ItemColumns, which gives both the column names and the values.
 * SpellInsert instead keeps names and values in two separate lists that have to agree in order.
 */
#include "tests/random_rows.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <vector>

namespace valdrith::testing {

// Hex digits need no escaping and carry quotes, backslashes and NUL bytes alike; CONVERT then
// makes the binary literal utf8mb4 text. For example, A' becomes CONVERT(X'4127' USING utf8mb4).
std::string SqlText(std::string_view text) {
  if (text.empty()) return "''";
  std::string hex;
  // Padding to two digits matters: a tab has to be 09, as a lone 9 would shift the pairs after it.
  for (const char c : text) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  return "CONVERT(X'" + hex + "' USING utf8mb4)";
}

namespace {

// Reals that a float holds only to 7 or more significant digits, or not at all, and plain ones;
// 0 comes last.
constexpr double kReals[] = {0.1,       1e-3,       123.456789, 16777215, 16777217, 7.25,
                             3.3333333, 98765.4321, 1e-7,       2.5e6,    3e38,     0};
constexpr int64_t kWeaponSubclasses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 15, 16, 17, 18, 19};
constexpr int64_t kOtherClasses[] = {0, 12, 15};
constexpr int64_t kEffects[] = {0, 2, 3, 6, 9, 30, 35, 77, 124};
constexpr int64_t kAuras[] = {0, 3, 8, 22, 29, 89};

enum class Kind { kWeapon, kArmor, kOther };

// What one item's columns are drawn from.
struct ItemDraft {
  Kind kind;
  int64_t entry;
  // Finished SQL literals, drawn together before the columns because one slot may repeat another.
  std::array<std::string, 3> spellSlots;
};

using ItemValue = std::function<std::string(Dice&, const ItemDraft&)>;

// Returns a function that draws on each call, not one drawn value. Both bounds are included, and a
// nullShare of 0 rules out NULL.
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
    // The 0 is the last of the 12 reals, so first(11) leaves it out; a new real has to go before
    // it. The format {} writes the shortest digits that read back as the same double.
    return fmt::format("{}", dice.Pick(above0 ? reals.first(reals.size() - 1) : reals));
  };
}

ItemValue Text() {
  return [](Dice& dice, const ItemDraft&) { return SqlText(dice.Pick(kTexts)); };
}

// Draws nothing. The index counts from 0, while the column names count from 1.
ItemValue Slot(size_t index) {
  return [=](Dice&, const ItemDraft& item) { return item.spellSlots[index]; };
}

struct ItemColumn {
  std::string name;
  ItemValue value;
};

// Built on the first call and then shared. The order of the list is also the order of the draws,
// so moving an entry changes the rows of a seed.
const std::vector<ItemColumn>& ItemColumns() {
  static const std::vector<ItemColumn> columns = [] {
    std::vector<ItemColumn> list{
        {"entry", [](Dice&, const ItemDraft& item) { return std::to_string(item.entry); }},
        {"class",
         [](Dice& dice, const ItemDraft& item) {
           // The class follows the kind drafted earlier, so that subclass, Quality, delay and
           // dmg_min1 can agree with it.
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
           // The level 0 has its own 3% share; the other 97% go to Number, which gives NULL or 1
           // to 300.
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
                        // A value of 20000 or -20000 lies far outside the usual -300 to 300.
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

// Needs a non-empty spellIds, because Pick would otherwise draw from the range 0 to -1.
std::array<std::string, 3> SpellSlots(Dice& dice, std::span<const int64_t> spellIds) {
  std::array<std::string, 3> slots;
  for (std::string& slot : slots) {
    const int64_t roll = dice.Int(0, 99);
    // Of the 100 rolls, 45 give no spell, 37 a spell of spellIds, 8 a missing one, 5 give -1 and 5
    // NULL. A roll of 81 still picks a stored spell; 82 gives one of 5900 to 5909.
    if (roll < 45) slot = "0";
    else if (roll < 82) slot = std::to_string(dice.Pick(spellIds));
    else if (roll < 90) slot = std::to_string(kFirstMissingSpell + dice.Int(0, 9));
    else if (roll < 95) slot = "-1";
    else slot = "NULL";
  }
  // The same spell in two slots of one item.
  if (dice.Chance(0.15)) {
    slots[0] = std::to_string(dice.Pick(spellIds));
    // Overwrites what slot 2 or 3 had rolled; the remaining slot keeps its own value.
    slots[static_cast<size_t>(dice.Int(1, 2))] = slots[0];
  }
  return slots;
}

}  // namespace

// The count has to be at least 1, or VALUES has no row, and at most 800, or entries starting at
// 100 run into the missing ones from 900.
std::string ItemInsert(Dice& dice, int64_t count, std::span<const int64_t> spellIds) {
  std::vector<ItemDraft> items;
  for (int64_t n = 0; n < count; ++n) {
    const int64_t roll = dice.Int(0, 9);
    // Rolls 0 to 3 make a weapon, 4 to 7 armor, and 8 and 9 another item.
    const Kind kind = roll < 4 ? Kind::kWeapon : roll < 8 ? Kind::kArmor : Kind::kOther;
    items.push_back({kind, kFirstItem + n, SpellSlots(dice, spellIds)});
  }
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

// Takes no dice, so adding this item does not shift later draws. Its entry 99 is just below
// kFirstItem and cannot clash with a random item, and its subclass 14 is absent from
// kWeaponSubclasses.
std::string FatalItemInsert() {
  return fmt::format(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, delay, "
      "dmg_min1, dmg_max1, dmg_min2, dmg_max2) VALUES ({}, 'Odd Blade', 2, 14, 3, 100, 2000, "
      "10, 20, 0, 0)",
      kFatalItem);
}

std::string SpellInsert(Dice& dice, std::span<const int64_t> spellIds) {
  std::vector<std::string> rows;
  for (const int64_t id : spellIds) {
    std::array<int64_t, 3> basePoints{};
    for (int64_t& points : basePoints) {
      // Drawn before the name, which quotes the points. The large value still fits a signed 32-bit
      // integer, even with 1 added.
      points = dice.Chance(0.03) ? 2'000'000'000 : dice.Int(-10, 3000);
    }
    // IDs 5001 and 5002 get NULL. For the others, base points 49 and 9 read as "deals 50 damage,
    // 10 more".
    const std::string name =
        id < kFirstSpell + 2
            ? "NULL"
            : SqlText(fmt::format("{} deals {} damage, {} more", dice.Pick(kTexts),
                                  basePoints[0] + 1, basePoints[1] + 1));
    const auto description = [&dice] {
      // One description in five is NULL, one has no number in it, and three are taken from kTexts.
      const int64_t roll = dice.Int(0, 4);
      if (roll == 0) return std::string("NULL");
      if (roll == 1) return SqlText("Restores mana");
      return SqlText(dice.Pick(kTexts));
    };
    std::vector<std::string> values{std::to_string(id), name, description(), description()};
    // In the order Category, SpellLevel, ProcChance, ManaCost, SchoolMask. A braced list is
    // evaluated from left to right, so the draws keep this order too.
    for (const int64_t value :
         {dice.Int(0, 2000), dice.Int(0, 80), dice.Int(0, 100), dice.Int(0, 5000),
          dice.Int(1, 127)}) {
      values.push_back(std::to_string(value));
    }
    for (int effect = 0; effect < 3; ++effect) {
      // Six values for each effect, in the order of the six names below: 4 + 5 + 18 values match 9
      // + 18 columns.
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

}  // namespace valdrith::testing
