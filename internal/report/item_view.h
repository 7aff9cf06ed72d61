#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/row_records.h"

namespace valdrith::report {

// A weapon: an item of class 2 with a first damage range above 0, as the run rescales them.
bool IsWeapon(const db::mysql::DbItem& item);
// An armor piece: an item of class 4 with armor above 0.
bool IsArmorPiece(const db::mysql::DbItem& item);

// Damage per second of the first range, two decimals; nullopt when the item has no first range
// or no delay above 0.
std::optional<double> Dps(const db::mysql::DbItem& item);

// The quality's name ("Epic") and the CSS class of its colour ("q4"); a code without a name
// shows as "quality <code>" without a colour.
struct QualityLook {
  std::string name;
  std::string cssClass;
};
QualityLook LookOfQuality(int64_t quality);

// A stat type's name, or "stat type <code>" for a code that no stat has.
std::string StatLabel(int64_t statType);

// A whole number without decimals, any other number with up to two.
std::string Number(double value);

// One stat slot that holds a stat on either side.
struct StatChange {
  int slot = 0;
  int64_t oldType = 0;
  int64_t oldValue = 0;
  int64_t newType = 0;
  int64_t newValue = 0;

  // The same stat, with a lower value than the source's.
  bool Lower() const { return newType == oldType && newValue < oldValue; }
};
std::vector<StatChange> StatChanges(const std::optional<db::mysql::DbItem>& source,
                                    const std::optional<db::mysql::DbItem>& staged);

// Whether the staged armor piece's armor, or the staged weapon's damage per second, is lower
// than the source's (both known).
bool LowerArmor(const db::mysql::DbItem& source, const db::mysql::DbItem& staged);
bool LowerDps(const db::mysql::DbItem& source, const db::mysql::DbItem& staged);

// What of the staged item is lower than the source's: "armor", "DPS" and each stat by name.
std::vector<std::string> LowerValues(const std::optional<db::mysql::DbItem>& source,
                                     const std::optional<db::mysql::DbItem>& staged);

}  // namespace valdrith::report
