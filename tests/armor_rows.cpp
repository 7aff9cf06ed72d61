// A plain world of armor items and its list.

#include "tests/armor_rows.h"

#include <fmt/format.h>

namespace valdrith::testing {

ArmorRows PlainArmorRows(int count) {
  ArmorRows rows{"INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
                 "armor) VALUES ",
                 "entry,name,ItemLevel\n"};
  for (int n = 1; n <= count; ++n) {
    rows.insert += fmt::format("{}({}, 'Item {}', 4, 4, 3, 100, 500)", n == 1 ? "" : ",", n, n);
    rows.list += fmt::format("{},Row {},200\n", 2'000'000 + n, n);
  }
  return rows;
}

}  // namespace valdrith::testing
