#pragma once

#include <cstdint>

#include "internal/pass/row_writes.h"
#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/db_item.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/items/item.h"

namespace valdrith::pass {

// Rescales each spell of the new item, adds its copy and upsert to the row's writes, and
// points the item's slots at the copies. Fails, once it has logged why, when the item's spells
// cannot be loaded (with the read's error) or cannot be scaled.
platform::Status RunSpellPass(items::Item& newItem, const db::mysql::DbItemCsv& item,
                  const db::mysql::DbItem& originalItem, int64_t tier, RowWrites& writes);

}  // namespace valdrith::pass
