#pragma once

// Fetched rows put into records, field by field.

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/db/mysql/records/field_table.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

namespace detail {

template <class Record>
CellKind KindOf(const FieldMember<Record>& member) {
  return std::visit(
      [](auto pointer) {
        using Value = std::remove_cvref_t<decltype(std::declval<Record&>().*pointer)>;
        if constexpr (std::is_same_v<Value, std::string>) return CellKind::kText;
        else if constexpr (std::is_same_v<Value, std::optional<double>>) return CellKind::kReal;
        else return CellKind::kInt;
      },
      member);
}

// Puts one fetched value into the record's field; a NULL into a field that is not optional
// fails.
template <class Record>
platform::Status Assign(Record& record, const Field<Record>& field, Cell cell, size_t index,
                        std::string_view column) {
  return std::visit(
      [&](auto pointer) -> platform::Status {
        auto& target = record.*pointer;
        using Value = std::remove_cvref_t<decltype(target)>;
        const bool isNull = std::holds_alternative<std::monostate>(cell);
        if constexpr (std::is_same_v<Value, std::string>) {
          if (isNull) return platform::Fail(ScanError(index, column, "converting NULL to string is unsupported"));
          target = std::move(std::get<std::string>(cell));
        } else if constexpr (std::is_same_v<Value, int64_t>) {
          if (isNull) return platform::Fail(ScanError(index, column, "converting NULL to int is unsupported"));
          target = std::get<int64_t>(cell);
        } else if constexpr (std::is_same_v<Value, std::optional<int64_t>>) {
          target = isNull ? std::nullopt : std::optional<int64_t>(std::get<int64_t>(cell));
        } else {
          target = isNull ? std::nullopt : std::optional<double>(std::get<double>(cell));
        }
        return {};
      },
      field.member);
}

}  // namespace detail

namespace detail {

// Binds each result column to the field of its name, noting the fields in column order.
template <class Record>
auto ColumnBinder(std::span<const Field<Record>> fields, std::vector<const Field<Record>*>& bound) {
  return [fields, &bound](size_t index,
                          const ResultColumn& column) -> platform::Result<CellKind> {
    const Field<Record>* field = FieldOfColumn(fields, column.name);
    if (field == nullptr) {
      return platform::Fail(ScanError(index, column.name, "no field is bound to this column"));
    }
    bound.push_back(field);
    return KindOf<Record>(field->member);
  };
}

// A new record of one row's values, each into the field bound to its column.
template <class Record>
platform::Result<Record> RecordOfCells(std::span<const Field<Record>* const> bound,
                                       std::vector<Cell> cells) {
  Record record;
  for (size_t index = 0; index < bound.size(); ++index) {
    auto assigned = Assign(record, *bound[index], std::move(cells[index]), index,
                           bound[index]->column);
    if (!assigned) return std::unexpected(assigned.error());
  }
  return record;
}

}  // namespace detail

// Runs the statement and reads the first row of its result into a new record: each result
// column goes into the field bound to that column name.
template <class Record>
platform::Result<Record> FetchRecord(Statements& statements, std::string_view text,
                                     std::span<const Param> params, Reuse reuse,
                                     std::span<const Field<Record>> fields) {
  std::vector<const Field<Record>*> bound;
  auto row = statements.FetchFirstRow(text, params, reuse, detail::ColumnBinder(fields, bound));
  if (!row) return std::unexpected(row.error());
  return detail::RecordOfCells<Record>(bound, std::move(*row));
}

// Runs the statement and hands every row of its result to `take` as a new record, read as
// FetchRecord reads the first.
template <class Record>
platform::Status FetchRecords(Statements& statements, std::string_view text,
                              std::span<const Param> params, Reuse reuse,
                              std::span<const Field<Record>> fields,
                              const std::function<platform::Status(Record)>& take) {
  std::vector<const Field<Record>*> bound;
  return statements.FetchRows(text, params, reuse, detail::ColumnBinder(fields, bound),
                              [&](std::vector<Cell> cells) -> platform::Status {
                                auto record = detail::RecordOfCells<Record>(bound, std::move(cells));
                                if (!record) return std::unexpected(record.error());
                                return take(std::move(*record));
                              });
}

// The first row of a batch statement's result as a new record, read as FetchRecord reads it:
// every column bound to a field first, then every value converted, then assigned.
template <class Record>
platform::Result<Record> RecordFromBatch(const BatchResult& result,
                                         std::span<const Field<Record>> fields) {
  std::vector<const Field<Record>*> bound;
  for (size_t index = 0; index < result.columns.size(); ++index) {
    const Field<Record>* field = FieldOfColumn(fields, result.columns[index].name);
    if (field == nullptr) {
      return platform::Fail(
          ScanError(index, result.columns[index].name, "no field is bound to this column"));
    }
    bound.push_back(field);
  }
  if (!result.firstRow) return platform::Fail(std::string(kNoRows));
  std::vector<Cell> cells;
  for (size_t index = 0; index < bound.size(); ++index) {
    const std::optional<std::string>& text = (*result.firstRow)[index];
    if (!text) {
      cells.emplace_back(std::monostate{});
      continue;
    }
    auto cell = CellFromServerText(*text, detail::KindOf<Record>(bound[index]->member), index,
                                   result.columns[index]);
    if (!cell) return std::unexpected(cell.error());
    cells.push_back(std::move(*cell));
  }
  Record record;
  for (size_t index = 0; index < bound.size(); ++index) {
    auto assigned = detail::Assign(record, *bound[index], std::move(cells[index]), index,
                                   bound[index]->column);
    if (!assigned) return std::unexpected(assigned.error());
  }
  return record;
}

}  // namespace valdrith::db::mysql
