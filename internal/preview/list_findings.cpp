#include "internal/preview/list_findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "internal/config/modifiers.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/platform/quote.h"

namespace valdrith::preview {

namespace {

constexpr size_t kMostEdits = 2;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Insertions, deletions and substitutions that turn one text into the other.
size_t EditDistance(std::string_view from, std::string_view to) {
  std::vector<size_t> previous(to.size() + 1);
  std::vector<size_t> current(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[to.size()];
}

// A header row whose one cell holds semicolons, or that holds more of them than commas.
bool LooksSemicolonSeparated(const std::vector<std::string>& headers) {
  size_t semicolons = 0;
  for (const std::string& header : headers) {
    semicolons += static_cast<size_t>(std::count(header.begin(), header.end(), ';'));
  }
  return semicolons > 0 && semicolons >= headers.size();
}

}  // namespace

std::optional<std::string_view> NearestColumn(std::string_view header) {
  const std::string wanted = Lower(header);
  std::optional<std::string_view> nearest;
  size_t nearestEdits = kMostEdits + 1;
  for (const auto& field : db::mysql::DbItemCsvFields()) {
    const size_t edits = EditDistance(wanted, Lower(field.column));
    if (edits < nearestEdits) {
      nearest = field.column;
      nearestEdits = edits;
    }
  }
  return nearest;
}

Findings CheckList(const pass::ItemList& list) {
  Findings findings;
  const std::vector<std::string>& headers = list.Headers();
  if (LooksSemicolonSeparated(headers)) {
    findings.push_back({1, "the header looks separated by \";\", but the list must be "
                           "comma-separated: no column is read (save it as CSV with commas)"});
  } else {
    for (size_t index = 0; index < headers.size(); ++index) {
      if (list.HeadersRead()[index]) continue;
      const std::string quoted = platform::Quote(headers[index]);
      if (const auto column = NearestColumn(headers[index])) {
        findings.push_back({1, fmt::format("header {} is not read: did you mean \"{}\"? (letter "
                                           "case counts)",
                                           quoted, *column)});
      } else {
        findings.push_back({1, fmt::format("header {} is not read by valdrith", quoted)});
      }
    }
  }

  std::map<int64_t, int64_t> firstLine;  // entry -> the line of its latest row
  for (size_t row = 0; row < list.size(); ++row) {
    const int64_t entry = list[row].Entry;
    const auto [earlier, fresh] = firstLine.try_emplace(entry, list.Line(row));
    if (fresh) continue;
    findings.push_back({list.Line(row), fmt::format("entry {} repeats line {}: this later row "
                                                    "wins",
                                                    entry, earlier->second)});
    earlier->second = list.Line(row);
  }
  return findings;
}

std::optional<Finding> CheckTier(int64_t tier) {
  using config::kHighestGearTier;
  using config::kLowestGearTier;
  if (tier >= kLowestGearTier && tier <= kHighestGearTier) return std::nullopt;
  return Finding{0, fmt::format("tier {} is outside {} to {}: stats and spells are scaled by a "
                                "factor of 1.0",
                                tier, kLowestGearTier, kHighestGearTier)};
}

}  // namespace valdrith::preview
