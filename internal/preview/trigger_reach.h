// Whether the destinations' triggers could write outside the preview's transaction: each
// trigger is followed into what it reaches (the routines it calls, the views it names, the
// triggers of the tables it writes), as far as the account may read them.
#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::preview {

struct DestinationTrigger {
  std::string name;
  std::string table;
  std::optional<std::string> body;  // none when the account may not read it
};

// Why no preview can be made: a trigger that writes, directly or through what it reaches, to a
// table that cannot roll back, or that reaches what the account cannot see into (a routine or
// view it may not read, SQL built as it runs), which counts as writing there. None when every
// trigger's writes roll back (a trigger that only reads such a table is fine).
platform::Result<std::optional<std::string>> RefuseWritesOutside(
    MYSQL* connection, const std::vector<DestinationTrigger>& triggers);

}  // namespace valdrith::preview
