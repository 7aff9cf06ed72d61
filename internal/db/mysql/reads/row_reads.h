#pragma once

// The reads of one session's rows: the stored item that a row derives from and its spells, read
// one by one or sent ahead several to a round trip, and the rows of the tables that a run
// wrote, by key.

#include <mysql.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_item_csv.h"
#include "internal/db/mysql/reads/source_reads.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Reads on `statements`, the statements of `connection`; lives as long as that session.
class RowReads {
 public:
  RowReads(MYSQL* connection, Statements& statements, Batching batching)
      : connection_(connection), statements_(statements), batching_(batching) {}

  // Item rows (item_reads.cpp).
  platform::Result<DbItem> GetItem(int64_t entry);
  platform::Result<DbItem> ConvertCsvToDbItem(const DbItemCsv& csv);

  // Spell rows (spell_reads.cpp).
  platform::Result<DbSpell> GetSpell(int64_t id);

  // Reads sent ahead (read_ahead.cpp): see MySqlDb::PrefetchSpells and
  // MySqlDb::PrefetchItemAndSpells.
  void PrefetchSpells(std::span<const int64_t> ids);
  void PrefetchItemAndSpells(int64_t entry, std::span<const int64_t> spellIds);

  // Reads ahead of many rows (source_reads.cpp): see MySqlDb::ReadSourcesAhead and
  // MySqlDb::AnswerFrom. The reads' transaction is the caller's to end.
  platform::Result<std::shared_ptr<const SourceReads>> ReadSourcesAhead(
      std::span<const DbItemCsv> rows);
  void AnswerFrom(std::shared_ptr<const SourceReads> reads) { sourceReads_ = std::move(reads); }

  // Rows of a table laid out like its source, by key (staged_rows.cpp).
  platform::Result<std::optional<DbItem>> FindItem(std::string_view table, int64_t entry);
  platform::Result<std::optional<DbSpell>> FindSpell(std::string_view table, int64_t id);
  platform::Result<std::vector<DbItem>> FindItems(std::string_view table,
                                                  std::span<const int64_t> entries);
  platform::Result<std::vector<DbSpell>> FindSpells(std::string_view table,
                                                    std::span<const int64_t> ids);

 private:
  void ReadAhead(std::optional<int64_t> entry, std::span<const int64_t> spellIds);
  // What the reads ahead found under the key, or nullptr when they did not read it.
  const platform::Result<DbItem>* ItemReadAhead(int64_t entry) const;
  const platform::Result<DbSpell>* SpellReadAhead(int64_t id) const;

  MYSQL* connection_;
  Statements& statements_;
  Batching batching_;
  std::deque<std::pair<int64_t, platform::Result<DbSpell>>> prefetchedSpells_;
  std::optional<std::pair<int64_t, platform::Result<DbItem>>> prefetchedItem_;
  std::optional<std::pair<int64_t, DbItem>> lastItemRead_;  // GetItem's last exact answer
  std::shared_ptr<const SourceReads> sourceReads_;
};

}  // namespace valdrith::db::mysql
