#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/report/report_rows.h"

namespace valdrith::report {

// The pass whose rows a page shows: a run, or a preview, whose writes were rolled back.
enum class PassKind { kRun, kPreview };

// What a page says of the rows that its pass stored.
struct StoredWords {
  std::string_view row;      // a row's state
  std::string_view summary;  // the summary's line of their count
  std::string_view last;     // the last of them, of a shared spell copy
};
const StoredWords& StoredWordsOf(PassKind passKind);

// One table row of the page: the list row `number` (from 1), what became of it, its new and
// source items and every value that the run changed, old → new; a value lower than the
// source's is marked. After each spell copy stands SpellMark(its new ID), for the page to put
// what it knows of the copy's other rows in its place once the whole list is read.
std::string RenderRow(const ReportRow& row, size_t number, PassKind passKind = PassKind::kRun);

// The header row that goes with RenderRow.
std::string RowHeader();

// The characters that open and close a spell copy's mark: control characters, which Escape
// never lets through from a name.
inline constexpr char kMarkOpen = '\x1e';
inline constexpr char kMarkClose = '\x1f';
std::string SpellMark(int64_t newId);

// What the row's state is called on the page: "stored by this run" (a preview's: "would be
// stored"), "failed", "skipped" and "not processed" by the pass's outcome; "stored" or "not
// stored" by the database alone; what the tables hold against the outcome, where they
// contradict it ("changed since this run").
std::string_view StateName(const ReportRow& row, PassKind passKind = PassKind::kRun);

}  // namespace valdrith::report
