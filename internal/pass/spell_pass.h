#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "internal/pass/row_writes.h"
#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"

namespace valdrith::pass {

// One spell of an item rescaled: the source spell's ID and its copy under the new ID.
struct ScaledSpell {
  int64_t sourceId = 0;
  db::mysql::DbSpell copy;
};

// Whether the spells can be rescaled: the stored item's level and the new item's level and
// quality are known. Logs the one that is missing.
bool HasSpellScalingInputs(const items::Item& newItem, const db::mysql::DbItemCsv& item,
                           const db::mysql::DbItem& originalItem);

// The rescaled copies of `spells`, the new item's spells as loaded, in memory; points the
// item's slots at the copies. Needs the scaling inputs.
std::vector<ScaledSpell> ScaleItemSpells(items::Item& newItem,
                                         const db::mysql::DbItem& originalItem, int64_t tier,
                                         std::span<const spells::Spell> spells);

// Rescales each spell of the new item, adds its copy and upsert to the row's writes, and
// points the item's slots at the copies. Fails, once it has logged why, when the item's spells
// cannot be loaded (with the read's error) or cannot be scaled: an item with spells needs its
// stored original's level and its own level, both above 0, and its quality.
platform::Status RunSpellPass(items::Item& newItem, const db::mysql::DbItemCsv& item,
                              const db::mysql::DbItem& originalItem, int64_t tier,
                              RowWrites& writes);

}  // namespace valdrith::pass
