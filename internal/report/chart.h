#pragma once

#include <span>
#include <string>
#include <string_view>

namespace valdrith::report {

// One item in a chart: its item level and value before and after the run.
struct ChartPoint {
  double oldLevel = 0;
  double oldValue = 0;
  double newLevel = 0;
  double newValue = 0;
};

// An inline SVG plot of values against item level: each item a grey dot at its old level and
// value and a coloured dot at its new ones, joined by a faint line. Each kind of mark is one
// path, so that thousands of items stay quick to draw. `points` may be a sample of the
// `itemCount` items, which the title counts.
std::string RenderChart(std::string_view title, std::string_view valueName,
                        std::span<const ChartPoint> points, size_t itemCount);

}  // namespace valdrith::report
