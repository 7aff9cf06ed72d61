#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

#include "internal/db/mysql/db_item_csv.h"
#include "internal/platform/error.h"

namespace valdrith::cmd {

// Reads the whole item list file, from its start, into records in file order. The first
// fault anywhere in the file ends the reading with an error and no records.
platform::Result<std::vector<db::mysql::DbItemCsv>> ReadItemList(std::FILE* itemsFile);

// The same rules over the file's content.
platform::Result<std::vector<db::mysql::DbItemCsv>> ParseItemList(std::string_view content);

}  // namespace valdrith::cmd
