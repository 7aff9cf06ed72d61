#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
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
//
// A long list has as many copies as rows, or more: each use is kept in a few bytes, and the
// uses are gathered by copy once asked for.
class SpellCopyUses {
 public:
  explicit SpellCopyUses(size_t rowsNamed) : rowsNamed_(rowsNamed) {}

  // The list's `number`th row; a row counts once for a copy that two of its slots name.
  void Add(const ReportRow& row, size_t number);

  // The rows that point at the copy `id`; none when no row does.
  SpellCopyUse Of(int64_t id) const;
  // The shared copies, by ID.
  const std::map<int64_t, SpellCopyUse>& ByCopy() const;
  // How many copies are shared.
  size_t Shared() const { return ByCopy().size(); }

 private:
  struct Use {
    int64_t id = 0;
    int64_t entry = 0;
    uint32_t number : 31 = 0;
    uint32_t stored : 1 = 0;
    uint32_t line : 31 = 0;  // 0 where the list's line is past what 31 bits hold, or not known
    uint32_t named : 1 = 0;  // its copy's name follows, in names_, those of the uses before it
  };
  // Where a copy's name stands in names_.
  struct NameOf {
    int64_t id = 0;
    uint32_t at = 0;
    uint16_t size = 0;
  };
  // Sorts the uses by copy, in the list's order within each (in place: a long list's uses take
  // no second buffer), and gathers the shared copies. The names of the uses added since the
  // last sort are found first, while those uses still stand in the order of names_.
  void Gather() const;
  SpellCopyUse UseOf(std::deque<Use>::const_iterator first,
                     std::deque<Use>::const_iterator last) const;

  size_t rowsNamed_;
  mutable std::deque<Use> uses_;  // grows by blocks: no copy of the whole, no slack
  mutable size_t sorted_ = 0;     // the uses before it are sorted; the others in their order
  // Each named use's copy name, its size in two bytes before it, in the order of the uses.
  std::deque<char> names_;
  mutable size_t namesRead_ = 0;       // the part of names_ that nameOf_ has found
  mutable std::deque<NameOf> nameOf_;  // by ID, one per copy, once gathered; in blocks too
  // The copies whose name names_ holds, by the low bits of their IDs: a copy that many rows
  // share keeps its name once (a copy whose slot another took keeps it again).
  std::array<int64_t, 4096> named_{};
  mutable std::map<int64_t, SpellCopyUse> shared_;
};

}  // namespace valdrith::report
