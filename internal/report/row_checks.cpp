// What the tables hold, held against what a run's log says of each row.

#include "internal/report/row_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <type_traits>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/pass/scaling_stage.h"
#include "internal/pass/spell_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/text.h"
#include "internal/report/entry_writers.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

// The tables keep damage as FLOAT, read back to six significant digits: a real value stands
// when it agrees with the computed one to that precision.
bool Agree(double computed, double held) {
  // The tolerance is relative above a magnitude of 1 and a flat 1e-5 below it. Computed 120.5
  // against held 120.501 differs by 0.001, within the allowed 0.0012, and agrees; 120.51 does not.
  return std::fabs(computed - held) <= 1e-5 * std::max({1.0, std::fabs(computed), std::fabs(held)});
}

template <class Value>
bool Agree(const Value& computed, const Value& held) {
  if constexpr (std::is_same_v<Value, std::optional<double>>) {
    // NULL agrees only with NULL, so a NULL against a 0 counts as a difference.
    if (!computed || !held) return computed.has_value() == held.has_value();
    return Agree(*computed, *held);
  } else {
    return computed == held;
  }
}

template <class Value>
std::string Shown(const Value& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return fmt::format("\"{}\"", value);
  } else if constexpr (std::is_same_v<Value, int64_t>) {
    return fmt::format("{}", value);
  } else {
    // What is neither a string nor an int64_t must be an optional, as it is tested and then
    // dereferenced.
    return value ? fmt::format("{}", *value) : std::string("NULL");
  }
}

// "armor: 1200 by the pass, 600 in the table", for each field of `fields` in which they differ.
template <class Record, class Columns>
std::vector<std::string> Differences(const Record& computed, const Record& held,
                                     std::span<const db::mysql::Field<Record>> fields,
                                     const Columns& columns) {
  std::vector<std::string> differences;
  for (const std::string_view column : columns) {
    const db::mysql::Field<Record>* field = db::mysql::FieldOfColumn(fields, column);
    if (field == nullptr) continue;
    // The field holds a pointer to member of one of several types; the lambda is built for each,
    // so Agree and Shown must accept them all.
    std::visit(
        [&](auto member) {
          if (Agree(computed.*member, held.*member)) return;
          differences.push_back(fmt::format("{}: {} by the pass, {} in the table", column,
                                            Shown(computed.*member), Shown(held.*member)));
        },
        field->member);
  }
  return differences;
}

// The columns of `all` that no trigger sets; `set` holds the trigger-set ones, lower case.
template <class Columns>
std::vector<std::string_view> HeldColumns(const Columns& all, const std::set<std::string>& set) {
  std::vector<std::string_view> held;
  for (const std::string_view column : all) {
    if (!set.contains(platform::Lower(column))) held.push_back(column);
  }
  return held;
}

// Every spell column a copy's upsert writes: all after the ID.
std::vector<std::string_view> SpellColumns() {
  std::vector<std::string_view> columns;
  // This relies on the ID being the first field: with another field ahead of it, that one would go
  // unchecked and the ID would be compared.
  for (const auto& field : db::mysql::DbSpellFields().subspan(1)) columns.push_back(field.column);
  return columns;
}

// The source spells of the row, as the pass loads them: slot by slot, a spell that is not
// stored passed over.
std::vector<spells::Spell> SourceSpells(const ReportRow& row) {
  std::vector<spells::Spell> loaded;
  for (const SpellChange& change : row.spells) {
    // An ID of -1 counts as no spell here, although the row reader looks it up like any other
    // nonzero ID.
    if (!change.oldSpell || change.oldId == 0 || change.oldId == -1) continue;
    spells::Spell spell;
    static_cast<DbSpell&>(spell) = *change.oldSpell;
    spell.ItemSpellSlot = change.slot;
    loaded.push_back(std::move(spell));
  }
  return loaded;
}

}  // namespace

RowChecks::RowChecks(std::optional<int64_t> tier, const TriggerColumns& triggers)
    : tier_(tier),
      itemColumns_(HeldColumns(db::mysql::ItemUpsertColumns(), triggers.item)),
      spellColumns_(HeldColumns(SpellColumns(), triggers.spell)) {}

void RowChecks::Check(ReportRow& row, size_t number, bool laterMayHaveWritten) {
  if (!row.outcome || !row.readError.empty() || !row.stagedRead) return;
  if (EndsWithFailedCommit(*row.outcome, row.listed)) {
    JudgeLostCommit(row, number, laterMayHaveWritten);
    return;
  }
  if (row.outcome->state != pass::RowState::kStored) return;
  if (!row.staged) {
    row.contradiction = Contradiction{
        std::string(kNotInTables),
        {fmt::format("the log says this run stored it, but {} holds no item under entry {}: the "
                     "log is a preview's, or the item was removed since",
                     db::mysql::kDestItemTable, row.entry)}};
    ++rowsContradicted_;
    // The copies it wrote are still its: no earlier row's scaling is held against them.
    if (tier_ && row.source && !laterMayHaveWritten) KeepCopies(row, number, Recompute(row).copies);
    return;
  }
  std::vector<std::string> details;
  for (const SpellChange& spell : row.spells) {
    if (spell.newId != spell.oldId && spell.newId != 0 && !spell.newSpell) {
      details.push_back(fmt::format("slot {} points at spell copy {}, which {} does not hold",
                                    spell.slot, spell.newId, db::mysql::kDestSpellTable));
    }
  }
  if (tier_ && !laterMayHaveWritten) {
    if (!row.source) {
      details.push_back(fmt::format("the pass would skip it now: {} holds no item under entry {}",
                                    db::mysql::kSourceItemTable, row.sourceEntry));
    } else {
      Recomputed recomputed = Recompute(row);
      details.insert(details.end(), recomputed.differences.begin(), recomputed.differences.end());
      KeepCopies(row, number, recomputed.copies);
    }
  }
  if (details.empty()) return;
  row.contradiction = Contradiction{std::string(kChangedSinceRun), std::move(details)};
  ++rowsContradicted_;
}

// A commit whose answer was lost stored the row whole or not at all: the tables tell which,
// where they hold exactly what the row computes.
void RowChecks::JudgeLostCommit(ReportRow& row, size_t number, bool laterMayHaveWritten) {
  // Nothing stands under the entry, or a later row's values do.
  if (!row.staged || laterMayHaveWritten) return;
  if (!tier_ || !row.source) {
    row.lostCommit = LostCommit::kUnknown;
    return;
  }
  const Recomputed recomputed = Recompute(row);
  const bool copiesAgree = std::all_of(
      recomputed.copies.begin(), recomputed.copies.end(),
      [](const CopyCheck& copy) { return copy.held && copy.differences.empty(); });
  if (!recomputed.differences.empty() || !copiesAgree) {
    row.lostCommit = LostCommit::kNotThisRuns;
    return;
  }
  row.lostCommit = LostCommit::kStored;
  row.outcome->state = pass::RowState::kStored;
  KeepCopies(row, number, recomputed.copies);
}

RowChecks::Recomputed RowChecks::Recompute(const ReportRow& row) const {
  // The pass logs as it goes; here its lines say nothing, and are dropped.
  platform::HeldLines quiet;
  const DbItem& source = *row.source;
  items::Item newItem = items::ItemFromDbItem(db::mysql::MergeListedRow(source, row.listed));
  if (auto runEnding = pass::RunItemScalingStage(newItem, row.listed, source, *tier_)) {
    quiet.Discard();
    return {{fmt::format("at tier {} the pass would end the run at this row now: {}", *tier_,
                         runEnding->Message())},
            {}};
  }
  const std::vector<spells::Spell> spells = SourceSpells(row);
  if (!spells.empty() && !pass::HasSpellScalingInputs(newItem, row.listed, source)) {
    quiet.Discard();
    return {{"the pass would skip it now: a level or the quality it scales the spells by is not set"},
            {}};
  }
  const std::vector<pass::ScaledSpell> copies =
      pass::ScaleItemSpells(newItem, source, *tier_, spells);
  quiet.Discard();
  newItem.Entry = row.entry;

  Recomputed recomputed;
  for (const pass::ScaledSpell& copy : copies) {
    CopyCheck& check = recomputed.copies.emplace_back(CopyCheck{copy.copy.ID, false, {}});
    for (const SpellChange& change : row.spells) {
      if (change.newId != copy.copy.ID || !change.newSpell) continue;
      check.held = true;
      check.differences =
          Differences<DbSpell>(copy.copy, *change.newSpell, db::mysql::DbSpellFields(), spellColumns_);
    }
  }
  if (row.staged) {
    recomputed.differences =
        Differences<DbItem>(newItem, *row.staged, db::mysql::DbItemFields(), itemColumns_);
  }
  for (std::string& difference : recomputed.differences) {
    difference = fmt::format("at tier {}, {}", *tier_, difference);
  }
  return recomputed;
}

void RowChecks::KeepCopies(const ReportRow& row, size_t number,
                           const std::vector<CopyCheck>& copies) {
  for (const CopyCheck& copy : copies) {
    CopyWord word{copy.id, static_cast<uint32_t>(number),
                  copy.held ? CopyWord::kAsComputed : CopyWord::kNotHeld};
    // A copy that many rows share has its word replaced in place, and its text's room reused.
    uint32_t& last = lastWord_[static_cast<uint64_t>(copy.id) % lastWord_.size()];
    CopyWord* replaced = last != kNoWord && copyWords_[last].id == copy.id ? &copyWords_[last] : nullptr;
    int32_t room = replaced != nullptr ? replaced->changedText : CopyWord::kNotHeld;
    if (copy.held && !copy.differences.empty()) {
      if (room < 0) {
        room = static_cast<int32_t>(changedTexts_.size());
        changedTexts_.emplace_back();
      }
      changedTexts_[static_cast<size_t>(room)] = fmt::format(
          "spell copy {} (the scaling of row {}, {}) is {} at tier {}: {}", copy.id, number,
          row.entry, kChangedSinceRun, *tier_, fmt::join(copy.differences, "; "));
      word.changedText = room;
    } else if (room >= 0) {
      std::string().swap(changedTexts_[static_cast<size_t>(room)]);
    }
    if (replaced != nullptr) {
      *replaced = word;
      continue;
    }
    last = static_cast<uint32_t>(copyWords_.size());
    copyWords_.push_back(word);
  }
}

std::vector<RowChecks::ChangedCopy> RowChecks::Finish() {
  // In place, by copy and then row: a long list's words take no second buffer.
  std::sort(copyWords_.begin(), copyWords_.end(), [](const CopyWord& a, const CopyWord& b) {
    return a.id != b.id ? a.id < b.id : a.number < b.number;
  });
  std::vector<ChangedCopy> found;
  for (size_t at = 0; at < copyWords_.size(); ++at) {
    const CopyWord& word = copyWords_[at];
    // A copy's last word stands: the row that stored it last.
    if (at + 1 < copyWords_.size() && copyWords_[at + 1].id == word.id) continue;
    // A copy that its row's slot does not find is that row's contradiction: the slot names
    // another spell, or the copy is gone, or the row's item is.
    if (word.changedText < 0) continue;
    found.push_back({word.id, std::move(changedTexts_[static_cast<size_t>(word.changedText)])});
  }
  copyWords_.clear();
  changedTexts_.clear();
  lastWord_.fill(kNoWord);
  return found;
}

}  // namespace valdrith::report
