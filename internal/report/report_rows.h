#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"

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

// Where what the tables hold contradicts what the row's outcome says (row_checks.h).
struct Contradiction {
  std::string state;                 // what the page calls the row: "changed since this run"
  std::vector<std::string> details;  // what the tables hold against it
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
  // What became of the row in the run, when its log (or the pass itself) tells; without it
  // a staged item may be this run's or an earlier one's.
  std::optional<pass::RowRecord> outcome;
  db::mysql::DbItemCsv listed;                 // the list row itself
  std::optional<Contradiction> contradiction;  // set by the row checks

  bool Staged() const { return staged.has_value(); }
  bool NotStaged() const { return stagedRead && !staged.has_value(); }
  // Stored by the run: by its outcome when known, else by what the database holds.
  bool Stored() const { return outcome ? outcome->state == pass::RowState::kStored : Staged(); }
};

// Reads list rows one at a time: a row's source and staged items and their spells. A read that
// fails is noted in its row. A spell that several items share is read once while it is among
// the spells met lately.
class ReportRowReader {
 public:
  explicit ReportRowReader(db::mysql::MySqlDb& db) : db_(db) {}
  ReportRow Read(const db::mysql::DbItemCsv& listed);

 private:
  bool Item(std::string_view table, int64_t entry, std::optional<db::mysql::DbItem>& into,
            ReportRow& row);
  bool Spell(std::string_view table, int64_t id, std::optional<db::mysql::DbSpell>& into,
             ReportRow& row);

  db::mysql::MySqlDb& db_;
  std::map<std::pair<std::string_view, int64_t>, std::optional<db::mysql::DbSpell>> spells_;
};

// Reads every list row in order; `rowRead` is called after each row.
std::vector<ReportRow> ReadReportRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                      const std::function<void()>& rowRead);

}  // namespace valdrith::report
