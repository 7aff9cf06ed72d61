#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/platform/log.h"

namespace valdrith::items {

namespace {

using db::mysql::DbItem;
using OptionalInteger = std::optional<int64_t> DbItem::*;

// Fields that always hold a value and so cannot be read or set by name: the row as a whole and
// the item's own working fields. The row's plain fields (Entry, Name, DisplayId) are told apart
// by their kind in the row's field table.
constexpr std::array<std::string_view, 5> kItemPlainFields{"DbItem", "StatsMap", "ConvStatCount",
                                                           "Spells", "Difficulty"};

enum class FieldKind { kUnknown, kPlain, kOptionalReal, kOptionalInteger };

struct NamedField {
  FieldKind kind = FieldKind::kUnknown;
  OptionalInteger member = nullptr;  // set for kOptionalInteger only
};

// Finds the field so named (case-sensitive) in the row's field table or among the item's own
// plain fields.
NamedField FindField(std::string_view fieldName) {
  if (std::ranges::find(kItemPlainFields, fieldName) != kItemPlainFields.end()) {
    return {FieldKind::kPlain};
  }
  const auto* field = db::mysql::FindByName(db::mysql::DbItemFields(), fieldName);
  if (field == nullptr) return {FieldKind::kUnknown};
  return std::visit(
      [](auto member) -> NamedField {
        using Member = decltype(member);
        if constexpr (std::is_same_v<Member, OptionalInteger>) {
          return {FieldKind::kOptionalInteger, member};
        } else if constexpr (std::is_same_v<Member, std::optional<double> DbItem::*>) {
          return {FieldKind::kOptionalReal};
        } else {
          return {FieldKind::kPlain};
        }
      },
      field->member);
}

}  // namespace

platform::Result<int64_t> Item::GetField(std::string_view fieldName) const {
  const NamedField field = FindField(fieldName);
  switch (field.kind) {
    case FieldKind::kUnknown:
      return platform::Fail(fmt::format("failed to find field {}", fieldName));
    case FieldKind::kPlain:
      return platform::Fail(fmt::format("field {} is not a pointer", fieldName));
    case FieldKind::kOptionalReal:
      // The damage and delay fields are reals; access by name serves integer fields only.
      return platform::Fail(fmt::format("field {} is not an integer", fieldName));
    case FieldKind::kOptionalInteger:
      break;
  }
  const std::optional<int64_t>& value = this->*field.member;
  if (!value) return platform::Fail(fmt::format("field {} is nil", fieldName));
  return *value;
}

void Item::UpdateField(std::string_view fieldName, int64_t value) {
  const NamedField field = FindField(fieldName);
  switch (field.kind) {
    case FieldKind::kUnknown:
      VLOG("failed to find field {}", fieldName);
      return;
    case FieldKind::kPlain:
    case FieldKind::kOptionalReal:  // an integer is never stored into a real field by name
      return;
    case FieldKind::kOptionalInteger:
      this->*field.member = value;
      return;
  }
}

}  // namespace valdrith::items
