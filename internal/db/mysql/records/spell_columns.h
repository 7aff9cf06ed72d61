#pragma once

// The spell column list of the spell statements, one column a line.

#include <fmt/format.h>

#include <string>

#include "internal/db/mysql/records/db_spell.h"

namespace valdrith::db::mysql {

// "\n\tID,\n    <column>,\n ... \n    EffectBonusMultiplier_3\t\n\t": the spell columns one per
// line, written by `entry`.
template <class Entry>
std::string SpellColumnList(Entry entry) {
  const auto fields = DbSpellFields();
  std::string list = fmt::format("\n\t{},", fields.front().column);
  for (size_t i = 1; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    list += fmt::format("\n    {}{}", entry(fields[i].column), last ? "\t\n\t" : ",");
  }
  return list;
}

}  // namespace valdrith::db::mysql
