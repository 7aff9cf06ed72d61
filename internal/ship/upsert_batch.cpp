// Bounded upserts of whole rows, each after the statements that keep what it replaces.

#include "internal/ship/upsert_batch.h"

#include <fmt/format.h>

namespace valdrith::ship {

UpsertBatch::UpsertBatch(std::ostream& out, const TableColumns& columns, std::string target,
                         const UndoTables& undo, int which, std::string saved)
    : out_(out),
      columns_(columns),
      target_(std::move(target)),
      undo_(undo),
      which_(which),
      saved_(std::move(saved)) {
  std::vector<std::string> names;
  std::vector<std::string> updates;
  for (size_t i = 0; i < columns_.names.size(); ++i) {
    names.push_back(QuotedName(columns_.names[i]));
    if (i != columns_.keyIndex) updates.push_back(fmt::format("{0} = VALUES({0})", names.back()));
  }
  head_ = fmt::format("INSERT INTO {} ({}) VALUES\n", QuotedName(target_), fmt::join(names, ", "));
  // A table of nothing but its key has nothing to update: the key updates to itself.
  if (updates.empty()) updates.push_back(fmt::format("{0} = VALUES({0})", names.front()));
  update_ = fmt::format("\nON DUPLICATE KEY UPDATE {};\n", fmt::join(updates, ", "));
}

void UpsertBatch::Add(const RowLiterals& row) {
  std::string tuple = fmt::format("({})", fmt::join(row.values, ","));
  if (!values_.empty() && head_.size() + values_.size() + tuple.size() + update_.size() + 2 >
                              kStatementLimit) {
    Flush();
  }
  if (!values_.empty()) values_ += ",\n";
  values_ += tuple;
  keys_.push_back(row.key);
}

void UpsertBatch::WriteKeeping() {
  const std::string keys = fmt::format("{}", fmt::join(keys_, ","));
  const std::string key = QuotedName(columns_.key);
  const std::string undoKeys = QuotedName(undo_.keys);
  // Only a key not kept yet is kept: the first application's rows stay what the way back
  // restores, however often the file is applied.
  out_ << fmt::format(
      "INSERT INTO {saved} SELECT * FROM {target} WHERE {key} IN ({keys}) AND {key} NOT IN "
      "(SELECT `id` FROM {undoKeys} WHERE `which_table` = {which});\n"
      "INSERT IGNORE INTO {undoKeys} (`which_table`, `id`, `held`) SELECT {which}, {key}, 1 "
      "FROM {saved} WHERE {key} IN ({keys});\n",
      fmt::arg("saved", QuotedName(saved_)), fmt::arg("target", QuotedName(target_)),
      fmt::arg("key", key), fmt::arg("keys", keys), fmt::arg("undoKeys", undoKeys),
      fmt::arg("which", which_));
  std::string absent;
  for (const int64_t id : keys_) {
    absent += fmt::format("{}({}, {}, 0)", absent.empty() ? "" : ",", which_, id);
  }
  out_ << fmt::format("INSERT IGNORE INTO {} (`which_table`, `id`, `held`) VALUES {};\n", undoKeys,
                      absent);
}

void UpsertBatch::Flush() {
  if (values_.empty()) return;
  WriteKeeping();
  out_ << head_ << values_ << update_;
  rowsWritten_ += keys_.size();
  values_.clear();
  keys_.clear();
}

}  // namespace valdrith::ship
