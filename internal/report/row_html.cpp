/*
 * Turns one ReportRow into the HTML of one table row. RenderRow builds the cells from small
 * helpers that each return a fragment of finished HTML, most of them an old → new pair taken from
 * the source item and the staged item. Text that comes from the database, the list or the log goes
 * through Escape where it enters a fragment, and the joining helpers then pass it on untouched.
 * The row must already be judged, since the state and the notes are read from its outcome,
 * contradiction and lost-commit verdict.
 */
#include "internal/report/row_html.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/report/html.h"
#include "internal/report/item_view.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

// This is markup already, so a helper that returns it must not have its result escaped again.
constexpr std::string_view kNothing = "<span class=\"none\">—</span>";

// "old → new". A cell's lines are parted by line feeds, which the style sheet keeps: the
// fewer elements a row has, the quicker a long list opens.
std::string Change(std::string_view oldHtml, std::string_view newHtml) {
  // Both sides go in as they are: a caller escapes any name before it gets here.
  return fmt::format("{} → {}", oldHtml, newHtml);
}

// A new value that is lower than the source's.
std::string Lower(std::string_view newHtml) {
  return fmt::format("<span class=\"down\" title=\"lower than the source's\">{} ▼</span>",
                     newHtml);
}

// Only a NULL column shows the dash; a stored 0 prints as 0.
std::string Integer(const std::optional<int64_t>& value) {
  return value ? fmt::format("{}", *value) : std::string(kNothing);
}

std::string Quality(const std::optional<DbItem>& item) {
  if (!item || !item->Quality) return std::string(kNothing);
  return LookOfQuality(*item->Quality).name;
}

// The entry is passed apart from the item, and the name is the one part escaped here. An item
// without a quality gets an empty class, not a missing span.
std::string ItemName(const DbItem& item, int64_t entry) {
  const std::string quality = item.Quality ? LookOfQuality(*item.Quality).cssClass : "";
  return fmt::format("<span class=\"{}\">{}</span> {}", quality, Escape(item.Name), entry);
}

// `get` of both items, old → new; the new one marked when `lower` holds of the two.
template <class Get>
std::string Field(const ReportRow& row, Get get, bool (*lower)(const DbItem&, const DbItem&) = nullptr) {
  const auto value = [&](const std::optional<DbItem>& item) {
    return item ? get(*item) : std::string(kNothing);
  };
  std::string newValue = value(row.staged);
  // The comparison dereferences both items, so it runs only when both are there; with one side
  // missing nothing is marked.
  if (lower != nullptr && row.source && row.staged && lower(*row.source, *row.staged)) {
    newValue = Lower(newValue);
  }
  return Change(value(row.source), newValue);
}

std::string Armor(const ReportRow& row) {
  // One armored side is enough, so an item that is an armor piece on one side only still shows its
  // change. An empty string leaves the cell blank, unlike the dash, which stands for a missing
  // value.
  const bool armored =
      (row.source && IsArmorPiece(*row.source)) || (row.staged && IsArmorPiece(*row.staged));
  if (!armored) return "";
  return Field(row, [](const DbItem& item) { return Integer(item.Armor); }, LowerArmor);
}

// Each end stands alone: a low of 10 with a NULL high reads 10–?.
std::string Range(const std::optional<double>& low, const std::optional<double>& high) {
  return fmt::format("{}–{}", low ? Number(*low) : "?", high ? Number(*high) : "?");
}

std::string Damage(const ReportRow& row) {
  const bool weapon =
      (row.source && IsWeapon(*row.source)) || (row.staged && IsWeapon(*row.staged));
  if (!weapon) return "";
  // Both ends must be set and nonzero: a second damage of 0 to 5 counts as unused.
  const auto secondInUse = [](const DbItem& item) {
    return item.MinDmg2.value_or(0) != 0 && item.MaxDmg2.value_or(0) != 0;
  };
  std::string out =
      Field(row, [](const DbItem& item) { return Range(item.MinDmg1, item.MaxDmg1); }) + "\n";
  // Either side using the second damage brings the line in, so one that appears or disappears
  // between source and staged item is still shown.
  if ((row.source && secondInUse(*row.source)) || (row.staged && secondInUse(*row.staged))) {
    out += Field(row, [](const DbItem& item) { return Range(item.MinDmg2, item.MaxDmg2); }) +
           "\n";
  }
  out += "DPS " + Field(
                      row,
                      [](const DbItem& item) {
                        const auto dps = Dps(item);
                        return dps ? fmt::format("{:.2f}", *dps) : std::string(kNothing);
                      },
                      LowerDps);
  return out;
}

// The value that the list gives a stat slot (slot from 1), which the tier multiplies; nullopt
// when the list has no column for it.
std::optional<int64_t> ListedStatValue(const ReportRow& row, int slot) {
  // Slots count from 1 and the array from 0, so slot 1 reads index 0. The range is tested before
  // the index is used, and a slot beyond the list's columns gives nullopt.
  const auto slots = db::mysql::StatSlots<db::mysql::DbItemCsv>();
  if (slot < 1 || static_cast<size_t>(slot) > slots.size()) return std::nullopt;
  return row.listed.*slots[static_cast<size_t>(slot - 1)].StatValue;
}

std::string Stats(const ReportRow& row) {
  const auto stat = [](int64_t type, int64_t value) {
    return fmt::format("{} {}", Escape(StatLabel(type)), value);
  };
  std::vector<std::string> lines;
  for (const StatChange& slot : StatChanges(row.source, row.staged)) {
    const std::optional<int64_t> listed = ListedStatValue(row, slot.slot);
    const std::string listedNote =
        listed ? fmt::format(" <span class=\"id\">(listed {})</span>", *listed) : "";
    const std::string oldSide =
        row.source ? stat(slot.oldType, slot.oldValue) : std::string(kNothing);
    std::string newSide(kNothing);
    // With the type unchanged and values 10 and 25 the line reads "10 Name → 25", where Name is
    // the stat's label. Without a source there is no old name to lean on, so the new side carries
    // its own.
    if (row.staged) {
      // The stat's name again only where the slot now holds another stat.
      newSide = row.source && slot.newType == slot.oldType ? fmt::format("{}", slot.newValue)
                                                           : stat(slot.newType, slot.newValue);
      if (row.source && slot.Lower()) newSide = Lower(newSide);
    }
    lines.push_back(Change(oldSide, newSide) + listedNote);
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::array<int64_t, 3> BasePoints(const DbSpell& spell) {
  return {spell.EffectBasePoints1, spell.EffectBasePoints2, spell.EffectBasePoints3};
}

std::string SpellSide(int64_t id, const std::optional<DbSpell>& spell, std::string_view missing) {
  // The zero ID is tested first, so an empty slot shows the dash and never the `missing` text,
  // which is for an ID whose spell was not loaded.
  if (id == 0) return std::string(kNothing);
  if (!spell) return fmt::format("{} <span class=\"none\">{}</span>", id, missing);
  return fmt::format("{} {}", id, Escape(spell->Name));
}

std::string Spells(const ReportRow& row) {
  std::vector<std::string> lines;
  for (const SpellChange& spell : row.spells) {
    const std::string_view newMissing =
        spell.newId == spell.oldId ? "(kept, not copied)" : "(not in spells_new_vendor)";
    // A copy (a new ID) carries its mark.
    const std::string mark = spell.newId != spell.oldId && spell.newId != 0 && row.staged
                                 ? SpellMark(spell.newId)
                                 : "";
    lines.push_back(Change(SpellSide(spell.oldId, spell.oldSpell, "(not stored)"),
                           SpellSide(spell.newId, spell.newSpell, newMissing)) +
                    mark);
    const std::array<int64_t, 3> none{0, 0, 0};
    const auto oldPoints = spell.oldSpell ? BasePoints(*spell.oldSpell) : none;
    const auto newPoints = spell.newSpell ? BasePoints(*spell.newSpell) : none;
    std::vector<std::string> effects;
    for (size_t effect = 0; effect < oldPoints.size(); ++effect) {
      // An effect that is zero on both sides is left out. Points of 10, 0, 5 that become 20, 0, 10
      // give "10 → 20 · 5 → 10", so the position in the line does not tell the effect's number.
      if (oldPoints[effect] == 0 && newPoints[effect] == 0) continue;
      effects.push_back(
          Change(fmt::format("{}", oldPoints[effect]), fmt::format("{}", newPoints[effect])));
    }
    if (!effects.empty()) {
      lines.push_back(fmt::format("base points {}", fmt::join(effects, " · ")));
    }
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

std::string SpellMark(int64_t newId) { return fmt::format("{}{}{}", kMarkOpen, newId, kMarkClose); }

const StoredWords& StoredWordsOf(PassKind passKind) {
  // Static storage keeps the returned reference valid after the call.
  static constexpr StoredWords kRun{"stored by this run", "Rows stored by this run",
                                    "the last stored by this run"};
  static constexpr StoredWords kPreview{"would be stored", "Rows that would be stored",
                                        "the last that would be stored"};
  return passKind == PassKind::kPreview ? kPreview : kRun;
}

std::string_view StateName(const ReportRow& row, PassKind passKind) {
  // The contradiction comes first because the outcome of such a row can still say stored, which
  // the tables deny.
  if (row.contradiction) return row.contradiction->state;
  switch (row.lostCommit) {
    case LostCommit::kStored: return "stored: the tables hold this run's values; the commit's answer was lost";
    case LostCommit::kUnknown: return "unknown: the tables hold a row under this entry";
    case LostCommit::kNo:
    // These two add no wording of their own; the outcome below names the state.
    case LostCommit::kNotThisRuns: break;
  }
  // Without an outcome no log spoke for the row, so the name rests on the tables alone.
  if (!row.outcome) return row.Staged() ? "stored" : "not stored";
  switch (row.outcome->state) {
    case pass::RowState::kStored: return StoredWordsOf(passKind).row;
    case pass::RowState::kFailed: return "failed";
    case pass::RowState::kSkipped: return "skipped";
    case pass::RowState::kNotProcessed: return "not processed";
  }
  return "";
}

std::string RowHeader() {
  return "<tr><th>#</th><th>New item</th><th>Source item</th><th>Quality</th><th>Item level</th>"
         "<th>Armor</th><th>Damage</th><th>Stats</th><th>Spells</th></tr>";
}

namespace {

// Whose values stand under the row's entry, where they are not the row's own.
std::string StandsNote(const ReportRow& row) {
  const auto why = [](std::string_view text) { return fmt::format("<div class=\"why\">{}</div>", text); };
  if (row.Stored()) {
    // Zero means that no later line stored this entry.
    if (row.overwrittenByLine == 0) return "";
    return why(fmt::format("line {} of this list stored this entry after it: the tables hold that "
                           "row's values",
                           row.overwrittenByLine));
  }
  // Nothing stands under the entry, or the state's name already says that its origin is unknown.
  if (!row.staged || row.lostCommit == LostCommit::kUnknown) return "";
  // A known line of the list is the most exact answer, so it goes ahead of the two general ones.
  if (row.standsFromLine != 0) {
    return why(fmt::format("what stands under this entry is from line {} of this list",
                           row.standsFromLine));
  }
  if (row.lostCommit == LostCommit::kNotThisRuns) {
    return why("what stands under this entry is not what this row computes: an earlier run's, or "
               "changed since");
  }
  return why("what stands under this entry is from an earlier run");
}

}  // namespace

std::string RenderRow(const ReportRow& row, size_t number, PassKind passKind) {
  std::string newItem = row.staged ? ItemName(*row.staged, row.entry)
                                   : fmt::format("{} {}", Escape(row.listedName), row.entry);
  // A stored row that the tables contradict counts as bad too.
  const bool bad = !row.Stored() || row.contradiction;
  // Until the staged item was read, nothing is claimed about the state; the read error further
  // down speaks instead. StateName's text goes in unescaped, so it must stay free of markup
  // characters.
  if (row.stagedRead) {
    newItem += bad ? fmt::format("\n<span class=\"bad\">{}</span>", StateName(row, passKind))
                   : fmt::format("\n{}", StateName(row, passKind));
  }
  if (row.contradiction) {
    for (const std::string& line : row.contradiction->details) {
      newItem += fmt::format("<div class=\"why\">{}</div>", Escape(line));
    }
  }
  if (row.outcome) {
    for (const std::string& line : row.outcome->lines) {
      newItem += fmt::format("<div class=\"why\">{}</div>", Escape(line));
    }
    // The line numbers this note relies on are set by JudgeRow only for a row with an outcome,
    // hence its place inside this branch.
    newItem += StandsNote(row);
  }
  if (!row.readError.empty()) {
    newItem += fmt::format("\n<span class=\"bad\">{}</span>", Escape(row.readError));
  }
  const std::string source =
      row.source ? ItemName(*row.source, row.sourceEntry)
                 : fmt::format("{}\n<span class=\"bad\">not in item_template</span>",
                               row.sourceEntry);
  // The cells follow RowHeader's order, and a column added here needs one there. HTML lets a td go
  // unclosed, which keeps long pages small. The row's id uses its place in the list, while the
  // first cell shows the list's line number, or that place when the line is 0.
  return fmt::format(
      "<tr id=\"r{}\"{}><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}</tr>\n",
      number, !bad || !row.stagedRead ? "" : " class=\"missing\"",
      row.line != 0 ? row.line : static_cast<int64_t>(number), newItem, source,
      Change(Quality(row.source), Quality(row.staged)),
      Field(row, [](const DbItem& item) { return Integer(item.ItemLevel); }), Armor(row),
      Damage(row), Stats(row), Spells(row));
}

}  // namespace valdrith::report
