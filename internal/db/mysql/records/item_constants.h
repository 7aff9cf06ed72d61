#pragma once

// The tables and offsets of a run, and the item's stat slots.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace valdrith::db::mysql {

// A list row's entry minus the entry of the stored item that it is generated from.
inline constexpr int64_t ItemEntryOffset = 2'000'000;
// A copied spell's ID minus the ID of the spell it was copied from.
inline constexpr int64_t SpellIdOffset = 3'000'000;

// The tables a run reads from and the tables it writes into.
inline constexpr std::string_view kSourceItemTable = "item_template";
inline constexpr std::string_view kDestItemTable = "item_template_new_vendor";
inline constexpr std::string_view kSourceSpellTable = "spell_dbc";
inline constexpr std::string_view kDestSpellTable = "spells_new_vendor";

// Item classes that the scaling rules tell apart.
inline constexpr int64_t kWeaponClass = 2;
inline constexpr int64_t kArmorClass = 4;

// One of the ten stat slots of a record with the item's stat fields (the stored item, the list
// row): its type and its value.
template <class Record>
struct StatSlot {
  std::optional<int64_t> Record::*StatType;
  std::optional<int64_t> Record::*StatValue;
};

// The ten stat slots, slot 1 first.
template <class Record>
constexpr std::array<StatSlot<Record>, 10> StatSlots() {
  return {{
      {&Record::StatType1, &Record::StatValue1},
      {&Record::StatType2, &Record::StatValue2},
      {&Record::StatType3, &Record::StatValue3},
      {&Record::StatType4, &Record::StatValue4},
      {&Record::StatType5, &Record::StatValue5},
      {&Record::StatType6, &Record::StatValue6},
      {&Record::StatType7, &Record::StatValue7},
      {&Record::StatType8, &Record::StatValue8},
      {&Record::StatType9, &Record::StatValue9},
      {&Record::StatType10, &Record::StatValue10},
  }};
}

}  // namespace valdrith::db::mysql
