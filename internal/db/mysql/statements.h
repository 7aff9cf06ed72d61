#pragma once

#include <mysql.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// A statement parameter: NULL, an integer, a real or a text.
using Param = std::variant<std::monostate, int64_t, double, std::string_view>;

template <class T>
Param ParamOf(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return *value;
}
inline Param ParamOf(int64_t value) { return value; }
inline Param ParamOf(const std::string& value) { return std::string_view(value); }

// What a result column is read into: the kind of the field it is bound to.
enum class CellKind { kInt, kText, kReal };

// One fetched value; monostate is NULL.
using Cell = std::variant<std::monostate, int64_t, double, std::string>;

// A result column as the server reports it.
struct ResultColumn {
  std::string name;
  enum_field_types type;
  bool isUnsigned;
};

// "Error <errno> (<sqlstate>): <message>" of the connection or of a statement.
platform::Error ClientError(MYSQL* connection);
platform::Error ClientError(MYSQL_STMT* statement);

// "sql: Scan error on column index <index>, name "<column>": <cause>".
std::string ScanError(size_t index, std::string_view column, std::string_view cause);

// Runs statements on the one connection. Statements with parameters are prepared; those
// marked reusable stay prepared for the rest of the run, keyed by their text.
class Statements {
 public:
  explicit Statements(MYSQL* connection) : connection_(connection) {}
  ~Statements();
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  // A statement with "?" parameters, bound in order.
  platform::Status Execute(std::string_view text, std::span<const Param> params, bool reusable);

  // Runs the statement and reads the first row of its result: `bind` chooses, for each result
  // column, the kind of value to read it as (or fails the fetch); the values come back in
  // column order. No row fails with "sql: no rows in result set".
  template <class BindColumn>
  platform::Result<std::vector<Cell>> FetchFirstRow(std::string_view text,
                                                   std::span<const Param> params, bool reusable,
                                                   BindColumn bind);

  // A plain statement without parameters.
  platform::Status Query(std::string_view text);

  // Plain statements sent together in one round trip; the server runs them in order and stops
  // at the first that fails, whose position and error come back.
  struct BatchFailure {
    size_t index;
    platform::Error error;
  };
  std::expected<void, BatchFailure> QueryBatch(std::span<const std::string> texts);

 private:
  struct Prepared {
    MYSQL_STMT* statement = nullptr;
    bool reusable = false;
  };
  platform::Result<Prepared> PrepareAndExecute(std::string_view text, std::span<const Param> params,
                                               bool reusable);
  void Release(const Prepared& prepared);
  platform::Result<std::vector<Cell>> ReadFirstRow(MYSQL_STMT* statement,
                                                   std::span<const CellKind> kinds,
                                                   std::span<const ResultColumn> columns);
  static std::vector<ResultColumn> Columns(MYSQL_STMT* statement);

  MYSQL* connection_;
  std::map<std::string, MYSQL_STMT*, std::less<>> cache_;
};

template <class BindColumn>
platform::Result<std::vector<Cell>> Statements::FetchFirstRow(std::string_view text,
                                                              std::span<const Param> params,
                                                              bool reusable, BindColumn bind) {
  auto prepared = PrepareAndExecute(text, params, reusable);
  if (!prepared) return std::unexpected(prepared.error());
  const std::vector<ResultColumn> columns = Columns(prepared->statement);
  std::vector<CellKind> kinds;
  kinds.reserve(columns.size());
  for (size_t index = 0; index < columns.size(); ++index) {
    platform::Result<CellKind> kind = bind(index, columns[index]);
    if (!kind) {
      Release(*prepared);
      return std::unexpected(kind.error());
    }
    kinds.push_back(*kind);
  }
  auto row = ReadFirstRow(prepared->statement, kinds, columns);
  Release(*prepared);
  return row;
}

}  // namespace valdrith::db::mysql
