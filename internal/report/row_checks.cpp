#include "internal/report/row_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/pass/scaling_stage.h"
#include "internal/pass/spell_pass.h"
#include "internal/platform/log.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

// The tables keep damage as FLOAT, read back to six significant digits: a real value stands
// when it agrees with the computed one to that precision.
bool Agree(double computed, double held) {
  return std::fabs(computed - held) <= 1e-5 * std::max({1.0, std::fabs(computed), std::fabs(held)});
}

template <class Value>
bool Agree(const Value& computed, const Value& held) {
  if constexpr (std::is_same_v<Value, std::optional<double>>) {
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

// Every spell column a copy's upsert writes: all after the ID.
std::vector<std::string_view> SpellColumns() {
  std::vector<std::string_view> columns;
  for (const auto& field : db::mysql::DbSpellFields().subspan(1)) columns.push_back(field.column);
  return columns;
}

// The source spells of the row, as the pass loads them: slot by slot, a spell that is not
// stored passed over.
std::vector<spells::Spell> SourceSpells(const ReportRow& row) {
  std::vector<spells::Spell> loaded;
  for (const SpellChange& change : row.spells) {
    if (!change.oldSpell || change.oldId == 0 || change.oldId == -1) continue;
    spells::Spell spell;
    static_cast<DbSpell&>(spell) = *change.oldSpell;
    spell.ItemSpellSlot = change.slot;
    loaded.push_back(std::move(spell));
  }
  return loaded;
}

}  // namespace

void RowChecks::Check(ReportRow& row, size_t number) {
  if (!row.outcome || row.outcome->state != pass::RowState::kStored) return;
  if (!row.readError.empty() || !row.stagedRead) return;
  if (!row.staged) {
    row.contradiction = Contradiction{
        std::string(kNotInTables),
        {fmt::format("the log says this run stored it, but {} holds no item under entry {}: the "
                     "log is a preview's, or the item was removed since",
                     db::mysql::kDestItemTable, row.entry)}};
    ++rowsContradicted_;
    return;
  }
  std::vector<std::string> details;
  for (const SpellChange& spell : row.spells) {
    if (spell.newId != spell.oldId && spell.newId != 0 && !spell.newSpell) {
      details.push_back(fmt::format("slot {} points at spell copy {}, which {} does not hold",
                                    spell.slot, spell.newId, db::mysql::kDestSpellTable));
    }
  }
  if (tier_ && !row.source) {
    details.push_back(fmt::format("the pass would skip it now: {} holds no item under entry {}",
                                  db::mysql::kSourceItemTable, row.sourceEntry));
  } else if (tier_) {
    std::vector<std::string> recomputed = Recompute(row, number);
    details.insert(details.end(), recomputed.begin(), recomputed.end());
  }
  if (details.empty()) return;
  row.contradiction = Contradiction{std::string(kChangedSinceRun), std::move(details)};
  ++rowsContradicted_;
}

std::vector<std::string> RowChecks::Recompute(const ReportRow& row, size_t number) {
  // The pass logs as it goes; here its lines say nothing, and are dropped.
  platform::HeldLines quiet;
  const DbItem& source = *row.source;
  items::Item newItem = items::ItemFromDbItem(db::mysql::MergeListedRow(source, row.listed));
  if (auto runEnding = pass::RunItemScalingStage(newItem, row.listed, source, *tier_)) {
    quiet.Discard();
    return {fmt::format("at tier {} the pass would end the run at this row now: {}", *tier_,
                        runEnding->Message())};
  }
  const std::vector<spells::Spell> spells = SourceSpells(row);
  if (!spells.empty() && !pass::HasSpellScalingInputs(newItem, row.listed, source)) {
    quiet.Discard();
    return {"the pass would skip it now: a level or the quality it scales the spells by is not set"};
  }
  const std::vector<pass::ScaledSpell> copies =
      pass::ScaleItemSpells(newItem, source, *tier_, spells);
  quiet.Discard();
  newItem.Entry = row.entry;

  for (const pass::ScaledSpell& copy : copies) {
    CopyExpectation& expected = copies_[copy.copy.ID];
    expected = {number, row.entry, copy.copy, std::nullopt};
    for (const SpellChange& change : row.spells) {
      if (change.newId == copy.copy.ID) expected.held = change.newSpell;
    }
  }
  std::vector<std::string> differences = Differences<DbItem>(
      newItem, *row.staged, db::mysql::DbItemFields(), db::mysql::ItemUpsertColumns());
  for (std::string& difference : differences) {
    difference = fmt::format("at tier {}, {}", *tier_, difference);
  }
  return differences;
}

std::vector<RowChecks::ChangedCopy> RowChecks::Finish() const {
  std::vector<ChangedCopy> found;
  const std::vector<std::string_view> columns = SpellColumns();
  for (const auto& [id, copy] : copies_) {
    // A copy that its row's slot does not find is that row's contradiction: the slot names
    // another spell, or the copy is gone.
    if (!copy.held) continue;
    const std::string owner = fmt::format("spell copy {} (the scaling of row {}, {}) is {}", id,
                                          copy.number, copy.entry, kChangedSinceRun);
    const std::vector<std::string> differences =
        Differences<DbSpell>(copy.computed, *copy.held, db::mysql::DbSpellFields(), columns);
    if (differences.empty()) continue;
    found.push_back({id, fmt::format("{} at tier {}: {}", owner, *tier_, fmt::join(differences, "; "))});
  }
  return found;
}

}  // namespace valdrith::report
