#pragma once

#include <string>

#include "cmd/valdrith/item_list.h"
#include "internal/platform/error.h"

namespace valdrith::cmd {

// Opens the item list file read-only (it is never created), reads it whole by the rules of
// ReadItemList and closes it. A file that cannot be opened gives
// "open <path>: <system message>", a folder "read <path>: is a directory".
platform::Result<ItemList> ReadItemListFile(const std::string& path);

}  // namespace valdrith::cmd
