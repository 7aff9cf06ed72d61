#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/preview/findings.h"
#include "internal/pass/item_list.h"

namespace valdrith::preview {

// What the list alone shows: header cells that no field takes (with the column that differs
// from one only in letter case or by one or two letters), a header that looks separated by
// semicolons, and entries that repeat an earlier row's (the later row wins).
Findings CheckList(const pass::ItemList& list);

// A tier that scales nothing: outside 1 to 5 every factor is 1.0.
std::optional<Finding> CheckTier(int64_t tier);

// The column of the list that `header` most likely means: the same letters in another case, or
// within two letters' edits; none when no column is that close.
std::optional<std::string_view> NearestColumn(std::string_view header);

}  // namespace valdrith::preview
