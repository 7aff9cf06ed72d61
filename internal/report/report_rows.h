#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// What the tables show of a row whose commit's answer was lost ("Failed to commit").
enum class LostCommit {
  kNo,           // no such row, or nothing of it stands, or a later row's values stand
  kStored,       // the tables hold exactly this run's values: the commit stored it
  kUnknown,      // a row stands under the entry, and nothing tells whose (no -tier)
  kNotThisRuns,  // the tables hold other values than the row computes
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
  int64_t line = 0;  // the list file's line on which the row begins, when known
  // For a row not stored: the line of this list whose row stored what stands under the entry,
  // when one did (else it is an earlier run's).
  int64_t standsFromLine = 0;
  // For a row stored: the line of a later row of this list that stored the same entry after it.
  int64_t overwrittenByLine = 0;
  LostCommit lostCommit = LostCommit::kNo;
  db::mysql::DbItemCsv listed;                 // the list row itself
  std::optional<Contradiction> contradiction;  // set by the row checks

  bool Staged() const { return staged.has_value(); }
  bool NotStaged() const { return stagedRead && !staged.has_value(); }
  // Stored by the run: by its outcome when known, else by what the database holds.
  bool Stored() const { return outcome ? outcome->state == pass::RowState::kStored : Staged(); }
};

// The list rows that the reader reads together.
inline constexpr size_t kRowsPerRead = 500;

// Reads the list's rows in order, kRowsPerRead at a time: for those rows the staged items, the
// source items and the spells of both, each table in one statement per 500 keys, so that a
// long list costs a few round trips per thousand rows and no more memory than one chunk. A
// read that fails is read again one key at a time, and its failure noted in the rows it
// belongs to.
class ReportRowReader {
 public:
  ReportRowReader(db::mysql::MySqlDb& db, const pass::ItemList& list) : db_(db), list_(list) {}
  // The list's next row; nullopt after the last.
  std::optional<ReportRow> Next();

 private:
  void ReadChunk();

  db::mysql::MySqlDb& db_;
  const pass::ItemList& list_;
  size_t nextListed_ = 0;  // the first list row not yet read
  std::vector<ReportRow> chunk_;
  size_t nextInChunk_ = 0;
};

// Reads every list row in order; `rowRead` is called after each row.
std::vector<ReportRow> ReadReportRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                      const std::function<void()>& rowRead);

}  // namespace valdrith::report
