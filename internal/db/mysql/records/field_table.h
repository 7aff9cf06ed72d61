#pragma once

// The binding of a record's fields to columns, written once per record as a table.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace valdrith::db::mysql {

// A pointer to one field of a record, of one of the four kinds that records hold.
template <class Record>
using FieldMember = std::variant<int64_t Record::*, std::string Record::*,
                                 std::optional<int64_t> Record::*, std::optional<double> Record::*>;

// One line of a record's table: the field's own name, the column (or list header) it is
// bound to, and the member that holds it. Each record describes its fields once, as an array
// of these, and every fetch, parameter list and access by name walks that array.
template <class Record>
struct Field {
  std::string_view name;
  std::string_view column;
  FieldMember<Record> member;
};

template <class Record>
const Field<Record>* FindByColumn(std::span<const Field<Record>> fields, std::string_view column) {
  for (const auto& field : fields) {
    if (field.column == column) return &field;
  }
  return nullptr;
}

template <class Record>
const Field<Record>* FindByName(std::span<const Field<Record>> fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The field bound to a result column. SQL names match whatever their letter case, so a view
// or a server that spells a column otherwise still binds it.
template <class Record>
const Field<Record>* FieldOfColumn(std::span<const Field<Record>> fields, std::string_view column) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& field : fields) {
    if (field.column.size() == column.size() &&
        std::equal(column.begin(), column.end(), field.column.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return &field;
    }
  }
  return nullptr;
}

}  // namespace valdrith::db::mysql
