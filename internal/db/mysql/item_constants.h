#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace valdrith::db::mysql {

// A list row's entry minus the entry of the stored item that it is generated from.
inline constexpr int64_t ItemEntryOffset = 2'000'000;
// A copied spell's ID minus the ID of the spell it was copied from.
inline constexpr int64_t SpellIdOffset = 3'000'000;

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
