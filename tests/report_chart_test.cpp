// The report's charts as headless chromium lays them out in a window 1400 pixels wide: the
// legend ("old", "new" and their dots) never overlaps the title, however long the title's count
// of items, and stays within the chart.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/report/chart.h"
#include "internal/report/page_style.h"
#include "tests/chromium.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// Marks each chart of the page with whether its legend overlaps its title, or leaves the chart.
constexpr const char* kLayoutCheck = R"(<script>
for (const svg of document.querySelectorAll('svg.chart')) {
  const title = svg.querySelector('text.ctitle').getBBox();
  const boxes = [];
  for (const text of svg.querySelectorAll('text.tick'))
    if (text.textContent === 'old' || text.textContent === 'new') boxes.push(text.getBBox());
  // The legend's dots are the last path of each kind: zero-length lines with round caps.
  for (const kind of ['old', 'new']) {
    const paths = svg.querySelectorAll('path.' + kind);
    const b = paths[paths.length - 1].getBBox();
    const r = parseFloat(getComputedStyle(paths[paths.length - 1]).strokeWidth) / 2;
    boxes.push({x: b.x - r, y: b.y - r, width: b.width + 2 * r, height: b.height + 2 * r});
  }
  const apart = (a, b) => a.x + a.width <= b.x || b.x + b.width <= a.x ||
                          a.y + a.height <= b.y || b.y + b.height <= a.y;
  const width = svg.viewBox.baseVal.width;
  const overlaps = boxes.some(box => !apart(box, title));
  const outside = boxes.some(box => box.x < 0 || box.x + box.width > width);
  svg.setAttribute('data-layout', overlaps ? 'overlaps' : outside ? 'outside' : 'clear');
}
</script>)";

// The page's own script measures the laid-out boxes and writes its verdict into each chart's
// data-layout attribute; the test then only reads those verdicts back from the dumped DOM.
TEST(ReportCharts, TheLegendStandsClearOfTheTitleIn1400Pixels) {
  const std::optional<std::string> chromium = FindChromium();
  if (!chromium) GTEST_SKIP() << "no chromium";
  const std::vector<report::ChartPoint> points{{100, 10, 150, 30}, {200, 50, 232, 120}};
  // All charts share the same points, so only the title and the item count change the title's
  // width, from a nine-digit count down to a single item.
  const struct {
    const char* title;
    size_t items;
  } charts[] = {
      {"Weapons: damage per second", 123'456'789},
      {"Armor pieces: armor", 100'000},
      {"Weapons: damage per second", 1},
  };
  std::string body;
  for (const auto& chart : charts) {
    body += report::RenderChart(chart.title, "DPS", points, chart.items);
  }
  const std::string dir = MakeWorkDir();
  // The style and the script go in as arguments, so fmt does not parse their braces as replacement
  // fields. The script stands after the charts because it runs as soon as it is parsed and must
  // find them in the document.
  WriteFile(dir + "/charts.html",
            fmt::format("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>{}</style>"
                        "</head><body><div class=\"charts\">{}</div>{}</body></html>",
                        report::kPageStyle, body, kLayoutCheck));
  const BrowserRun run = RunChromium(*chromium, "file://" + dir + "/charts.html",
                                     {"--window-size=1400,900", "--dump-dom"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  size_t clear = 0;
  // The script's own text is in the dump too, but there the name is followed by a quote and a
  // comma, so only real attributes match.
  for (size_t at = 0; (at = run.output.find("data-layout=\"", at)) != std::string::npos; ++at) {
    // The needle is 13 characters long: for data-layout="clear" found at 200, the value starts at
    // 213, its closing quote is at 218, and the length is 5.
    const std::string layout = run.output.substr(at + 13, run.output.find('"', at + 13) - at - 13);
    EXPECT_EQ(layout, "clear") << "chart " << clear;
    if (layout == "clear") ++clear;
  }
  // Without this count the test would pass when the script never ran, since the loop would then
  // find nothing to check.
  EXPECT_EQ(clear, std::size(charts));
}

}  // namespace
}  // namespace valdrith::testing
