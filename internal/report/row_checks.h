#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/report/report_rows.h"

// What the tables hold, held against what a run's log says it stored. A row that the log
// calls stored must stand in the tables: a preview's log, or a row removed since, says
// otherwise. Given the run's tier, a stored row must also still hold what the pass computes
// from the stored item and spells at that tier (computed here, in memory, by the pass's own
// scaling, without its writes): a later run at another tier, or a hand's edit, changed it.

namespace valdrith::report {

inline constexpr std::string_view kNotInTables = "not in the tables";
inline constexpr std::string_view kChangedSinceRun = "changed since this run";

class RowChecks {
 public:
  // Without a tier, only whether the rows and their spell copies stand.
  explicit RowChecks(std::optional<int64_t> tier) : tier_(tier) {}

  // Sets the row's contradiction, if the tables hold one; `number` is its place in the list,
  // from 1. Rows come in the list's order.
  void Check(ReportRow& row, size_t number);

  // A spell copy that no longer holds the scaling of the last row stored with it.
  struct ChangedCopy {
    int64_t id = 0;
    std::string text;
  };
  // After the last row: each such copy that the tables hold (one that they do not is its row's
  // contradiction).
  std::vector<ChangedCopy> Finish() const;

  // Rows checked so far that the tables contradict.
  size_t RowsContradicted() const { return rowsContradicted_; }

 private:
  // The copy that the last stored row pointing at it computes, beside what the table holds.
  struct CopyExpectation {
    size_t number = 0;
    int64_t entry = 0;
    db::mysql::DbSpell computed;
    std::optional<db::mysql::DbSpell> held;
  };

  std::vector<std::string> Recompute(const ReportRow& row, size_t number);

  std::optional<int64_t> tier_;
  size_t rowsContradicted_ = 0;
  std::map<int64_t, CopyExpectation> copies_;
};

}  // namespace valdrith::report
