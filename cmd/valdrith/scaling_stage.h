#pragma once

#include <cstdint>

#include "internal/db/mysql/db_item.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/items/item.h"

namespace valdrith::cmd {

// Rescales the new item's armor, its weapon damage (weapons only) and its stat values to the
// list row's item level and the run's tier. Never ends the row.
void RunItemScalingStage(items::Item& newItem, const db::mysql::DbItemCsv& item,
                         const db::mysql::DbItem& originalItem, int64_t tier);

// Whether the stage may end the run for this item: a weapon with damage whose subclass or
// quality gives no damage modifier.
bool MayEndRun(const items::Item& newItem);

}  // namespace valdrith::cmd
