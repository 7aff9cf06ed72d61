#pragma once

#include <cstddef>
#include <string>

#include "cmd/valdrith-report/report_rows.h"

namespace valdrith::report {

// One table row of the page: the list row `number` (from 1), its new and source items and every
// value that the run changed, old → new.
std::string RenderRow(const ReportRow& row, size_t number);

// The header row that goes with RenderRow.
std::string RowHeader();

}  // namespace valdrith::report
