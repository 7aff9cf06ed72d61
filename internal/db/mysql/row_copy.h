#pragma once

#include <cstdint>
#include <string_view>

#include "internal/db/mysql/statements.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// What differs between copying an item row and a spell row.
struct RowCopyKind {
  std::string_view tempTablePrefix;  // "temp_item_copy_"
  std::string_view keyColumn;        // "entry"
  std::string_view finalVerb;        // "REPLACE": an existing row under the new key is replaced
  std::string_view noun;             // "item"
  std::string_view keyNoun;          // "item entry"
};

inline constexpr RowCopyKind kItemCopy{"temp_item_copy_", "entry", "REPLACE", "item", "item entry"};
inline constexpr RowCopyKind kSpellCopy{"temp_spell_copy_", "ID", "INSERT", "spell", "spell ID"};

// Copies the whole row stored under `key` in sourceTable into destTable under `newKey`,
// through a temporary table that lives on this connection only. The key is changed only when
// newKey is above 0 and differs from key. The temporary table is dropped also when a step
// fails; a failed drop is logged and is no failure.
platform::Status CopyRow(Statements& statements, const RowCopyKind& kind,
                         std::string_view sourceTable, std::string_view destTable, int64_t key,
                         int64_t newKey);

}  // namespace valdrith::db::mysql
