/*
 * Builds the report as one HTML string from rows that have already been read. RenderPage joins
 * three independent parts that walk the same rows: Summary counts and lists them, Charts plots old
 * against new values, and Sections prints them in groups through RenderRow. Nothing is kept
 * between calls. Listed names, paths and error texts are escaped where they enter the markup,
 * while finished pieces of HTML are inserted as they stand.
 */
#include "cmd/valdrith-report/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "cmd/valdrith-report/chart.h"
#include "cmd/valdrith-report/html.h"
#include "cmd/valdrith-report/item_view.h"
#include "cmd/valdrith-report/row_html.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;

// A closed list of entries opens by itself only while it is short.
constexpr size_t kShortList = 50;

// Reaches fmt::format as an argument, not as part of the format string, so its braces need no
// doubling. Classes such as .missing, .bp, .nw and .to are used by the markup in row_html.cpp, so
// rename them in both places.
constexpr std::string_view kStyle = R"(
body{background:#15171c;color:#e4e4e4;font:14px/1.4 system-ui,sans-serif;margin:24px}
h1{font-size:22px;margin:0 0 4px} h2{font-size:17px;margin:24px 0 8px}
.meta,.id,.none{color:#8b919b} .bad{color:#ff6b6b} .to{color:#8b919b}
.summary td{padding:2px 16px 2px 0} .summary td:last-child{text-align:right;font-weight:600}
ul.entries{columns:3;margin:4px 0}
.charts{display:flex;flex-wrap:wrap;gap:16px}
.chart{background:#1d2027;border-radius:6px}
.chart .grid{stroke:#2e323b} .chart .tick{fill:#8b919b;font-size:11px}
.chart .axis{fill:#b9bec7;font-size:12px}
.chart .ctitle{fill:#e4e4e4;font-size:14px;font-weight:600}
.chart .link{stroke:#ffffff;fill:none}
.chart .old,.chart .new{stroke-linecap:round;stroke-width:6;fill:none}
.chart .old{stroke:#8b919b} .chart .new{stroke:#4fc3f7}
details{margin:6px 0} summary{cursor:pointer;font-weight:600;padding:4px 0}
details>table{content-visibility:auto}
table.rows{border-collapse:collapse;width:100%}
.rows th{text-align:left;color:#b9bec7;border-bottom:1px solid #3a3f49;padding:4px 8px}
.rows td{vertical-align:top;border-bottom:1px solid #262a31;padding:4px 8px}
.rows tr.missing td{background:#2a1d20}
.bp{color:#b9bec7;font-size:12px} .nw{white-space:nowrap}
.q0{color:#9d9d9d} .q1{color:#ffffff} .q2{color:#1eff00} .q3{color:#0070dd}
.q4{color:#a335ee} .q5{color:#ff8000} .q6,.q7{color:#e6cc80}
)";

// The items go in as HTML without escaping, so callers must escape them first. An empty list gives
// no markup at all. With 50 items the list starts open, with 51 it starts closed.
std::string EntryList(const std::vector<std::string>& items, std::string_view title) {
  if (items.empty()) return "";
  std::string list;
  for (const std::string& item : items) list += fmt::format("<li>{}</li>", item);
  return fmt::format("<details{}><summary>{} ({})</summary><ul class=\"entries\">{}</ul></details>",
                     items.size() <= kShortList ? " open" : "", title, items.size(), list);
}

std::string Summary(std::span<const ReportRow> rows) {
  size_t generated = 0;
  std::vector<std::string> notGenerated;
  std::vector<std::string> unread;
  for (const ReportRow& row : rows) {
    // The two counts need not add up to the number of rows: a row whose staged table was not read
    // and that has no staged item falls in neither. With 10 rows, 7 generated and 1 such row, the
    // summary shows 10, 7 and 2. A row with a read error is listed as unread besides, whatever its
    // other state.
    if (row.Generated()) ++generated;
    if (row.NotGenerated())
      notGenerated.push_back(fmt::format("{} {}", row.entry, Escape(row.listedName)));
    if (!row.readError.empty())
      unread.push_back(fmt::format("{}: {}", row.entry, Escape(row.readError)));
  }
  std::string out = fmt::format(
      "<h2>Summary</h2><table class=\"summary\"><tr><td>Rows in the list</td><td>{}</td></tr>"
      "<tr><td>Rows generated</td><td>{}</td></tr><tr><td>Rows not generated</td><td>{}</td></tr>",
      rows.size(), generated, notGenerated.size());
  // The line for unread rows appears only when there are some, so its absence means that no row
  // carries a read error.
  if (!unread.empty()) {
    out += fmt::format("<tr><td>Rows not read in full</td><td class=\"bad\">{}</td></tr>",
                       unread.size());
  }
  out += "</table>";
  out += EntryList(notGenerated, "Not generated");
  out += EntryList(unread, "Not read in full");
  return out;
}

// The items whose `value` is known before and after, at known item levels.
template <class Is, class Value>
std::vector<ChartPoint> Points(std::span<const ReportRow> rows, Is is, Value value) {
  std::vector<ChartPoint> points;
  for (const ReportRow& row : rows) {
    // Both sides must exist and pass `is`; an item that is of the wanted kind on one side only
    // gives no point.
    if (!row.source || !row.staged || !is(*row.source) || !is(*row.staged)) continue;
    const DbItem& oldItem = *row.source;
    const DbItem& newItem = *row.staged;
    const auto oldValue = value(oldItem);
    const auto newValue = value(newItem);
    if (!oldItem.ItemLevel || !newItem.ItemLevel || !oldValue || !newValue) continue;
    // A NaN or an infinity has no place on an axis, so such a pair is dropped.
    if (!std::isfinite(*oldValue) || !std::isfinite(*newValue)) continue;
    points.push_back({static_cast<double>(*oldItem.ItemLevel), *oldValue,
                      static_cast<double>(*newItem.ItemLevel), *newValue});
  }
  return points;
}

std::string Charts(std::span<const ReportRow> rows) {
  const auto weapons = Points(rows, IsWeapon, Dps);
  // Points tests values with std::isfinite and stores them as doubles, so the armor is converted
  // here while an absent one stays absent.
  const auto armor = Points(rows, IsArmorPiece, [](const DbItem& item) -> std::optional<double> {
    if (!item.Armor) return std::nullopt;
    return static_cast<double>(*item.Armor);
  });
  return fmt::format("<h2>Old and new values by item level</h2><div class=\"charts\">{}{}</div>",
                     RenderChart("Weapons: damage per second", "DPS", weapons),
                     RenderChart("Armor pieces: armor", "armor", armor));
}

std::string Sections(std::span<const ReportRow> rows) {
  std::string out = "<h2>Rows</h2>";
  // `last` is one past the section's end, and std::min cuts the final section short. 250 rows give
  // the titles 1–100, 101–200 and 201–250; the last of them covers indexes 200 to 249, hence
  // rows[last - 1]. No rows leave only the heading.
  for (size_t first = 0; first < rows.size(); first += kRowsPerSection) {
    const size_t last = std::min(rows.size(), first + kRowsPerSection);
    out += fmt::format(
        "<details{}><summary>Rows {}–{}: entries {} to {}</summary>"
        "<table class=\"rows\">{}\n",
        first == 0 ? " open" : "", first + 1, last, rows[first].entry, rows[last - 1].entry,
        RowHeader());
    // Numbers run on across sections, so a row's number is its position in the whole list.
    for (size_t i = first; i < last; ++i) out += RenderRow(rows[i], i + 1);
    out += "</table></details>\n";
  }
  return out;
}

}  // namespace

std::string RenderPage(std::span<const ReportRow> rows, const PageInfo& info) {
  // The three parts come last and unescaped because they are already HTML; the path, database and
  // time are plain text and are escaped here.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>valdrith report: {}</title><style>{}</style></head><body>\n"
      "<h1>Generated items</h1><div class=\"meta\">List {} · database {} · read {}</div>\n"
      "{}\n{}\n{}</body></html>\n",
      Escape(info.listPath), kStyle, Escape(info.listPath), Escape(info.database),
      Escape(info.writtenAt), Summary(rows), Charts(rows), Sections(rows));
}

}  // namespace valdrith::report
