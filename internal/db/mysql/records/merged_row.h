#pragma once

// The stored item with a list row's values over it.

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_item_csv.h"

namespace valdrith::db::mysql {

// The stored item with the list row's values over it, as ConvertCsvToDbItem merges them: the
// name and every listed optional field but the kept ones (display ID, class, subclass,
// inventory type), and the stat count as the list gives or counts it.
DbItem MergeListedRow(DbItem stored, const DbItemCsv& csv);

}  // namespace valdrith::db::mysql
