#include "internal/preview/row_findings.h"

#include <fmt/format.h>

#include <string_view>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/numbers.h"

namespace valdrith::preview {

namespace {

using db::mysql::ItemEntryOffset;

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

// The source item that is not stored: whether the entry itself is a stored item below the
// offset, as when the offset was left out.
std::optional<Finding> MissingSource(int64_t line, const db::mysql::DbItemCsv& item,
                                     int64_t sourceEntry, const ListWorld& world) {
  if (world.Item(sourceEntry) != nullptr) return std::nullopt;
  if (item.Entry < ItemEntryOffset && world.Item(item.Entry) != nullptr) {
    return Finding{line, fmt::format("entry {}: its source item {} is not stored, but {} itself "
                                     "is: was the 2,000,000 left out?",
                                     item.Entry, sourceEntry, item.Entry)};
  }
  return Finding{line, fmt::format("entry {}: its source item {} (the entry less 2,000,000) is "
                                   "not stored",
                                   item.Entry, sourceEntry)};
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
                                            item.Entry, sourceEntry, *source->level)});
    }
    for (const int64_t spell : source->spells) {
      if (world.storedSpells.contains(spell)) continue;
      findings.push_back({line, fmt::format("entry {}: its source item {} names spell {}, which "
                                            "spell_dbc does not hold: the slot keeps the ID",
                                            item.Entry, sourceEntry, spell)});
    }
  }
  if (item.ItemLevel && *item.ItemLevel == 0) {
    findings.push_back({line, fmt::format("entry {}: its ItemLevel is blank or 0, which counts "
                                          "as 0: the item is scaled to level 0",
                                          item.Entry)});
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
                                             *outcome.qualityWithoutModifier))});
  }
  if (outcome.damageKept && !damageKeptForQuality) {
    findings.push_back({line, fmt::format("entry {}: its damage keeps the stored values: {}",
                                          item.Entry, *outcome.damageKept)});
  }
  if (record.state != pass::RowState::kStored && !outcome.runEnding) {
    findings.push_back(
        {line, fmt::format("entry {} would not be stored: {}", item.Entry, Reasons(messages))});
  }
  return findings;
}

}  // namespace valdrith::preview
