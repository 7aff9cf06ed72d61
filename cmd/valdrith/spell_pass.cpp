/*
 * Answers true for each row, using neither database nor items.
 */
#include "cmd/valdrith/spell_pass.h"

namespace valdrith::cmd {

bool RunSpellPass(db::mysql::MySqlDb&, items::Item&, const db::mysql::DbItemCsv&,
                  const db::mysql::DbItem&, int64_t) {
  return true;
}

}  // namespace valdrith::cmd
