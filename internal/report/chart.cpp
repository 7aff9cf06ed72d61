/*
 * Turns points into a single SVG string. RenderChart writes the title first and ends the image
 * there with a short note when it has no points. Otherwise it builds a Plot, whose two axes take
 * their scales from the whole set of points, and maps both ends of each point through X and Y into
 * three path strings. The grid goes out before the marks because SVG paints later elements over
 * earlier ones.
 */
#include "internal/report/chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "internal/report/html.h"
#include "internal/report/item_view.h"

namespace valdrith::report {

namespace {

// The margins leave a plot area from 64 to 584 across and from 44 to 300 down. The title and
// legend sit in the top margin, the tick labels in the left and bottom ones.
constexpr double kWidth = 600;
constexpr double kHeight = 340;
constexpr double kLeft = 64;
constexpr double kRight = 16;
constexpr double kTop = 44;
constexpr double kBottom = 40;
constexpr int kTicks = 5;

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about kTicks parts.
double NiceStep(double range) {
  // Written as a negation so that a NaN range is turned away too; the logarithm below needs a
  // number above 0.
  if (!(range > 0)) return 1;
  const double raw = range / kTicks;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  // A range of 90 gives raw 18 and power 10: 10 is too small, so the step is 20.
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (raw <= factor * power) return factor * power;
  }
  // Reached when raw is more than five times the power: a range of 40 gives raw 8 and power 1, so
  // the step is 10.
  return 10 * power;
}

// An axis from a multiple of its step below the smallest value to one above the largest.
struct Axis {
  double low = 0;
  double high = 1;
  double step = 1;

  Axis(double smallest, double largest) {
    // Equal bounds would make Fraction divide by zero. A lone level of 60 becomes 59 to 61, with a
    // step of 0.5.
    if (smallest == largest) {
      smallest -= 1;
      largest += 1;
    }
    step = NiceStep(largest - smallest);
    // Both bounds round outward, so no value falls outside the axis: 12 to 95 has a step of 20 and
    // runs from 0 to 100.
    low = std::floor(smallest / step) * step;
    high = std::ceil(largest / step) * step;
  }
  double Fraction(double value) const { return (value - low) / (high - low); }
};

class Plot {
 public:
  // The value axis reaches down to 0 even when all values are positive, and further when some are
  // negative; the level axis starts near the smallest level instead.
  Plot(std::span<const ChartPoint> points)
      : x_(Smallest(points, &ChartPoint::oldLevel, &ChartPoint::newLevel),
           Largest(points, &ChartPoint::oldLevel, &ChartPoint::newLevel)),
        y_(std::min(0.0, Smallest(points, &ChartPoint::oldValue, &ChartPoint::newValue)),
           Largest(points, &ChartPoint::oldValue, &ChartPoint::newValue)) {}

  double X(double level) const { return kLeft + x_.Fraction(level) * (kWidth - kLeft - kRight); }
  double Y(double value) const {
    // SVG's y grows downward, so the fraction is taken off the bottom edge: the axis's low lands
    // at 300 and its high at 44.
    return kHeight - kBottom - y_.Fraction(value) * (kHeight - kTop - kBottom);
  }

  std::string Grid() const {
    std::string out;
    // Repeated addition gathers rounding error, so v may end slightly above high; half a step of
    // slack keeps the last tick without letting in another.
    for (double v = y_.low; v <= y_.high + y_.step / 2; v += y_.step) {
      out += fmt::format(
          "<line class=\"grid\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\"/>"
          "<text class=\"tick\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>",
          kLeft, Y(v), kWidth - kRight, Y(v), kLeft - 6, Y(v) + 4, Number(v));
    }
    for (double l = x_.low; l <= x_.high + x_.step / 2; l += x_.step) {
      out += fmt::format(
          "<text class=\"tick\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>", X(l),
          kHeight - kBottom + 16, Number(l));
    }
    return out;
  }

 private:
  using Member = double ChartPoint::*;
  // Takes two members so that one pass covers the old and the new side, and both dots of an item
  // fit on the axis.
  static double Smallest(std::span<const ChartPoint> points, Member a, Member b) {
    double smallest = points.empty() ? 0 : points.front().*a;
    for (const ChartPoint& p : points) smallest = std::min({smallest, p.*a, p.*b});
    return smallest;
  }
  static double Largest(std::span<const ChartPoint> points, Member a, Member b) {
    double largest = points.empty() ? 1 : points.front().*a;
    for (const ChartPoint& p : points) largest = std::max({largest, p.*a, p.*b});
    return largest;
  }

  Axis x_;
  Axis y_;
};

}  // namespace

std::string RenderChart(std::string_view title, std::string_view valueName,
                        std::span<const ChartPoint> points, size_t itemCount) {
  // With 5000 items and 1250 points the title ends in "(5000 items, 1250 shown)".
  const std::string shown =
      points.size() < itemCount ? fmt::format(", {} shown", points.size()) : "";
  std::string out = fmt::format(
      "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" "
      "width=\"{}\" height=\"{}\" role=\"img\"><title>{}</title>"
      "<text class=\"ctitle\" x=\"{}\" y=\"20\">{} ({} {}{})</text>",
      kWidth, kHeight, kWidth, kHeight, Escape(title), kLeft, Escape(title), itemCount,
      itemCount == 1 ? "item" : "items", shown);
  if (points.empty()) {
    out += fmt::format(
        "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">none in this "
        "list</text></svg>",
        kWidth / 2, kHeight / 2);
    return out;
  }
  const Plot plot(points);
  std::string links;
  std::string olds;
  std::string news;
  for (const ChartPoint& p : points) {
    const double x1 = plot.X(p.oldLevel), y1 = plot.Y(p.oldValue);
    const double x2 = plot.X(p.newLevel), y2 = plot.Y(p.newValue);
    links += fmt::format("M{:.1f} {:.1f}L{:.1f} {:.1f}", x1, y1, x2, y2);
    // A zero-length segment is painted as a dot only under a round or square line cap, so these
    // marks depend on the stroke's style.
    olds += fmt::format("M{:.1f} {:.1f}h0", x1, y1);
    news += fmt::format("M{:.1f} {:.1f}h0", x2, y2);
  }
  out += plot.Grid();
  out += fmt::format(
      "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">item level</text>"
      "<text class=\"axis\" x=\"14\" y=\"{:.1f}\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 14 {:.1f})\">{}</text>",
      (kLeft + kWidth - kRight) / 2, kHeight - 6, (kTop + kHeight - kBottom) / 2,
      (kTop + kHeight - kBottom) / 2, Escape(valueName));
  // The more items, the fainter each line, so that crowded lines do not merge into a block.
  const double linkOpacity = std::min(0.3, 2.5 / std::sqrt(static_cast<double>(points.size())));
  // The opacity stays at its cap of 0.3 up to 69 points; 100 points give 0.25 and 2500 give 0.05.
  // New dots come last and cover old ones at the same place.
  out += fmt::format(
      "<path class=\"link\" stroke-opacity=\"{:.3f}\" d=\"{}\"/>"
      "<path class=\"old\" d=\"{}\"/><path class=\"new\" d=\"{}\"/>",
      linkOpacity, links, olds, news);
  // The legend, on its own line under the title, at the right: a long title cannot reach it.
  out += fmt::format(
      "<path class=\"old\" d=\"M{0:.1f} 33h0\"/><text class=\"tick\" x=\"{1:.1f}\" "
      "y=\"37\">old</text>"
      "<path class=\"new\" d=\"M{2:.1f} 33h0\"/><text class=\"tick\" x=\"{3:.1f}\" "
      "y=\"37\">new</text>",
      kWidth - 110, kWidth - 102, kWidth - 60, kWidth - 52);
  out += "</svg>";
  return out;
}

}  // namespace valdrith::report
