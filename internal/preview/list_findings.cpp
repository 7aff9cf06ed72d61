/*
 * Turns what can be told from a list's header, its repeated entries, its raw text or the tier into
 * findings, without stopping anything itself. CheckList and CheckRepeats need a list that was
 * parsed, and CheckRepeats also the record of what became of each row; ExplainUnreadableList works
 * on the raw text, for when parsing gave no list. The functions keep no state between calls, so
 * they can be called in any order. Apart from the mark's explanation, the header checks come down
 * to two guesses: semicolons used as separators, and a column name that is nearly right.
 */
#include "internal/preview/list_findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "internal/config/modifiers.h"
#include "internal/db/mysql/row_records.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"

namespace valdrith::preview {

namespace {

using platform::Lower;

// The search in NearestColumn starts at one more than this, so a column three edits away is not
// suggested.
constexpr size_t kMostEdits = 2;

// Insertions, deletions and substitutions that turn one text into the other.
size_t EditDistance(std::string_view from, std::string_view to) {
  // Only two rows of the distance table are kept: previous[j] is the cost of turning the first i -
  // 1 characters of `from` into the first j of `to`, and current[j] the same for i characters.
  std::vector<size_t> previous(to.size() + 1);
  std::vector<size_t> current(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The row just filled becomes `previous`, which is why the result is read from there; with an
    // empty `from` the loop never runs and the result is the length of `to`.
    std::swap(previous, current);
  }
  return previous[to.size()];
}

// A header whose cells hold semicolons, as many or more of them than there are cells.
bool LooksSemicolonSeparated(const std::vector<std::string>& headers) {
  size_t semicolons = 0;
  for (const std::string& header : headers) {
    semicolons += static_cast<size_t>(std::count(header.begin(), header.end(), ';'));
  }
  // "entry;name;level" is one cell with two semicolons, so 2 >= 1 holds; a single semicolon among
  // five cells does not count.
  return semicolons > 0 && semicolons >= headers.size();
}

// The same for the header's line as written: more semicolons than commas.
bool LineLooksSemicolonSeparated(std::string_view line) {
  const auto semicolons = std::count(line.begin(), line.end(), ';');
  return semicolons > 0 && semicolons > std::count(line.begin(), line.end(), ',');
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string_view> NearestColumn(std::string_view header) {
  // Both sides are lowered, so a header that differs only in case is 0 edits away and beats every
  // misspelling.
  const std::string wanted = Lower(header);
  std::optional<std::string_view> nearest;
  size_t nearestEdits = kMostEdits + 1;
  for (const auto& field : db::mysql::DbItemCsvFields()) {
    const size_t edits = EditDistance(wanted, Lower(field.column));
    // Strictly fewer edits are needed, so among equally near columns the first in field order
    // stays.
    if (edits < nearestEdits) {
      // The view is of the field's own name, not of the lowered copy, which is gone after the
      // comparison.
      nearest = field.column;
      nearestEdits = edits;
    }
  }
  return nearest;
}

Findings CheckList(const pass::ItemList& list) {
  Findings findings;
  const std::vector<std::string>& headers = list.Headers();
  const int64_t headerLine = list.HeaderLine();
  if (LooksSemicolonSeparated(headers)) {
    std::vector<std::string> read;
    for (size_t index = 0; index < headers.size(); ++index) {
      // Some cells may still be read: "entry,name;x;y" gives the cells "entry" and "name;x;y",
      // with two semicolons for two cells, and then only "entry" is named.
      if (list.HeadersRead()[index]) read.push_back(platform::Quote(headers[index]));
    }
    findings.push_back(
        {headerLine, fmt::format("the header looks separated by \";\", but the list must be "
                                 "comma-separated: {} (save it as CSV with commas)",
                                 read.empty() ? "no column is read"
                                              : fmt::format("only {} is read", fmt::join(read, ", "))), Kind::kFailsRow});
    // The cells are not real columns here, so the checks on single headers below would only add
    // noise.
    return findings;
  }
  for (size_t index = 0; index < headers.size(); ++index) {
    if (list.HeadersRead()[index]) continue;
    const std::string quoted = platform::Quote(headers[index]);
    if (const auto column = NearestColumn(headers[index])) {
      findings.push_back({headerLine, fmt::format("header {} is not read: did you mean \"{}\"? "
                                                  "(letter case counts)",
                                                  quoted, *column), Kind::kStoresOdd});
    } else {
      findings.push_back({headerLine, fmt::format("header {} is not read by valdrith", quoted), Kind::kStoresOdd});
    }
  }
  return findings;
}

// `rows` is matched to the list by index, so it must hold a record for each row of the list, in
// the same order.
RepeatFindings CheckRepeats(const pass::ItemList& list, std::span<const pass::RowRecord> rows) {
  RepeatFindings repeats;
  repeats.standsFromLine.assign(list.size(), 0);
  std::map<int64_t, int64_t> lastLine;    // entry -> the line of its latest row
  std::map<int64_t, int64_t> storedLine;  // entry -> the line of its latest row stored
  for (size_t row = 0; row < list.size(); ++row) {
    const int64_t entry = list[row].Entry;
    const int64_t line = list.Line(row);
    const pass::RowState state = rows[row].state;
    const auto earlier = lastLine.find(entry);
    // A row that was not processed gets no finding, but it is still noted in lastLine, so a later
    // repeat names its line.
    if (earlier != lastLine.end() && state != pass::RowState::kNotProcessed) {
      std::string what = "this later row wins";
      if (state != pass::RowState::kStored) {
        const auto stands = storedLine.find(entry);
        what = stands == storedLine.end()
                   ? "this row would not be stored, and no earlier row of the entry is"
                   : fmt::format("this row would not be stored, so what line {} stored stands",
                                 stands->second);
      }
      repeats.findings.push_back(
          {line, fmt::format("entry {} repeats line {}: {}", entry, earlier->second, what), Kind::kInformation});
    }
    // Noted only after the finding is written: `earlier` points at this same map value, and the
    // row would otherwise be said to repeat its own line.
    lastLine[entry] = line;
    if (state == pass::RowState::kStored) storedLine[entry] = line;
  }
  // What stands under an entry at the end is what its last row stored wrote.
  for (size_t row = 0; row < list.size(); ++row) {
    if (rows[row].state == pass::RowState::kStored) continue;
    if (const auto stands = storedLine.find(list[row].Entry); stands != storedLine.end()) {
      repeats.standsFromLine[row] = stands->second;
    }
  }
  return repeats;
}

std::optional<std::string> ExplainUnreadableList(std::string_view content) {
  const bool marked = content.starts_with(kByteOrderMark);
  if (marked) content.remove_prefix(kByteOrderMark.size());
  int64_t line = 1;
  while (content.starts_with("\n") || content.starts_with("\r\n")) {
    content.remove_prefix(content.starts_with("\n") ? 1 : 2);
    ++line;
  }
  // Without a line break, find gives npos and the whole content is taken as the header.
  const std::string_view header = content.substr(0, content.find('\n'));
  if (LineLooksSemicolonSeparated(header)) {
    return fmt::format("{}: the header looks separated by \";\", but the list must be "
                       "comma-separated (save it as CSV with commas)",
                       line);
  }
  if (marked && line == 1 && header.starts_with('"')) {
    return fmt::format("{}: the file starts with a byte order mark (the bytes EF BB BF) before "
                       "a quoted header, which the list cannot take: save it without the mark",
                       line);
  }
  return std::nullopt;
}

std::optional<Finding> CheckTier(int64_t tier) {
  using config::kHighestGearTier;
  using config::kLowestGearTier;
  if (tier >= kLowestGearTier && tier <= kHighestGearTier) return std::nullopt;
  return Finding{0, fmt::format("tier {} is outside {} to {}: stats and spells are scaled by a "
                                "factor of 1.0",
                                tier, kLowestGearTier, kHighestGearTier), Kind::kStoresOdd};
}

}  // namespace valdrith::preview
