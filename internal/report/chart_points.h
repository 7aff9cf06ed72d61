#pragma once

// The charts' points: an item's old and new value at its old and new item level, and a sample
// of them spread over the whole list.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "internal/report/chart.h"
#include "internal/report/report_rows.h"

namespace valdrith::report {

// The most points a chart draws.
inline constexpr size_t kChartPoints = 2'000;

// A chart's points: every `stride`th item; when kChartPoints are held, every other one is let
// go and the stride doubles, so that the points stay spread over the whole list.
class SampledPoints {
 public:
  void Add(const ChartPoint& point) {
    if (seen_++ % stride_ != 0) return;
    points_.push_back(point);
    if (points_.size() < kChartPoints) return;
    size_t kept = 0;
    for (size_t i = 0; i < points_.size(); i += 2) points_[kept++] = points_[i];
    points_.resize(kept);
    stride_ *= 2;
  }
  std::span<const ChartPoint> Points() const { return points_; }
  size_t Seen() const { return seen_; }

 private:
  std::vector<ChartPoint> points_;
  size_t seen_ = 0;
  size_t stride_ = 1;
};

// The point of an item whose `value` is known before and after, at known item levels.
template <class Is, class Value>
std::optional<ChartPoint> PointOf(const ReportRow& row, Is is, Value value) {
  if (!row.source || !row.staged || !is(*row.source) || !is(*row.staged)) return std::nullopt;
  const db::mysql::DbItem& oldItem = *row.source;
  const db::mysql::DbItem& newItem = *row.staged;
  const auto oldValue = value(oldItem);
  const auto newValue = value(newItem);
  if (!oldItem.ItemLevel || !newItem.ItemLevel || !oldValue || !newValue) return std::nullopt;
  if (!std::isfinite(*oldValue) || !std::isfinite(*newValue)) return std::nullopt;
  return ChartPoint{static_cast<double>(*oldItem.ItemLevel), *oldValue,
                    static_cast<double>(*newItem.ItemLevel), *newValue};
}

inline std::optional<double> ArmorValue(const db::mysql::DbItem& item) {
  if (!item.Armor) return std::nullopt;
  return static_cast<double>(*item.Armor);
}

}  // namespace valdrith::report
