#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/report/report_rows.h"
#include "internal/report/trigger_columns.h"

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
  // Without a tier, only whether the rows and their spell copies stand. The columns that the
  // tables' triggers set are not held against the pass.
  explicit RowChecks(std::optional<int64_t> tier, const TriggerColumns& triggers = {});

  // Sets the row's contradiction, if the tables hold one, and the verdict on a row whose
  // commit's answer was lost; `number` is its place in the list, from 1. Rows come in the list's
  // order. Where a later row of the run stored the same entry, or may have, the tables hold
  // that row's values: this one's are not held against them.
  void Check(ReportRow& row, size_t number, bool laterMayHaveWritten = false);

  // A spell copy that no longer holds the scaling of the last row stored with it.
  struct ChangedCopy {
    int64_t id = 0;
    std::string text;
  };
  // After the last row: each such copy that the tables hold (one that they do not is its row's
  // contradiction).
  std::vector<ChangedCopy> Finish();

  // Rows checked so far that the tables contradict.
  size_t RowsContradicted() const { return rowsContradicted_; }

 private:
  // A spell copy that a row computes, held against what the table holds under its ID.
  struct CopyCheck {
    int64_t id = 0;
    bool held = false;                     // whether the row's item points at it
    std::vector<std::string> differences;  // where the table's copy differs from the computed
  };
  // What the pass computes for a row now, against what the tables hold.
  struct Recomputed {
    std::vector<std::string> differences;  // the item's, or why the pass would not store it now
    std::vector<CopyCheck> copies;
  };
  // One stored row's word on one copy; of a copy's, the last row's stands.
  struct CopyWord {
    static constexpr int32_t kNotHeld = -2;   // the row's item does not point at the copy
    static constexpr int32_t kAsComputed = -1;
    int64_t id = 0;
    uint32_t number = 0;
    int32_t changedText = kNotHeld;  // else the copy's text in changedTexts_, where it differs
  };

  Recomputed Recompute(const ReportRow& row) const;
  void KeepCopies(const ReportRow& row, size_t number, const std::vector<CopyCheck>& copies);
  void JudgeLostCommit(ReportRow& row, size_t number, bool laterMayHaveWritten);

  std::optional<int64_t> tier_;
  std::vector<std::string_view> itemColumns_;   // the item columns held against the pass
  std::vector<std::string_view> spellColumns_;  // the spell columns held against the pass
  size_t rowsContradicted_ = 0;
  // Kept small: a long list of rows with spells has as many copies as rows, or more.
  std::deque<CopyWord> copyWords_;  // grows by blocks: no copy of the whole, no slack
  // Where copyWords_ holds the last word on a copy, by the low bits of its ID (kNoWord: none).
  static constexpr uint32_t kNoWord = UINT32_MAX;
  std::array<uint32_t, 4096> lastWord_ = [] {
    std::array<uint32_t, 4096> none;
    none.fill(kNoWord);
    return none;
  }();
  std::vector<std::string> changedTexts_;
};

}  // namespace valdrith::report
