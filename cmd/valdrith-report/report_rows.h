#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/pass/item_list.h"
#include "internal/db/mysql/connection.h"

namespace valdrith::report {


// One spell slot of an item: what the source item carries there and what the staged item
// carries in the same slot (the copy's ID, or the old ID when the spell was never copied).
struct SpellChange {
  int slot = 0;
  int64_t oldId = 0;
  int64_t newId = 0;
  std::optional<db::mysql::DbSpell> oldSpell;  // from the source spell table
  std::optional<db::mysql::DbSpell> newSpell;  // from the staged spell table
};

// One list row beside what the database holds for it.
struct ReportRow {
  int64_t entry = 0;
  std::string listedName;
  int64_t sourceEntry = 0;
  std::optional<db::mysql::DbItem> source;  // the stored item it is generated from
  std::optional<db::mysql::DbItem> staged;  // the generated item, when there is one
  std::vector<SpellChange> spells;          // slots that hold a spell on either side
  bool stagedRead = false;                  // whether the staged item table was read
  std::string readError;                    // why the row could not be read in full

  bool Generated() const { return staged.has_value(); }
  bool NotGenerated() const { return stagedRead && !staged.has_value(); }
};

// Reads, for each list row in order, its source and staged items and their spells. A read
// that fails is noted in its row, and the other rows are still read. Spells that several
// items share are read once. `rowRead` is called after each row.
std::vector<ReportRow> ReadReportRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                      const std::function<void()>& rowRead);

}  // namespace valdrith::report
