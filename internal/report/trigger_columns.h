#pragma once

// The columns of the tables a run writes that their triggers set as a row is written: there
// the tables hold the trigger's value, not the pass's, and the report does not hold it against
// the pass.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/platform/error.h"

namespace valdrith::report {

struct TriggerColumns {
  std::set<std::string> item;   // of the destination item table, lower case
  std::set<std::string> spell;  // of the destination spell table, lower case
  std::vector<std::string> described;  // "armor of item_template_new_vendor (trigger t)"
};

// The columns that a trigger body assigns (SET NEW.x = …, NEW.y := …), lower case.
std::set<std::string> ColumnsSetBy(std::string_view body);

// The triggers of the destination tables that the account may see, and what they set.
platform::Result<TriggerColumns> ReadTriggerColumns(db::mysql::MySqlDb& db);

}  // namespace valdrith::report
