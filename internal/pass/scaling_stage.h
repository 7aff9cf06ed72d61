#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// Rescales the new item's armor, its weapon damage (weapons only) and its stat values to the
// list row's item level and the run's tier. Never ends the row. A weapon whose damage modifier
// cannot be formed ends the whole run: the stage then stops at once and gives the fatal line's
// text, for the driver to end the run with (or, in a preview, to report). A weapon whose damage
// keeps its stored values has the line that says why in `damageKept`, when one is given.
std::optional<platform::Error> RunItemScalingStage(items::Item& newItem,
                                                  const db::mysql::DbItemCsv& item,
                                                  const db::mysql::DbItem& originalItem,
                                                  int64_t tier,
                                                  std::optional<std::string>* damageKept = nullptr);

// Whether the stage may end the run for this item: a weapon with damage whose subclass or
// quality gives no damage modifier.
bool MayEndRun(const items::Item& newItem);

}  // namespace valdrith::pass
