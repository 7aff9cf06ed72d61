/*
 * Holds the look of the report page as one compile-time string of CSS. Its rules reach the markup
 * through tag names, class names and cell positions, so a class renamed or a table column moved in
 * the markup needs the matching change here.
 */
#pragma once

// The report page's style sheet, inline in the page so that it loads nothing from elsewhere.

#include <string_view>

namespace valdrith::report {

// The raw literal ends at the first closing parenthesis directly followed by a double quote, so
// the CSS must not contain that pair. The page test also fails if url( or @import appears in the
// page. The .rows widths go by column position under a fixed layout: columns 2 to 8 take
// 15+11+8+6+6+10+13 = 69%, the first 3em, and the rest is left to columns after the eighth. Cells
// keep spaces and line breaks, but the last one, with pre-line, keeps only the breaks.
inline constexpr std::string_view kPageStyle = R"(
body{background:#15171c;color:#e4e4e4;font:14px/1.4 system-ui,sans-serif;margin:24px;overflow-wrap:anywhere}
h1{font-size:22px;margin:0 0 4px} h2{font-size:17px;margin:24px 0 8px}
.meta,.id,.none{color:#8b919b} .bad{color:#ff6b6b} .to{color:#8b919b}
.summary td{padding:2px 16px 2px 0} .summary td:last-child{text-align:right;font-weight:600}
ul.entries{columns:3;margin:4px 0} ul.entries li{break-inside:avoid}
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
table.rows{border-collapse:collapse;width:100%;table-layout:fixed}
.rows th{text-align:left;color:#b9bec7;border-bottom:1px solid #3a3f49;padding:4px 8px}
.rows th:nth-child(1){width:3em} .rows th:nth-child(2){width:15%} .rows th:nth-child(3){width:11%}
.rows th:nth-child(4){width:8%} .rows th:nth-child(5){width:6%} .rows th:nth-child(6){width:6%}
.rows th:nth-child(7){width:10%} .rows th:nth-child(8){width:13%}
.rows td{vertical-align:top;border-bottom:1px solid #262a31;padding:4px 8px;white-space:pre-wrap;overflow-wrap:anywhere}
.rows td:last-child{white-space:pre-line} .rows td:first-child{color:#8b919b}
.rows tr.missing td{background:#2a1d20}
.why{color:#ffb4b4;font-size:12px;white-space:pre-wrap;max-width:36em}
.down{color:#ffb74d;font-weight:600}
.mark{background:#4a3b12;color:#ffe082;padding:8px 12px;border-radius:6px;margin:0 0 12px;font-weight:600}
.findings li{color:#ffb4b4} .note{color:#b9bec7;max-width:60em}
.findings li.ends{background:#5a1d1d;color:#fff;font-weight:600;border-left:4px solid #ff6b6b;padding:2px 8px;list-style:none}
.kinds td{padding:2px 16px 2px 0} .kinds td:last-child{text-align:right;font-weight:600}
.q0{color:#9d9d9d} .q1{color:#ffffff} .q2{color:#1eff00} .q3{color:#0070dd}
.q4{color:#a335ee} .q5{color:#ff8000} .q6,.q7{color:#e6cc80}
)";

}  // namespace valdrith::report
