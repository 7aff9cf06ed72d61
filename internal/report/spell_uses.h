#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/report/report_rows.h"

namespace valdrith::report {

// A row of the list by its number (from 1) and entry, and its line in the list file when known.
struct RowRef {
  size_t number = 0;
  int64_t entry = 0;
  int64_t line = 0;
};

// The rows whose staged items point at one spell copy.
struct SpellCopyUse {
  size_t rows = 0;                // how many rows point at it
  std::vector<RowRef> named;      // the first of them, in the list's order
  std::string name;               // the copy's name, as stored
  std::optional<RowRef> holder;   // the last of them stored: the copy holds its scaling
};

// Which rows of a list point at which spell copies, gathered as the rows are read. A copy that
// more than one row points at is shared: the last row stored replaced the others' scaling. A
// row counts once for a copy that two of its slots name, and an entry that the list repeats
// counts once: its later rows replace its own earlier values, not another item's.
class SpellCopyUses {
 public:
  explicit SpellCopyUses(size_t rowsNamed) : rowsNamed_(rowsNamed) {}

  // The list's `number`th row; a row counts once for a copy that two of its slots name.
  void Add(const ReportRow& row, size_t number);

  const std::map<int64_t, SpellCopyUse>& ByCopy() const { return uses_; }
  // How many copies are shared.
  size_t Shared() const;

 private:
  size_t rowsNamed_;
  std::map<int64_t, SpellCopyUse> uses_;
  std::map<int64_t, std::set<int64_t>> entries_;  // the entries counted for each copy
};

}  // namespace valdrith::report
