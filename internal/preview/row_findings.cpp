// What one row's pass shows about the row.
#include "internal/preview/row_findings.h"

#include <fmt/format.h>

#include <string_view>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/numbers.h"

namespace valdrith::preview {

namespace {

using db::mysql::ItemEntryOffset;

// The lines that say what went wrong: all but the success lines and the failed statement's
// own text, which the lines after it explain. The row's name, which each line gives after its
// entry ("item 2000012 - Mantle"), is kept in the first line that names it only.
std::string Reasons(const std::vector<std::string>& messages, std::string_view name) {
  const std::string naming = fmt::format(" - {}", name);
  bool named = false;
  std::vector<std::string> reasons;
  for (const std::string& message : messages) {
    if (message.starts_with("Successfully") || message.starts_with("  with new ID") ||
        message.starts_with("Failed to run sql query:")) {
      continue;
    }
    std::string reason = message;
    if (const size_t at = reason.find(naming); !name.empty() && at != std::string::npos) {
      if (named) reason.erase(at, naming.size());
      named = true;
    }
    reasons.push_back(std::move(reason));
  }
  return fmt::format("{}", fmt::join(reasons, " / "));
}

// The source item that is not stored: whether the entry itself is a stored item below the
// offset, as when the offset was left out.
std::optional<Finding> MissingSource(int64_t line, const db::mysql::DbItemCsv& item,
                                     int64_t sourceEntry, const ListWorld& world) {
  if (world.Item(sourceEntry) != nullptr) return std::nullopt;
  if (item.Entry < ItemEntryOffset && world.Item(item.Entry) != nullptr) {
    return Finding{line, fmt::format("entry {}: its source item {} is not stored, but {} itself "
                                     "is: was the 2,000,000 left out?",
                                     item.Entry, sourceEntry, item.Entry), Kind::kFailsRow};
  }
  return Finding{line, fmt::format("entry {}: its source item {} (the entry less 2,000,000) is "
                                   "not stored",
                                   item.Entry, sourceEntry), Kind::kFailsRow};
}

}  // namespace

Findings CheckRow(int64_t line, const db::mysql::DbItemCsv& item, const pass::RowOutcome& outcome,
                  const pass::RowRecord& record, const ListWorld& world,
                  const std::vector<std::string>& messages) {
  Findings findings;
  const int64_t sourceEntry = platform::WrappingSub(item.Entry, ItemEntryOffset);
  if (auto missing = world.read ? MissingSource(line, item, sourceEntry, world) : std::nullopt) {
    findings.push_back(*missing);
  }
  if (const StoredItem* source = world.Item(sourceEntry)) {
    if (source->level && *source->level <= 0) {
      findings.push_back({line, fmt::format("entry {}: its source item {} is at level {}: "
                                            "nothing is scaled from a level of 0 or below",
                                            item.Entry, sourceEntry, *source->level), Kind::kStoresOdd});
    }
    for (const int64_t spell : source->spells) {
      if (world.storedSpells.contains(spell)) continue;
      findings.push_back({line, fmt::format("entry {}: its source item {} names spell {}, which "
                                            "spell_dbc does not hold: the slot keeps the ID",
                                            item.Entry, sourceEntry, spell), Kind::kStoresOdd});
    }
  }
  if (item.ItemLevel && *item.ItemLevel == 0) {
    findings.push_back({line, fmt::format("entry {}: its ItemLevel is blank or 0, which counts "
                                          "as 0: the item is scaled to level 0",
                                          item.Entry), Kind::kStoresOdd});
  }
  const std::string_view qualityLine = "Failed to scale DPS: invalid Quality key: ";
  const bool damageKeptForQuality =
      outcome.damageKept && outcome.damageKept->starts_with(qualityLine);
  if (outcome.qualityWithoutModifier) {
    findings.push_back(
        {line, fmt::format("entry {}: a quality without a modifier: {}", item.Entry,
                           damageKeptForQuality
                               ? *outcome.damageKept
                               : fmt::format("invalid Quality key: {}",
                                             *outcome.qualityWithoutModifier)), Kind::kStoresOdd});
  }
  if (outcome.damageKept && !damageKeptForQuality) {
    findings.push_back({line, fmt::format("entry {}: its damage keeps the stored values: {}",
                                          item.Entry, *outcome.damageKept), Kind::kStoresOdd});
  }
  if (record.state != pass::RowState::kStored && !outcome.runEnding) {
    findings.push_back(
        {line, fmt::format("entry {} would not be stored: {}", item.Entry, Reasons(messages, item.Name)), Kind::kFailsRow});
  }
  return findings;
}

}  // namespace valdrith::preview
