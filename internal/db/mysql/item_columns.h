#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace valdrith::db::mysql {

// The item column list of the item statements: 26 lines, the first a single tab, each other a
// tab and a group of columns. A non-empty prefix qualifies entry, name and displayid.
std::string GetItemFields(std::string_view prefix);

// The 64 item columns in the order of the item column list.
const std::vector<std::string_view>& ItemColumnOrder();

// Splits a column list ("a, b,\n\tc") into its column names.
std::vector<std::string_view> SplitColumnList(std::string_view list);

}  // namespace valdrith::db::mysql
