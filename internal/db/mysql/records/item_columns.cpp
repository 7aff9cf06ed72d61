// The item column list of the item statements and the item columns in its order.

#include "internal/db/mysql/records/item_columns.h"

#include <fmt/format.h>

#include "internal/db/mysql/records/db_item.h"
#include "internal/platform/text.h"

namespace valdrith::db::mysql {

namespace {

// Lines 3 to 26 of the item column list; each is written after a tab.
constexpr std::string_view kItemColumnLines[] = {
    "quality, ItemLevel, class, subclass, inventoryType,",
    "allowableClass, allowableRace,",
    "armor,material,",
    "holy_res, fire_res, nature_res, frost_res, shadow_res, arcane_res,",
    "requiredSkill, requiredLevel,",
    "dmg_min1, dmg_max1,",
    "dmg_min2,dmg_max2,",
    "dmg_type1, dmg_type2,",
    "delay, sheath, MaxDurability,",
    "statsCount,",
    "stat_type1, stat_value1,",
    "stat_type2, stat_value2,",
    "stat_type3, stat_value3,",
    "stat_type4, stat_value4,",
    "stat_type5, stat_value5,",
    "stat_type6, stat_value6,",
    "stat_type7, stat_value7,",
    "stat_type8, stat_value8,",
    "stat_type9, stat_value9,",
    "stat_type10, stat_value10,",
    "spellid_1, spellid_2, spellid_3, ",
    "spelltrigger_1, spelltrigger_2, spelltrigger_3,",
    "socketColor_1, socketContent_1, socketColor_2, socketContent_2, socketColor_3, socketContent_3,",
    "socketBonus, GemProperties",
};

// Column names are separated by blanks, tabs and line feeds besides the commas.
constexpr platform::CharacterSet kListSpace{" \t\n", {}};

}  // namespace

std::string GetItemFields(std::string_view prefix) {
  const std::string qualifier = prefix.empty() ? std::string() : fmt::format("{}.", prefix);
  std::string list = fmt::format("\t\n\t{0}entry, {0}name, {0}displayid,", qualifier);
  for (const std::string_view line : kItemColumnLines) {
    list += "\n\t";
    list += line;
  }
  return list;
}

std::vector<std::string_view> SplitColumnList(std::string_view list) {
  std::vector<std::string_view> columns;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view column = list.substr(start, end - start);
    column = platform::Trim(column, kListSpace);
    if (!column.empty()) columns.push_back(column);
    start = end + 1;
  }
  return columns;
}

const std::vector<std::string_view>& ItemColumnOrder() {
  static const std::string list = GetItemFields("");
  static const std::vector<std::string_view> order = SplitColumnList(list);
  return order;
}

namespace {

// The columns that an upsert onto an existing row changes.
constexpr std::array<std::string_view, 35> kItemUpdateColumns{
    "name",        "quality",     "ItemLevel",   "requiredLevel", "armor",       "dmg_min1",
    "dmg_max1",    "dmg_min2",    "dmg_max2",    "dmg_type1",     "dmg_type2",   "statsCount",
    "stat_type1",  "stat_value1", "stat_type2",  "stat_value2",   "stat_type3",  "stat_value3",
    "stat_type4",  "stat_value4", "stat_type5",  "stat_value5",   "stat_type6",  "stat_value6",
    "stat_type7",  "stat_value7", "stat_type8",  "stat_value8",   "stat_type9",  "stat_value9",
    "stat_type10", "stat_value10", "spellid_1",  "spellid_2",     "spellid_3",
};

}  // namespace

std::span<const std::string_view> ItemUpsertColumns() { return kItemUpdateColumns; }

const platform::Result<std::vector<const Field<DbItem>*>>& ItemFieldsInColumnOrder() {
  static const platform::Result<std::vector<const Field<DbItem>*>> fields =
      []() -> platform::Result<std::vector<const Field<DbItem>*>> {
    std::vector<const Field<DbItem>*> ordered;
    for (const std::string_view column : ItemColumnOrder()) {
      const Field<DbItem>* field = FindByColumn(DbItemFields(), column);
      if (field == nullptr) return platform::Fail(fmt::format("item column {} has no field", column));
      ordered.push_back(field);
    }
    return ordered;
  }();
  return fields;
}

platform::Status CheckItemColumns() {
  if (!ItemFieldsInColumnOrder()) return std::unexpected(ItemFieldsInColumnOrder().error());
  return {};
}

}  // namespace valdrith::db::mysql
