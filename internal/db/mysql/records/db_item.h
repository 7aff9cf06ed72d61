/*
 * Holds one stored item in memory and declares the table that links its members to their columns.
 * The row reads pass the span from DbItemFields() along with a statement and get back a filled
 * DbItem, so they need no code for single columns. A new column therefore takes a member here, an
 * entry at the same place in the table in db_item.cpp, and a higher count in the check below that
 * table.
 */
#pragma once

// The item record, one item_template row.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "internal/db/mysql/records/field_table.h"

namespace valdrith::db::mysql {

// One item_template row as the tool reads and writes it.
struct DbItem {
  // Entry, Name and DisplayId are plain members and have no state for NULL, unlike the optional
  // ones after them.
  int64_t Entry = 0;
  std::string Name;
  int64_t DisplayId = 0;
  // From here on an empty optional stands for NULL, which CellOf writes as monostate; a stored 0
  // is a present value and stays distinct from it.
  std::optional<int64_t> Quality;
  std::optional<int64_t> ItemLevel;
  std::optional<int64_t> Class;
  std::optional<int64_t> Subclass;
  std::optional<int64_t> Armor;
  std::optional<int64_t> Material;
  std::optional<int64_t> InventoryType;
  std::optional<int64_t> AllowableClass;
  std::optional<int64_t> AllowableRace;
  std::optional<int64_t> RequiredSkill;
  std::optional<int64_t> RequiredLevel;
  std::optional<int64_t> Durability;
  std::optional<double> MinDmg1;
  std::optional<double> MaxDmg1;
  std::optional<double> MinDmg2;
  std::optional<double> MaxDmg2;
  std::optional<int64_t> DmgType1;
  std::optional<int64_t> DmgType2;
  std::optional<double> Delay;
  std::optional<int64_t> Sheath;
  std::optional<int64_t> StatsCount;
  std::optional<int64_t> StatType1;
  std::optional<int64_t> StatValue1;
  std::optional<int64_t> StatType2;
  std::optional<int64_t> StatValue2;
  std::optional<int64_t> StatType3;
  std::optional<int64_t> StatValue3;
  std::optional<int64_t> StatType4;
  std::optional<int64_t> StatValue4;
  std::optional<int64_t> StatType5;
  std::optional<int64_t> StatValue5;
  std::optional<int64_t> StatType6;
  std::optional<int64_t> StatValue6;
  std::optional<int64_t> StatType7;
  std::optional<int64_t> StatValue7;
  std::optional<int64_t> StatType8;
  std::optional<int64_t> StatValue8;
  std::optional<int64_t> StatType9;
  std::optional<int64_t> StatValue9;
  std::optional<int64_t> StatType10;
  std::optional<int64_t> StatValue10;
  std::optional<int64_t> HolyRes;
  std::optional<int64_t> FireRes;
  std::optional<int64_t> NatureRes;
  std::optional<int64_t> FrostRes;
  std::optional<int64_t> ShadowRes;
  std::optional<int64_t> ArcaneRes;
  std::optional<int64_t> SpellId1;
  std::optional<int64_t> SpellId2;
  std::optional<int64_t> SpellId3;
  std::optional<int64_t> SpellTrigger1;
  std::optional<int64_t> SpellTrigger2;
  std::optional<int64_t> SpellTrigger3;
  std::optional<int64_t> SocketColor1;
  std::optional<int64_t> SocketContent1;
  std::optional<int64_t> SocketColor2;
  std::optional<int64_t> SocketContent2;
  std::optional<int64_t> SocketColor3;
  std::optional<int64_t> SocketContent3;
  std::optional<int64_t> SocketBonus;
  std::optional<int64_t> GemProperties;

  // Compares member by member, so an empty Armor and an Armor of 0 make two items unequal, and the
  // real values must match exactly, without a tolerance.
  bool operator==(const DbItem&) const = default;
};

// The 64 fields of DbItem in field order, each with its item_template column.
std::span<const Field<DbItem>> DbItemFields();

}  // namespace valdrith::db::mysql
