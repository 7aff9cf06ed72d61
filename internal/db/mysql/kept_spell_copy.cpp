// The copy of a row's source spell that keeps a copy stored under the new ID already (a re-run,
// or a spell that several items carry), in the form that the connection's batching and the
// destination's triggers allow.

#include <fmt/format.h>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/db/mysql/writes/row_operations.h"

namespace valdrith::db::mysql {

std::unique_ptr<Operation> MySqlDb::CopySpellKeepingExistingOperation(std::string_view sourceTable,
                                                                      std::string_view destTable,
                                                                      int64_t spellId,
                                                                      int64_t newId) {
  // A BEFORE INSERT trigger of the destination runs for a row that meets a stored key, and may
  // refuse it, and the kept copy would run its update triggers too: where the table has such
  // triggers, only the plain copy meets them as the row's copy always has.
  const ExistingCopy existing =
      batching_ == Batching::kOnePerRoundTrip || HasWriteTriggers(destTable)
          ? ExistingCopy::kFailsItsStatement
          : ExistingCopy::kChangesNoRow;
  return mysql::CopySpellKeepingExistingOperation(sourceTable, destTable, spellId, newId,
                                                  existing);
}

bool MySqlDb::HasWriteTriggers(std::string_view table) {
  auto& known = writeTriggers_[std::string(table)];
  if (!known) {
    bool found = true;  // unless the server says otherwise
    const platform::Status read = ReadRows(
        fmt::format("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA "
                    "= DATABASE() AND EVENT_OBJECT_TABLE = '{}' AND EVENT_MANIPULATION IN "
                    "('INSERT', 'UPDATE')",
                    table),
        [&found](std::span<const std::optional<std::string_view>> row) {
          found = !row.empty() && row[0] && *row[0] != "0";
        });
    if (!read) return true;  // asked again at the next copy
    known = found;
  }
  return *known;
}

}  // namespace valdrith::db::mysql
