#include "internal/preview/row_findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "internal/db/mysql/item_constants.h"
#include "internal/platform/numbers.h"

namespace valdrith::preview {

namespace {

bool AnyStartsWith(const std::vector<std::string>& messages, std::string_view start) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.starts_with(start); });
}

// The lines that say what went wrong: all but the success lines and the failed statement's
// own text, which the lines after it explain.
std::string Reasons(const std::vector<std::string>& messages) {
  std::vector<std::string_view> reasons;
  for (const std::string& message : messages) {
    if (message.starts_with("Successfully") || message.starts_with("  with new ID") ||
        message.starts_with("Failed to run sql query:")) {
      continue;
    }
    reasons.push_back(message);
  }
  return fmt::format("{}", fmt::join(reasons, " / "));
}

}  // namespace

Findings CheckRow(int64_t line, const db::mysql::DbItemCsv& item, const pass::RowOutcome& outcome,
                  const std::vector<std::string>& messages) {
  Findings findings;
  const int64_t sourceEntry = platform::WrappingSub(item.Entry, db::mysql::ItemEntryOffset);
  if (AnyStartsWith(messages, "Error finding original item with entry")) {
    if (AnyStartsWith(messages, "Error finding item with direct entry")) {
      findings.push_back({line, fmt::format("entry {}: its source item {} (the entry less "
                                            "2,000,000) is not stored",
                                            item.Entry, sourceEntry)});
    } else {
      findings.push_back({line, fmt::format("entry {}: its source item {} is not stored, but {} "
                                            "itself is: was the 2,000,000 left out?",
                                            item.Entry, sourceEntry, item.Entry)});
    }
  }
  for (const std::string& message : messages) {
    if (message.find("invalid Quality key: ") == std::string::npos) continue;
    findings.push_back({line, fmt::format("entry {}: a quality without a modifier: {}", item.Entry,
                                          message)});
  }
  if (!outcome.stored && !outcome.runEnding) {
    findings.push_back(
        {line, fmt::format("entry {} would not be stored: {}", item.Entry, Reasons(messages))});
  }
  return findings;
}

}  // namespace valdrith::preview
