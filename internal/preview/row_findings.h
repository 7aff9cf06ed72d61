#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/pass/row_log.h"
#include "internal/pass/row_pass.h"
#include "internal/preview/findings.h"
#include "internal/preview/list_world.h"

namespace valdrith::preview {

// What one row's pass showed, by its outcome, its record and what the world holds for it: a
// source item that is not stored (and whether the offset was left out), a source at level 0 or
// below, a level of 0 in the list, a slot naming a spell that is not stored, a quality without
// a modifier, a weapon whose damage stays as stored, and why the row would not be stored. The
// end of the run is the driver's. `messages` are the row's log lines, quoted as the reasons of
// a row not stored.
Findings CheckRow(int64_t line, const db::mysql::DbItemCsv& item, const pass::RowOutcome& outcome,
                  const pass::RowRecord& record, const ListWorld& world,
                  const std::vector<std::string>& messages);

}  // namespace valdrith::preview
