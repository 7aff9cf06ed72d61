#pragma once

// The statements of the reads of a row's stored item and spells.

#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/db/mysql/records/db_spell.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The statement of GetItem, with "?" for the entry.
const std::string& GetItemStatement();

// The statement of GetSpell for one ID, with "?" for it; the ID is repeated in a closing
// comment, which makes every ID's text its own.
std::string GetSpellStatement(int64_t id);

// The reads ahead of GetItem's and GetSpell's statements: the same columns, for `keys` keys
// ("entry IN (?, …)", "ID IN (?, …)").
std::string GetItemsStatement(size_t keys);
std::string GetSpellsStatement(size_t keys);

// GetSpell's answer: its failure as "failed to get spell: <cause>".
platform::Result<DbSpell> SpellRead(platform::Result<DbSpell> spell);

}  // namespace valdrith::db::mysql
