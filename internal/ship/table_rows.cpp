// Reading whole rows for the shipped file: the columns' kinds from the server, the rows by key.

#include "internal/ship/table_rows.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <strings.h>

namespace valdrith::ship {

namespace {

// The character set number of binary strings, and of temporal values sent as text.
constexpr unsigned int kBinaryCharset = 63;

// Takes the number and text of the connection's latest error, so it has to be called before
// anything else is run on that connection.
platform::Error ClientError(MYSQL* connection, std::string_view what) {
  return platform::Error(fmt::format("{}: Error {}: {}", what, mysql_errno(connection),
                                     mysql_error(connection)),
                         mysql_errno(connection));
}

// Decides from the server's column type how FileLiteral writes the values and whether SelectList
// widens the column.
ValueKind KindOf(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      return ValueKind::kInteger;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return ValueKind::kDecimal;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ValueKind::kReal;
    case MYSQL_TYPE_BIT:
      return ValueKind::kBytes;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      // TEXT and BLOB columns share their type codes, so only the character set tells text from
      // bytes. Temporal types carry the binary number too and must not reach this test, or dates
      // would be written as bytes.
      return field.charsetnr == kBinaryCharset ? ValueKind::kBytes : ValueKind::kText;
    default:
      // Dates, times, enumerations and sets read back from their text.
      return ValueKind::kText;
  }
}

// Freeing an unbuffered result also reads away its remaining rows, so a caller that returns early
// leaves the connection fit for the next statement.
struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFree>;

platform::Result<ResultHandle> Query(MYSQL* connection, const std::string& statement,
                                     std::string_view what) {
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    return std::unexpected(ClientError(connection, what));
  }
  // Rows are streamed rather than held in memory. Until the last one is fetched or the handle is
  // freed, the connection can take no other statement. A statement that yields no rows set gives
  // null here and ends as an error, so only SELECTs fit.
  ResultHandle result(mysql_use_result(connection));
  if (!result) return std::unexpected(ClientError(connection, what));
  return result;
}

// Keeps the order and number of the columns, because ReadRowsByKey matches values to kinds by
// position. An integer id and a real speed give id, then speed * 1e0 AS speed, each name quoted.
std::string SelectList(const TableColumns& columns) {
  std::string list;
  for (size_t i = 0; i < columns.names.size(); ++i) {
    if (i > 0) list += ", ";
    const std::string name = QuotedName(columns.names[i]);
    // A FLOAT goes out as text to six digits only; as a double, which holds it exactly, with
    // all of its digits.
    list += columns.kinds[i] == ValueKind::kReal ? fmt::format("{0} * 1e0 AS {0}", name) : name;
  }
  return list;
}

}  // namespace

platform::Result<TableColumns> ReadTableColumns(MYSQL* connection, const std::string& table,
                                                const std::string& key) {
  const std::string what = fmt::format("read the columns of {}", table);
  // LIMIT 0 brings the column descriptions without any row.
  auto result = Query(connection, fmt::format("SELECT * FROM {} LIMIT 0", QuotedName(table)), what);
  if (!result) return std::unexpected(result.error());
  TableColumns columns{.table = table, .key = key, .names = {}, .kinds = {}, .keyIndex = 0};
  const unsigned int count = mysql_num_fields(result->get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(result->get());
  bool hasKey = false;
  for (unsigned int i = 0; i < count; ++i) {
    columns.names.emplace_back(fields[i].name, fields[i].name_length);
    columns.kinds.push_back(KindOf(fields[i]));
    // Column names in MySQL ignore case, so a key given as "Entry" finds a column named "entry".
    if (strcasecmp(fields[i].name, key.c_str()) == 0) {
      columns.keyIndex = i;
      hasKey = true;
    }
  }
  // An unbuffered result has to be fetched until it answers null, even when it holds no rows,
  // before the connection is used again.
  while (mysql_fetch_row(result->get()) != nullptr) {
  }
  if (!hasKey) return platform::Fail(fmt::format("{} has no column {}", table, key));
  // ReadRowsByKey writes keys as bare numbers and parses them back into 64-bit integers, which
  // works only for an integer column.
  if (columns.kinds[columns.keyIndex] != ValueKind::kInteger) {
    return platform::Fail(fmt::format("{}'s column {} is not an integer", table, key));
  }
  return columns;
}

platform::Status ReadRowsByKey(MYSQL* connection, const TableColumns& columns,
                               std::span<const int64_t> keys,
                               const std::function<void(RowLiterals)>& row) {
  // Without keys the statement would end in "IN ()", which MySQL rejects; no keys simply means no
  // rows.
  if (keys.empty()) return {};
  std::string statement = fmt::format("SELECT {} FROM {} WHERE {} IN (", SelectList(columns),
                                      QuotedName(columns.table), QuotedName(columns.key));
  // Keys 17 and 18 become "17, 18". The statement sets no order, so rows come as the server finds
  // them, and a key listed twice does not repeat its row.
  for (size_t i = 0; i < keys.size(); ++i) {
    statement += fmt::format("{}{}", i > 0 ? ", " : "", keys[i]);
  }
  statement += ")";
  const std::string what = fmt::format("read the rows of {}", columns.table);
  auto result = Query(connection, statement, what);
  if (!result) return std::unexpected(result.error());
  while (MYSQL_ROW values = mysql_fetch_row(result->get())) {
    // The lengths belong to the row just fetched and are asked for again each time. They are
    // needed because binary values may contain zero bytes, where a C string would stop.
    const unsigned long* lengths = mysql_fetch_lengths(result->get());
    RowLiterals literals;
    literals.values.reserve(columns.names.size());
    for (size_t i = 0; i < columns.names.size(); ++i) {
      // A null pointer is SQL NULL, distinct from an empty string, and is written as the bare word
      // without going through FileLiteral.
      if (values[i] == nullptr) {
        literals.values.emplace_back("NULL");
        continue;
      }
      const std::string_view text(values[i], lengths[i]);
      auto literal = FileLiteral(columns.kinds[i], text);
      if (!literal) {
        // Rows before this one have already been handed to `row`, so on an error the caller must
        // discard what it wrote; WriteFile does so by removing its temporary.
        return platform::Wrapped(
            fmt::format("{} column {}", columns.table, columns.names[i]), literal.error());
      }
      literals.values.push_back(std::move(*literal));
    }
    const std::string_view keyText(values[columns.keyIndex], lengths[columns.keyIndex]);
    std::from_chars(keyText.data(), keyText.data() + keyText.size(), literals.key);
    // Called while the result is still being streamed, so the callback must not run a statement on
    // this connection.
    row(std::move(literals));
  }
  // A null row means either the end or a broken read, such as a lost connection; only the error
  // number tells them apart. Without this test a cut-off result would pass as complete.
  if (mysql_errno(connection) != 0) return std::unexpected(ClientError(connection, what));
  return {};
}

}  // namespace valdrith::ship
