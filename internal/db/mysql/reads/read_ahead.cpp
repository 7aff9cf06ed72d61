// Reads sent ahead, several to a round trip, and answered later by GetItem and GetSpell.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/db/mysql/reads/read_statements.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/statements/record_fetch.h"
#include "internal/db/mysql/statements/sql_literal.h"
#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

using platform::Result;

namespace {

// A FLOAT value as the text protocol shows it: six significant digits, read as a float.
double AsShownAsFloat(double value) {
  const std::string shown = fmt::format("{:.5e}", value);
  return static_cast<double>(std::strtof(shown.c_str(), nullptr));
}

// Whether `shown`, read through the text protocol, is the row that `exact` was read as: every
// value the same, FLOAT columns to the six digits the text protocol gives them.
bool SameRow(const DbItem& shown, const DbItem& exact, const BatchResult& result) {
  for (const ResultColumn& column : result.columns) {
    const Field<DbItem>* field = FieldOfColumn(DbItemFields(), column.name);
    const bool same = std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), std::optional<double> DbItem::*>) {
            if (column.type == MYSQL_TYPE_FLOAT && shown.*member && exact.*member) {
              return *(shown.*member) == AsShownAsFloat(*(exact.*member));
            }
          }
          return shown.*member == exact.*member;
        },
        field->member);
    if (!same) return false;
  }
  return true;
}

std::string WithId(MYSQL* connection, const std::string& text, int64_t id) {
  const std::array<Cell, 1> values{id};
  return WithValuesWritten(connection, text, values);
}

}  // namespace

void RowReads::PrefetchSpells(std::span<const int64_t> ids) {
  if (std::ranges::all_of(ids, [this](int64_t id) { return SpellReadAhead(id) != nullptr; })) {
    return;
  }
  // Already read together with the item.
  if (prefetchedSpells_.size() == ids.size() &&
      std::equal(ids.begin(), ids.end(), prefetchedSpells_.begin(),
                 [](int64_t id, const auto& prefetched) { return prefetched.first == id; })) {
    return;
  }
  prefetchedSpells_.clear();
  if (batching_ == Batching::kOnePerRoundTrip) return;
  ReadAhead(std::nullopt, ids);
}

void RowReads::PrefetchItemAndSpells(int64_t entry, std::span<const int64_t> spellIds) {
  prefetchedItem_.reset();
  prefetchedSpells_.clear();
  if (ItemReadAhead(entry) != nullptr &&
      std::ranges::all_of(spellIds, [this](int64_t id) { return SpellReadAhead(id) != nullptr; })) {
    return;
  }
  if (batching_ == Batching::kOnePerRoundTrip || entry == 0 || !lastItemRead_ ||
      lastItemRead_->first != entry) {
    return;
  }
  ReadAhead(entry, spellIds);
}

void RowReads::ReadAhead(std::optional<int64_t> entry, std::span<const int64_t> spellIds) {
  std::vector<std::string> texts;
  if (entry) texts.push_back(WithId(connection_, GetItemStatement(), *entry));
  std::vector<int64_t> sent;
  for (const int64_t id : spellIds) {
    if (id == 0) continue;  // refused without a statement
    texts.push_back(WithId(connection_, GetSpellStatement(id), id));
    sent.push_back(id);
  }
  // Without the item, the row ends before its spells are read.
  std::vector<Result<BatchResult>> answers = statements_.RunReads(texts, entry ? 1 : 0);
  size_t next = 0;
  if (entry) {
    const Result<BatchResult>& answer = answers[next++];
    if (!answer) {
      prefetchedItem_.emplace(*entry, std::unexpected(answer.error()));
      return;
    }
    Result<DbItem> item = RecordFromBatch<DbItem>(*answer, DbItemFields());
    // The text protocol rounds FLOAT columns; the same row's exact values came with the
    // merge's read.
    if (item && SameRow(*item, lastItemRead_->second, *answer)) item = lastItemRead_->second;
    prefetchedItem_.emplace(*entry, std::move(item));
  }
  for (const int64_t id : sent) {
    const Result<BatchResult>& answer = answers[next++];
    prefetchedSpells_.emplace_back(
        id, SpellRead(answer ? RecordFromBatch<DbSpell>(*answer, DbSpellFields())
                             : Result<DbSpell>(std::unexpected(answer.error()))));
  }
}

}  // namespace valdrith::db::mysql
