/*
 * Turns one ReportRow into a table row that shows old and new values side by side. RenderRow
 * assembles the cells; most get their text from Field, which applies one getter to the source and
 * the staged item and joins the results with Change. An absent value becomes the kNothing dash.
 * The joining helpers take finished HTML, so names and error texts pass through Escape before they
 * reach them. The functions share no mutable state.
 */
#include "cmd/valdrith-report/row_html.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <vector>

#include "cmd/valdrith-report/html.h"
#include "cmd/valdrith-report/item_view.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

// This is markup, not text: passing it through Escape would show the tags on the page.
constexpr std::string_view kNothing = "<span class=\"none\">—</span>";

// "old → new", kept on one line.
std::string Change(std::string_view oldHtml, std::string_view newHtml) {
  return fmt::format("<span class=\"nw\">{} <span class=\"to\">→</span> {}</span>", oldHtml,
                     newHtml);
}

// "old → new" for longer texts: each side kept on one line, the line broken after the arrow.
std::string WrappingChange(std::string_view oldHtml, std::string_view newHtml) {
  return fmt::format(
      "<span class=\"nw\">{}</span> <span class=\"to\">→</span> "
      "<span class=\"nw\">{}</span>",
      oldHtml, newHtml);
}

// Only an absent value gives the dash; a stored 0 is printed as 0.
std::string Integer(const std::optional<int64_t>& value) {
  return value ? fmt::format("{}", *value) : std::string(kNothing);
}

std::string Quality(const std::optional<DbItem>& item) {
  if (!item || !item->Quality) return std::string(kNothing);
  const QualityLook look = LookOfQuality(*item->Quality);
  return fmt::format("<span class=\"{}\">{}</span>", look.cssClass, look.name);
}

// The entry is a separate argument because RenderRow shows the new item under the list row's entry
// and the source item under sourceEntry. Without a quality the class is empty and the name keeps
// the page's text color.
std::string ItemName(const DbItem& item, int64_t entry) {
  const std::string quality = item.Quality ? LookOfQuality(*item.Quality).cssClass : "";
  return fmt::format("<span class=\"{}\">{}</span><br><span class=\"id\">{}</span>", quality,
                     Escape(item.Name), entry);
}

// `get` runs only on an item that is present, so getters need to handle absent fields but not an
// absent item.
template <class Get>
std::string Field(const ReportRow& row, Get get) {
  const auto value = [&](const std::optional<DbItem>& item) {
    return item ? get(*item) : std::string(kNothing);
  };
  return Change(value(row.source), value(row.staged));
}

std::string Armor(const ReportRow& row) {
  // One side being armor is enough to fill the cell, and the other side then shows its own value
  // or the dash. With neither, the cell is left empty instead of showing two dashes.
  const bool armored =
      (row.source && IsArmorPiece(*row.source)) || (row.staged && IsArmorPiece(*row.staged));
  if (!armored) return "";
  return Field(row, [](const DbItem& item) { return Integer(item.Armor); });
}

// Each bound is handled alone, so a known low with an absent high still shows the low, followed by
// "–?".
std::string Range(const std::optional<double>& low, const std::optional<double>& high) {
  return fmt::format("{}–{}", low ? Number(*low) : "?", high ? Number(*high) : "?");
}

std::string Damage(const ReportRow& row) {
  const bool weapon =
      (row.source && IsWeapon(*row.source)) || (row.staged && IsWeapon(*row.staged));
  if (!weapon) return "";
  // The second range counts only if both bounds are present and nonzero; value_or(0) treats an
  // absent bound like 0, so 0 to 5 is not in use.
  const auto secondInUse = [](const DbItem& item) {
    return item.MinDmg2.value_or(0) != 0 && item.MaxDmg2.value_or(0) != 0;
  };
  std::string out =
      fmt::format("<div class=\"nw\">{}</div>",
                  Field(row, [](const DbItem& item) { return Range(item.MinDmg1, item.MaxDmg1); }));
  // If either item uses a second range, the line shows both sides, so a range gained or lost stays
  // visible.
  if ((row.source && secondInUse(*row.source)) || (row.staged && secondInUse(*row.staged))) {
    out += fmt::format("<div class=\"nw\">{}</div>", Field(row, [](const DbItem& item) {
                         return Range(item.MinDmg2, item.MaxDmg2);
                       }));
  }
  out += fmt::format("<div class=\"nw\">DPS {}</div>", Field(row, [](const DbItem& item) {
                       const auto dps = Dps(item);
                       return dps ? fmt::format("{:.2f}", *dps) : std::string(kNothing);
                     }));
  return out;
}

std::string Stats(const ReportRow& row) {
  const auto stat = [](int64_t type, int64_t value) {
    return fmt::format("{} {}", Escape(StatLabel(type)), value);
  };
  std::string out;
  // A slot whose stat stays the same while its value goes from 10 to 25 reads as the label, then
  // "10 → 25". If the stat changes, both sides carry a label. Without a source item the left side
  // is a dash, so the new side must name its stat.
  for (const StatChange& slot : StatChanges(row.source, row.staged)) {
    const std::string oldSide =
        row.source ? stat(slot.oldType, slot.oldValue) : std::string(kNothing);
    std::string newSide(kNothing);
    if (row.staged) {
      // The stat's name again only where the slot now holds another stat.
      newSide = row.source && slot.newType == slot.oldType ? fmt::format("{}", slot.newValue)
                                                           : stat(slot.newType, slot.newValue);
    }
    out += fmt::format("<div>{}</div>", Change(oldSide, newSide));
  }
  return out;
}

std::array<int64_t, 3> BasePoints(const DbSpell& spell) {
  return {spell.EffectBasePoints1, spell.EffectBasePoints2, spell.EffectBasePoints3};
}

// ID 0 means that the slot holds no spell. Any other ID is printed even when its spell was not
// found, followed by `missing`, which is inserted unescaped and so must be valid HTML.
std::string SpellSide(int64_t id, const std::optional<DbSpell>& spell, std::string_view missing) {
  if (id == 0) return std::string(kNothing);
  if (!spell) return fmt::format("{} <span class=\"none\">{}</span>", id, missing);
  return fmt::format("{} {}", id, Escape(spell->Name));
}

std::string Spells(const ReportRow& row) {
  std::string out;
  for (const SpellChange& spell : row.spells) {
    // Equal IDs mean the spell was never copied, so no staged record is expected under that ID;
    // differing IDs point to a copy that was not found. SpellSide uses the note only when the ID
    // is nonzero and the record is absent.
    const std::string_view newMissing =
        spell.newId == spell.oldId ? "(kept, not copied)" : "(not in spells_new_vendor)";
    out += fmt::format("<div>{}</div>",
                       WrappingChange(SpellSide(spell.oldId, spell.oldSpell, "(not stored)"),
                                      SpellSide(spell.newId, spell.newSpell, newMissing)));
    // A spell without a record counts as three zeros, so points known only on the new side read "0
    // → 12".
    const std::array<int64_t, 3> none{0, 0, 0};
    const auto oldPoints = spell.oldSpell ? BasePoints(*spell.oldSpell) : none;
    const auto newPoints = spell.newSpell ? BasePoints(*spell.newSpell) : none;
    std::vector<std::string> effects;
    for (size_t effect = 0; effect < oldPoints.size(); ++effect) {
      // Only effects that are zero on both sides are left out; unchanged ones stay. Points of 10,
      // 0, 5 becoming 14, 0, 5 print as "10 → 14 · 5 → 5".
      if (oldPoints[effect] == 0 && newPoints[effect] == 0) continue;
      effects.push_back(
          Change(fmt::format("{}", oldPoints[effect]), fmt::format("{}", newPoints[effect])));
    }
    if (!effects.empty()) {
      out += fmt::format("<div class=\"bp\">base points {}</div>", fmt::join(effects, " · "));
    }
  }
  return out;
}

}  // namespace

// The nine headings must keep the order and number of the cells in RenderRow's format string.
std::string RowHeader() {
  return "<tr><th>#</th><th>New item</th><th>Source item</th><th>Quality</th><th>Item level</th>"
         "<th>Armor</th><th>Damage</th><th>Stats</th><th>Spells</th></tr>";
}

std::string RenderRow(const ReportRow& row, size_t number) {
  std::string newItem;
  // There are three cases: the staged item is there; the staged table was not read, so the row
  // makes no claim about it; or the table was read without finding the item, which alone earns the
  // "not generated" note.
  if (row.staged) {
    newItem = ItemName(*row.staged, row.entry);
  } else if (!row.NotGenerated()) {
    newItem = fmt::format("{}<br><span class=\"id\">{}</span>", Escape(row.listedName), row.entry);
  } else {
    newItem = fmt::format(
        "{}<br><span class=\"id\">{}</span><br><span class=\"bad\">not "
        "generated</span>",
        Escape(row.listedName), row.entry);
  }
  // Added after whichever case applied, since a row can have a staged item and still have failed
  // in another read.
  if (!row.readError.empty()) {
    newItem += fmt::format("<br><span class=\"bad\">{}</span>", Escape(row.readError));
  }
  const std::string source = row.source ? ItemName(*row.source, row.sourceEntry)
                                        : fmt::format(
                                              "<span class=\"id\">{}</span><br><span "
                                              "class=\"bad\">not stored</span>",
                                              row.sourceEntry);
  return fmt::format(
      "<tr{}><td class=\"id\">{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
      "<td>{}</td><td>{}</td><td>{}</td></tr>\n",
      row.NotGenerated() ? " class=\"missing\"" : "", number, newItem, source,
      Change(Quality(row.source), Quality(row.staged)),
      Field(row, [](const DbItem& item) { return Integer(item.ItemLevel); }), Armor(row),
      Damage(row), Stats(row), Spells(row));
}

}  // namespace valdrith::report
