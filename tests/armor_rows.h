#pragma once

// A plain world for runs whose rows only need to be many: armor items 1 to n, and the list that
// makes a stronger copy of each (entry + 2,000,000, "Row n", item level 200).

#include <string>

namespace valdrith::testing {

struct ArmorRows {
  std::string insert;  // the INSERT of the source items
  std::string list;    // the item list file
};

ArmorRows PlainArmorRows(int count);

}  // namespace valdrith::testing
