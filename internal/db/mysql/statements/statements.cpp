// Prepared and plain statements on one connection, their results and the loss of the connection.

#include "internal/db/mysql/statements/statements.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <errmsg.h>

#include <algorithm>
#include <limits>

#include "internal/db/mysql/statements/node_refusal.h"
#include "internal/db/mysql/statements/transaction_end.h"
#include "internal/platform/quote.h"

namespace valdrith::db::mysql {

using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

std::string FormatClientError(unsigned int number, const char* sqlState, const char* message) {
  return fmt::format("Error {} ({}): {}", number, sqlState, message);
}

// How one result column is read: the client buffer that it lands in.
struct ColumnBuffer {
  enum class Read { kInt, kReal, kText } read = Read::kText;
  CellKind kind = CellKind::kText;
  long long integer = 0;
  double real = 0;
  std::string text;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool truncated = 0;
};

}  // namespace

Error ClientError(MYSQL* connection) {
  return AsNodeRefusal(Error(FormatClientError(mysql_errno(connection), mysql_sqlstate(connection),
                                               mysql_error(connection)),
                             mysql_errno(connection)));
}

Error ClientError(MYSQL_STMT* statement) {
  return AsNodeRefusal(Error(FormatClientError(mysql_stmt_errno(statement),
                                               mysql_stmt_sqlstate(statement),
                                               mysql_stmt_error(statement)),
                             mysql_stmt_errno(statement)));
}

void Statements::NoteLoss(const Error& error) {
  if (!loss_ && LosesConnection(error.Code())) loss_ = error;
}

Error Statements::ConnectionError() {
  Error error = ClientError(connection_);
  NoteLoss(error);
  return error;
}

Error Statements::StatementError(MYSQL_STMT* statement) {
  Error error = ClientError(statement);
  NoteLoss(error);
  return error;
}

Error GoneError() {
  // The client library's own text for this error; its table of texts is not exported.
  return Error(FormatClientError(CR_SERVER_GONE_ERROR, "HY000", "Server has gone away"),
               CR_SERVER_GONE_ERROR);
}

Statements::~Statements() {
  for (auto& [text, statement] : cache_) mysql_stmt_close(statement);
}

namespace {

// The client's view of the parameters; the values stay where they are.
struct ParamBinds {
  std::vector<MYSQL_BIND> binds;
  std::vector<unsigned long> lengths;

  explicit ParamBinds(std::span<const Param> params)
      : binds(params.size()), lengths(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      std::visit(
          [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::monostate>) {
              bind.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<Value, int64_t>) {
              bind.buffer_type = MYSQL_TYPE_LONGLONG;
              bind.buffer = const_cast<int64_t*>(&value);
            } else if constexpr (std::is_same_v<Value, double>) {
              bind.buffer_type = MYSQL_TYPE_DOUBLE;
              bind.buffer = const_cast<double*>(&value);
            } else {
              bind.buffer_type = MYSQL_TYPE_STRING;
              bind.buffer = const_cast<char*>(value.data());
              bind.buffer_length = value.size();
              lengths[i] = value.size();
              bind.length = &lengths[i];
            }
          },
          params[i]);
    }
  }

  // The bytes of the execute command that carries these values.
  size_t ExecuteSize() const {
    size_t size = 1 + 4 + 1 + 4 + (binds.size() + 7) / 8 + 1 + 2 * binds.size();
    for (size_t i = 0; i < binds.size(); ++i) {
      switch (binds[i].buffer_type) {
        case MYSQL_TYPE_NULL: break;
        case MYSQL_TYPE_STRING: size += LengthPrefix(lengths[i]) + lengths[i]; break;
        default: size += 8;
      }
    }
    return size;
  }

  static size_t LengthPrefix(size_t length) {
    if (length < 251) return 1;
    if (length < (1 << 16)) return 3;
    if (length < (1 << 24)) return 4;
    return 9;
  }

  bool BindTo(MYSQL_STMT* statement) {
    return binds.empty() || mysql_stmt_bind_param(statement, binds.data()) == 0;
  }
};

}  // namespace

Result<Statements::Prepared> Statements::PrepareAndExecute(std::string_view text,
                                                           std::span<const Param> params,
                                                           Reuse reuse) {
  if (Lost()) return std::unexpected(GoneError());
  ParamBinds binds(params);
  if (auto fits = CheckFits(std::max(text.size() + 1, binds.ExecuteSize())); !fits) {
    return std::unexpected(fits.error());
  }
  Prepared prepared{nullptr, reuse};
  auto fail = [&]() -> Result<Prepared> {
    Error error = StatementError(prepared.statement);
    Release(prepared);
    return std::unexpected(std::move(error));
  };

  if (reuse == Reuse::kOnce) {
    // Used once: prepared and executed in a single round trip.
    prepared.statement = mysql_stmt_init(connection_);
    if (prepared.statement == nullptr) return std::unexpected(ConnectionError());
    auto count = static_cast<unsigned int>(params.size());
    mysql_stmt_attr_set(prepared.statement, STMT_ATTR_PREBIND_PARAMS, &count);
    if (!binds.BindTo(prepared.statement) ||
        mariadb_stmt_execute_direct(prepared.statement, text.data(), text.size()) != 0) {
      return fail();
    }
    return prepared;
  }

  if (auto cached = cache_.find(text); cached != cache_.end()) prepared.statement = cached->second;
  if (prepared.statement == nullptr) {
    MYSQL_STMT* statement = mysql_stmt_init(connection_);
    if (statement == nullptr) return std::unexpected(ConnectionError());
    if (mysql_stmt_prepare(statement, text.data(), text.size()) != 0) {
      Error error = StatementError(statement);
      mysql_stmt_close(statement);
      return std::unexpected(std::move(error));
    }
    cache_.emplace(std::string(text), statement);
    prepared.statement = statement;
  }
  if (mysql_stmt_param_count(prepared.statement) != params.size()) {
    Release(prepared);
    return Fail(fmt::format("sql: expected {} arguments, got {}",
                            mysql_stmt_param_count(prepared.statement), params.size()));
  }
  if (!binds.BindTo(prepared.statement) || mysql_stmt_execute(prepared.statement) != 0) {
    return fail();
  }
  return prepared;
}

void Statements::Release(const Prepared& prepared) {
  mysql_stmt_free_result(prepared.statement);
  if (prepared.reuse == Reuse::kOnce) mysql_stmt_close(prepared.statement);
}

void Statements::Forget(std::string_view text) {
  const auto kept = cache_.find(text);
  if (kept == cache_.end()) return;
  mysql_stmt_close(kept->second);
  cache_.erase(kept);
}

Status Statements::Execute(std::string_view text, std::span<const Param> params, Reuse reuse) {
  const WaitNote::Trip trip(waitNote_);
  auto prepared = PrepareAndExecute(text, params, reuse);
  if (!prepared) return std::unexpected(prepared.error());
  Release(*prepared);
  return {};
}

std::vector<ResultColumn> Statements::Columns(MYSQL_STMT* statement) {
  std::vector<ResultColumn> columns;
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
  if (metadata == nullptr) return columns;
  const unsigned int count = mysql_num_fields(metadata);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  for (unsigned int i = 0; i < count; ++i) {
    columns.push_back({std::string(fields[i].name, fields[i].name_length), fields[i].type,
                       (fields[i].flags & UNSIGNED_FLAG) != 0});
  }
  mysql_free_result(metadata);
  return columns;
}

Status Statements::ReadRows(MYSQL_STMT* statement, std::span<const CellKind> kinds,
                            std::span<const ResultColumn> columns, size_t limit,
                            const RowSink& row) {
  std::vector<ColumnBuffer> buffers(columns.size());
  std::vector<MYSQL_BIND> binds(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    ColumnBuffer& buffer = buffers[i];
    MYSQL_BIND& bind = binds[i];
    buffer.kind = kinds[i];
    if (kinds[i] == CellKind::kInt && IsIntegerType(columns[i].type)) {
      buffer.read = ColumnBuffer::Read::kInt;
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &buffer.integer;
      bind.is_unsigned = columns[i].isUnsigned;
    } else if (kinds[i] == CellKind::kReal && IsNumericType(columns[i].type)) {
      buffer.read = ColumnBuffer::Read::kReal;
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      bind.buffer = &buffer.real;
    } else {
      buffer.read = ColumnBuffer::Read::kText;
      buffer.text.resize(256);
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = buffer.text.data();
      bind.buffer_length = buffer.text.size();
    }
    bind.length = &buffer.length;
    bind.is_null = &buffer.isNull;
    bind.error = &buffer.truncated;
  }
  if ((!binds.empty() && mysql_stmt_bind_result(statement, binds.data()) != 0) ||
      mysql_stmt_store_result(statement) != 0) {
    return std::unexpected(StatementError(statement));
  }
  for (size_t read = 0; read < limit; ++read) {
    const int fetched = mysql_stmt_fetch(statement);
    if (fetched == MYSQL_NO_DATA) return {};
    if (fetched == 1) return std::unexpected(StatementError(statement));

    bool grown = false;  // a text buffer grew: the next row is fetched into the new one
    std::vector<Cell> cells;
    cells.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      ColumnBuffer& buffer = buffers[i];
      if (buffer.isNull) {
        cells.emplace_back(std::monostate{});
        continue;
      }
      switch (buffer.read) {
        case ColumnBuffer::Read::kInt: {
          const bool overflows = columns[i].isUnsigned &&
                                 static_cast<unsigned long long>(buffer.integer) >
                                     static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
          if (overflows) {
            return std::unexpected(UnsignedOverflow(i, columns[i].name,
                                                    static_cast<unsigned long long>(buffer.integer)));
          }
          cells.emplace_back(static_cast<int64_t>(buffer.integer));
          break;
        }
        case ColumnBuffer::Read::kReal:
          cells.emplace_back(buffer.real);
          break;
        case ColumnBuffer::Read::kText: {
          if (buffer.length > buffer.text.size()) {
            buffer.text.resize(buffer.length);
            MYSQL_BIND& bind = binds[i];
            bind.buffer = buffer.text.data();
            bind.buffer_length = buffer.text.size();
            grown = true;
            if (mysql_stmt_fetch_column(statement, &bind, static_cast<unsigned int>(i), 0) != 0) {
              return std::unexpected(StatementError(statement));
            }
          }
          auto cell = ConvertText(buffer.text.substr(0, buffer.length), buffer.kind, i,
                                  columns[i].name);
          if (!cell) return std::unexpected(cell.error());
          cells.push_back(std::move(*cell));
          break;
        }
      }
    }
    if (grown && mysql_stmt_bind_result(statement, binds.data()) != 0) {
      return std::unexpected(StatementError(statement));
    }
    if (auto taken = row(std::move(cells)); !taken) return taken;
  }
  return {};
}

Result<std::vector<Cell>> Statements::ReadFirstRow(MYSQL_STMT* statement,
                                                   std::span<const CellKind> kinds,
                                                   std::span<const ResultColumn> columns) {
  std::optional<std::vector<Cell>> first;
  const Status read = ReadRows(statement, kinds, columns, 1, [&](std::vector<Cell> cells) {
    first = std::move(cells);
    return Status{};
  });
  if (!read) return std::unexpected(read.error());
  if (!first) return Fail(std::string(kNoRows));
  return std::move(*first);
}

Status Statements::ReadRows(
    std::string_view text,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& row) {
  if (Lost()) return std::unexpected(GoneError());
  if (auto fits = CheckFits(text.size() + 1); !fits) return std::unexpected(fits.error());
  if (mysql_real_query(connection_, text.data(), text.size()) != 0) {
    return std::unexpected(ConnectionError());
  }
  // The rows are read as they arrive, not held: a read of many rows costs no memory.
  MYSQL_RES* result = mysql_use_result(connection_);
  if (result == nullptr) {
    if (mysql_errno(connection_) != 0) return std::unexpected(ConnectionError());
    return {};  // no result set
  }
  const unsigned int width = mysql_num_fields(result);
  std::vector<std::optional<std::string_view>> values(width);
  while (MYSQL_ROW fields = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned int i = 0; i < width; ++i) {
      values[i] = fields[i] == nullptr ? std::nullopt
                                       : std::optional<std::string_view>(std::in_place, fields[i], lengths[i]);
    }
    row(values);
  }
  const bool failed = mysql_errno(connection_) != 0;
  std::optional<Error> error;
  if (failed) error = ConnectionError();
  mysql_free_result(result);
  if (error) return std::unexpected(std::move(*error));
  return {};
}

Status Statements::Query(std::string_view text) {
  const std::string statement(text);
  BatchRun run = RunBatch(std::span<const std::string>(&statement, 1));
  if (run.failure) return std::unexpected(std::move(*run.failure));
  return {};
}

}  // namespace valdrith::db::mysql
