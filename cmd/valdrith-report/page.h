#pragma once

#include <span>
#include <string>

#include "cmd/valdrith-report/report_rows.h"

namespace valdrith::report {

// What the page says about where its rows come from.
struct PageInfo {
  std::string listPath;
  std::string database;
  std::string writtenAt;
};

// The whole page, self-contained (inline style sheet and SVG, nothing loaded from elsewhere, no
// scripts): a summary, the charts, and the rows in collapsed sections of kRowsPerSection.
std::string RenderPage(std::span<const ReportRow> rows, const PageInfo& info);

inline constexpr size_t kRowsPerSection = 100;

}  // namespace valdrith::report
