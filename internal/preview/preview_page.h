#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "internal/preview/findings.h"
#include "internal/report/page.h"
#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"

namespace valdrith::preview {

// The report's page for what the preview staged, marked as a preview that wrote nothing at
// `tier`; the findings come later, once all are known.
report::PageInfo PreviewPageInfo(const std::string& listPath, int64_t tier);

// Reads back what the pass staged for the list rows, many rows to a statement, on the
// preview's own connection before the staging ends, and adds the rows to the page with what
// became of each (`rows`, in the list's order) and, for a row not stored, the line whose row
// stored what stands under its entry (0 for none). Adds to `findings` the values that come out
// lower than the source's, the spell copies that the stored rows of several entries point at,
// with the row whose scaling they hold, and the stored items outside the list that carry a copy
// the run would rewrite.
void AddStagedRows(report::PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                   std::span<const pass::RowRecord> rows, std::span<const int64_t> standsFromLine,
                   Findings& findings);

}  // namespace valdrith::preview
