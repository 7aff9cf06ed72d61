#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/preview/findings.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/pass/row_pass.h"

namespace valdrith::preview {

// What one row's pass showed, by its outcome and the messages it logged: a source item that
// is not stored (and whether the entry itself is, as when the offset was left out), a quality
// without a modifier, and why the row would not be stored. The end of the run is the driver's.
Findings CheckRow(int64_t line, const db::mysql::DbItemCsv& item, const pass::RowOutcome& outcome,
                  const std::vector<std::string>& messages);

}  // namespace valdrith::preview
