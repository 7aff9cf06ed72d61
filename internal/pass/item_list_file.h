#pragma once

#include <cstdio>
#include <string>

#include "internal/pass/item_list.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// Opens the item list file read-only: it is never created. A file that cannot be opened gives
// "open <path>: <system message>", a folder "open <path>: is a directory", as opening it for writing would.
platform::Result<std::FILE*> OpenItemList(const std::string& path);

// Opens the item list file, reads it whole by the rules of ReadItemList and closes it.
platform::Result<ItemList> ReadItemListFile(const std::string& path);

}  // namespace valdrith::pass
