#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "internal/preview/findings.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"

namespace valdrith::preview {

// What the list's header shows: cells that no field takes (with the column that differs from
// one only in letter case or by one or two letters), or a header that looks separated by
// semicolons; on the header's own line.
Findings CheckList(const pass::ItemList& list);

// Entries that repeat an earlier row's, by what became of each row: the later row wins when it
// is stored, else what an earlier row stored stands. For each row not stored, the line whose
// row stored what stands under its entry at the end (0 when none did).
struct RepeatFindings {
  Findings findings;
  std::vector<int64_t> standsFromLine;
};
RepeatFindings CheckRepeats(const pass::ItemList& list, std::span<const pass::RowRecord> rows);

// Why a list that cannot be read may have failed, from its first lines alone: a header
// separated by semicolons (an export whose cells hold commas or quotes cannot be read as one),
// or a byte order mark before a quoted header; "<line>: <text>".
std::optional<std::string> ExplainUnreadableList(std::string_view content);

// A tier that scales nothing: outside 1 to 5 every factor is 1.0.
std::optional<Finding> CheckTier(int64_t tier);

// The column of the list that `header` most likely means: the same letters in another case, or
// within two letters' edits; none when no column is that close.
std::optional<std::string_view> NearestColumn(std::string_view header);

}  // namespace valdrith::preview
