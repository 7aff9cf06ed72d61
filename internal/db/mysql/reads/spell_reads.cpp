// The read of a spell by its ID.

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/reads/read_retry.h"
#include "internal/db/mysql/reads/read_statements.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/records/spell_columns.h"
#include "internal/db/mysql/statements/record_fetch.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

namespace {

// The two descriptions may be NULL in the stored row; they are read as empty text under the
// column's own name.
std::string SelectEntry(std::string_view column) {
  if (column == "Description_Lang_enUS" || column == "AuraDescription_Lang_enUS") {
    return fmt::format("COALESCE({0}, '') as {0}", column);
  }
  return std::string(column);
}

const std::string& SpellSelectList() {
  static const std::string list = SpellColumnList(SelectEntry);
  return list;
}

}  // namespace

std::string GetSpellStatement(int64_t id) {
  // The trailing comment makes every ID's statement text its own.
  return fmt::format("SELECT {} FROM `spell_dbc` WHERE ID = ? -- {}", SpellSelectList(), id);
}

std::string GetSpellsStatement(size_t keys) {
  const std::vector<std::string_view> marks(keys, "?");
  return fmt::format("SELECT {} FROM `spell_dbc` WHERE ID IN ({})", SpellSelectList(),
                     fmt::join(marks, ", "));
}

Result<DbSpell> SpellRead(Result<DbSpell> spell) {
  // The cause is only quoted, but its error number stays: the item's spell list tells a spell
  // that is not stored from a read that the server failed.
  if (!spell) {
    return std::unexpected(platform::Error(
        fmt::format("failed to get spell: {}", spell.error().Message()), spell.error().Code()));
  }
  return spell;
}

Result<DbSpell> RowReads::GetSpell(int64_t id) {
  if (id == 0) return Fail("id cannot be 0");
  if (const Result<DbSpell>* readAhead = SpellReadAhead(id)) return SpellRead(*readAhead);
  if (!prefetchedSpells_.empty()) {
    auto [prefetchedId, spell] = std::move(prefetchedSpells_.front());
    prefetchedSpells_.pop_front();
    // A read ahead that lost a lock is read again below.
    if (prefetchedId == id && (spell || !LostALock(spell.error()))) return spell;
    if (prefetchedId != id) prefetchedSpells_.clear();  // asked for in another order than read
  }
  const std::array<Param, 1> params{id};
  return SpellRead(ReadInsisting([&] {
    return FetchRecord<DbSpell>(statements_, GetSpellStatement(id), params, Reuse::kOnce,
                                DbSpellFields());
  }));
}

}  // namespace valdrith::db::mysql
