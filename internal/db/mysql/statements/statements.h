#pragma once

// Statements on one connection: prepared or plain, alone or in batches, and their results.

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/db/mysql/records/cells.h"
#include "internal/db/mysql/statements/client_error.h"
#include "internal/db/mysql/statements/session_watch.h"
#include "internal/db/mysql/statements/wait_note.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// A statement parameter: NULL, an integer, a real or a text.
using Param = std::variant<std::monostate, int64_t, double, std::string_view>;

// How statements reach the server: many to a round trip, values written into their text, or
// each alone, its values bound as parameters.
enum class Batching { kManyPerRoundTrip, kOnePerRoundTrip };



// What one statement of a batch gave back: its result columns and first row, when it has a
// result set (NULL values as nullopt).
struct BatchResult {
  std::vector<ResultColumn> columns;
  std::optional<std::vector<std::optional<std::string>>> firstRow;
  uint64_t changedRows = 0;  // without a result set: the rows that the statement changed
};

// The statements of a batch that ran, in order, and the error of the one after them that
// failed, if one did; the statements after a failed one are not run.
struct BatchRun {
  std::vector<BatchResult> results;
  std::optional<platform::Error> failure;
};

// Whether a prepared statement is used once or kept prepared for the rest of the run, keyed by
// its text.
enum class Reuse { kOnce, kKeep };

// Runs statements on the one connection. Statements with parameters are prepared; those
// marked kKeep stay prepared for the rest of the run.
//
// Once the connection is lost, every further statement fails at once with the client's
// "server has gone away" error and nothing more is handed to the client library: its state
// after a connection lost in the middle of a multi-statement batch still announces more
// results, and a prepared statement executed then waits for them forever.
//
// A KILL QUERY that lands between two statements of a batch can leave the server announcing
// another result and then sending nothing, its session idle; a lost packet can also make an
// answer late. A batch's answers are waited for through the client library's non-blocking calls
// (answer_wait.h), with the session looked at from a second connection (`openWatch`) while
// nothing arrives. A connection whose answer has not come is never reset and used again: it is
// given up (its socket shut) once the server has shown the session idle for 10 s, or, between
// two answers of a batch, once nothing has arrived for 5 s from a session that cannot be seen.
// It then counts as lost; the server rolls back what it held once the connection is closed, and
// a row whose commit had gone out is settled. A round trip that waits a few seconds has the
// status line say on what (wait_note.h).
class Statements {
 public:
  explicit Statements(MYSQL* connection, SessionWatch::Opener openWatch = {});
  ~Statements();
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  // A statement with "?" parameters, bound in order.
  platform::Status Execute(std::string_view text, std::span<const Param> params, Reuse reuse);

  // Runs the statement and reads the first row of its result: `bind` chooses, for each result
  // column, the kind of value to read it as (or fails the fetch); the values come back in
  // column order. No row fails with "sql: no rows in result set".
  template <class BindColumn>
  platform::Result<std::vector<Cell>> FetchFirstRow(std::string_view text,
                                                   std::span<const Param> params, Reuse reuse,
                                                   BindColumn bind);

  // Runs the statement and hands every row of its result to `row` in turn, its values read
  // as FetchFirstRow reads them; the rows are kept by the client until the last is taken. The
  // first failure, `row`'s own included, ends the reading.
  using RowSink = std::function<platform::Status(std::vector<Cell>)>;
  template <class BindColumn>
  platform::Status FetchRows(std::string_view text, std::span<const Param> params, Reuse reuse,
                             BindColumn bind, const RowSink& row);

  // A plain statement without parameters.
  platform::Status Query(std::string_view text);

  // A plain read without parameters: each row of its result, as it arrives, handed to `row`
  // with its values as text (NULL as nullopt). `row` sends nothing on this connection.
  platform::Status ReadRows(
      std::string_view text,
      const std::function<void(std::span<const std::optional<std::string_view>>)>& row);

  // Plain statements sent together, as many to a round trip as the server's packet limit
  // allows; the server runs them in order and stops at the first that fails.
  BatchRun RunBatch(std::span<const std::string> texts);

  // Reads sent as a batch, each answered on its own: a read that fails has its error, and the
  // reads after it are sent again, unless it is one of the first `leading` reads (the answers
  // stop there).
  std::vector<platform::Result<BatchResult>> RunReads(std::span<const std::string> texts,
                                                      size_t leading = 0);

  // The longest statement text that the server takes: the larger of its max_allowed_packet
  // and net_buffer_length, less room for the command, read from the server the first time it
  // is asked for.
  size_t PacketLimit();

  // What tells the server from another (its host name, port and data directory), read with
  // the packet limit; empty when it could not be read.
  const std::string& ServerIdentity() const { return serverIdentity_; }

  // Fails, naming both sizes, when a statement's packet needs more bytes than the server takes
  // (command byte included): sent, it would cost the connection.
  platform::Status CheckFits(size_t needed);

  // Whether the connection is lost (or given up), and the error that lost it.
  bool Lost() const { return loss_.has_value(); }
  const std::optional<platform::Error>& Loss() const { return loss_; }
  // Whether it was given up here while the server's session may still be running.
  bool GivenUp() const { return givenUp_; }
  // From now on every statement fails at once, as on a lost connection.
  void MarkLost(const platform::Error& loss) { loss_ = loss; }

 private:
  // Reads the server's packet limit into packetLimit_ (its smallest default when it cannot be
  // read) and maxAllowedPacket_.
  void ReadPacketLimit();

  struct Prepared {
    MYSQL_STMT* statement = nullptr;
    Reuse reuse = Reuse::kOnce;
  };
  platform::Result<Prepared> PrepareAndExecute(std::string_view text, std::span<const Param> params,
                                               Reuse reuse);
  void Release(const Prepared& prepared);
  // Closes the kept statement of this text, to be prepared afresh when next used.
  void Forget(std::string_view text);
  // The kinds for the result's columns, by `bind`; releases the statement on a failure.
  template <class BindColumn>
  platform::Result<std::vector<CellKind>> BindColumns(const Prepared& prepared,
                                                      std::span<const ResultColumn> columns,
                                                      BindColumn& bind);
  // Hands up to `limit` rows of the executed statement's result to `row`.
  platform::Status ReadRows(MYSQL_STMT* statement, std::span<const CellKind> kinds,
                            std::span<const ResultColumn> columns, size_t limit,
                            const RowSink& row);
  platform::Result<std::vector<Cell>> ReadFirstRow(MYSQL_STMT* statement,
                                                   std::span<const CellKind> kinds,
                                                   std::span<const ResultColumn> columns);
  static std::vector<ResultColumn> Columns(MYSQL_STMT* statement);
  // The client's error, noting a lost connection.
  platform::Error ConnectionError();
  platform::Error StatementError(MYSQL_STMT* statement);
  void NoteLoss(const platform::Error& error);
  // Sends one batch text and reads every result up to the end or the first failure.
  void RunOneTrip(std::string_view batch, size_t count, BatchRun& run);

  MYSQL* connection_;
  SessionWatch watch_;
  WaitNote waitNote_;  // says on the status line what a long round trip waits for
  std::optional<platform::Error> loss_;
  bool givenUp_ = false;
  size_t packetLimit_ = 0;       // the largest packet the server takes
  size_t maxAllowedPacket_ = 0;  // the server's max_allowed_packet
  std::string serverIdentity_;
  std::map<std::string, MYSQL_STMT*, std::less<>> cache_;
};

template <class BindColumn>
platform::Result<std::vector<CellKind>> Statements::BindColumns(
    const Prepared& prepared, std::span<const ResultColumn> columns, BindColumn& bind) {
  std::vector<CellKind> kinds;
  kinds.reserve(columns.size());
  for (size_t index = 0; index < columns.size(); ++index) {
    platform::Result<CellKind> kind = bind(index, columns[index]);
    if (!kind) {
      Release(prepared);
      return std::unexpected(kind.error());
    }
    kinds.push_back(*kind);
  }
  return kinds;
}

template <class BindColumn>
platform::Result<std::vector<Cell>> Statements::FetchFirstRow(std::string_view text,
                                                              std::span<const Param> params,
                                                              Reuse reuse, BindColumn bind) {
  const WaitNote::Trip trip(waitNote_);
  auto prepared = PrepareAndExecute(text, params, reuse);
  if (!prepared) return std::unexpected(prepared.error());
  const std::vector<ResultColumn> columns = Columns(prepared->statement);
  auto kinds = BindColumns(*prepared, columns, bind);
  if (!kinds) return std::unexpected(kinds.error());
  auto row = ReadFirstRow(prepared->statement, *kinds, columns);
  Release(*prepared);
  // A kept statement whose result the server broke off (a query killed or a function failing
  // while the rows came) is not used again: the client would wait for the rest of that result
  // at its next execution.
  if (!row && row.error().Code() != 0 && reuse == Reuse::kKeep) Forget(text);
  return row;
}

template <class BindColumn>
platform::Status Statements::FetchRows(std::string_view text, std::span<const Param> params,
                                       Reuse reuse, BindColumn bind, const RowSink& row) {
  const WaitNote::Trip trip(waitNote_);
  auto prepared = PrepareAndExecute(text, params, reuse);
  if (!prepared) return std::unexpected(prepared.error());
  const std::vector<ResultColumn> columns = Columns(prepared->statement);
  auto kinds = BindColumns(*prepared, columns, bind);
  if (!kinds) return std::unexpected(kinds.error());
  platform::Status read = ReadRows(prepared->statement, *kinds, columns, SIZE_MAX, row);
  Release(*prepared);
  // As for FetchFirstRow: a kept statement whose result the server broke off is not used again.
  if (!read && read.error().Code() != 0 && reuse == Reuse::kKeep) Forget(text);
  return read;
}

}  // namespace valdrith::db::mysql
