#pragma once

// The copy of a stored row under a new key, through a temporary table.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/db/mysql/writes/write_script.h"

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

// How a copy's last statement meets a row already stored under the new key (or under another
// unique key of it): it fails on the duplicate key, or it changes no row, and the rows it
// changed tell which, so that the statements after it in a batch still run. The second form
// runs the destination's update triggers on a stored row, and is for a table without triggers.
enum class ExistingCopy { kFailsItsStatement, kChangesNoRow };

// Copies the whole row stored under `key` in sourceTable into destTable under `newKey`,
// through a temporary table that lives on this connection only. The key is changed only when
// newKey is above 0 and differs from key. The temporary table is dropped also when a step
// after its creation fails; a failed drop is logged and is no failure, unless its error means
// that the server has ended the transaction (transaction_end.h): the copy then fails with it.
// `onCopied` runs when the copy succeeded, and not when it found the new key stored already.
std::unique_ptr<Operation> RowCopy(const RowCopyKind& kind, std::string_view sourceTable,
                                   std::string_view destTable, int64_t key, int64_t newKey,
                                   std::function<void()> onCopied = {},
                                   ExistingCopy existing = ExistingCopy::kFailsItsStatement);

// The copy, except that a copy failing because the destination already holds the new key (an
// earlier run's, or one this run made for another slot or item) counts as no failure.
std::unique_ptr<Operation> ExistingCopyIsNoFailure(std::unique_ptr<Operation> copy);

// Whether the error is a duplicate key's.
bool IsDuplicateKey(const platform::Error& error);

}  // namespace valdrith::db::mysql
