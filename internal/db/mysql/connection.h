#pragma once

// The handle on a run's connection to the world database, and the opening of a run's
// connections: what the rest of the project uses of the database client.

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/reads/source_reads.h"
#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_item_csv.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/db/mysql/records/merged_row.h"
#include "internal/db/mysql/session/settings.h"
#include "internal/db/mysql/statements/session_watch.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

class Statements;
class Operation;
class RowReads;
class WriteScript;
enum class Batching;

// The handle on one open connection to the world database. Every operation of a row runs on
// this connection, which the row copies rely on: their temporary tables live only there. The
// handle stays the same object when its connection is opened anew (RestoreIfLost), between
// rows only.
class MySqlDb {
 public:
  // `openWatch` opens a second connection of the same account, used only to look at this
  // session when a batch waits long for its next result (statements.h). `reopen` opens a new
  // session when this one is lost; without it, a lost connection stays lost.
  MySqlDb(OpenedSession session, Batching batching, WatchOpener openWatch = {},
          SessionOpener reopen = {});
  ~MySqlDb();
  MySqlDb(const MySqlDb&) = delete;
  MySqlDb& operator=(const MySqlDb&) = delete;

  // The current connection: a different one after a reconnect.
  MYSQL* Connection() const { return connection_; }
  // Where the current connection's session runs, and its ID there.
  const Address& SessionAddress() const { return address_; }
  unsigned long SessionId() const { return mysql_thread_id(connection_); }
  // What tells the server of the current connection from another (statements.h).
  const std::string& ServerIdentity() const;

  // Before each row: when the connection has been lost (or given up, or its node has left
  // the cluster's primary component), logs so, opens a new session (DB_HOST's hosts in
  // order, the settings and checks of the start), trying for up to 60 s, and logs when it is
  // back. Fails, with the last attempt's error, when no session could be had; the handle's
  // statements then fail as on a lost connection. Does nothing, and sends nothing, while the
  // connection stands. Temporary tables and prepared statements do not outlive a reconnect,
  // which is why it is never called inside a row.
  platform::Status RestoreIfLost();

  // Whether the connection has been lost, as the last statement found.
  bool Lost() const;

  // What interrupts, from a connection of its own, the statement that this session runs now:
  // a batch held on another session's lock then ends with the server's answer, and a COMMIT
  // after the held statement never runs. Called on the row's own thread; the action may run on
  // any thread while the handle lives. Empty when no second connection can be opened.
  std::function<void()> StatementInterrupter() const;

  // Whether the server said, with its last answer, that a transaction is open on the session.
  bool InTransaction() const;

  // An operation that fails, once the operations before it have their results, when the server
  // no longer holds a transaction open on the session (writes/transaction_check.cpp).
  std::unique_ptr<Operation> TransactionOpenCheck();
  // Whether a row's commit travels in the batch of its writes, behind a check of the open
  // transaction that the server makes (MariaDB 10.3 on, statements many to a round trip).
  bool CommitsInTheBatch() const;

  // Item rows (reads/item_reads.cpp, writes/item_writes.cpp).
  platform::Result<DbItem> GetItem(int64_t entry);
  platform::Result<DbItem> ConvertCsvToDbItem(const DbItemCsv& csv);
  platform::Status CopyItem(std::string_view sourceTable, std::string_view destTable,
                            int64_t itemEntry, int64_t newEntry);
  platform::Status WriteItem(std::string_view table, const DbItem& item);

  // Spell rows (reads/spell_reads.cpp, writes/spell_writes.cpp).
  platform::Result<DbSpell> GetSpell(int64_t id);
  platform::Status WriteSpell(std::string_view table, const DbSpell& spell);
  platform::Status CopySpell(std::string_view sourceTable, std::string_view destTable,
                             int64_t spellId, int64_t newId);

  // Reads the spells that GetSpell will be asked for next, in this order, together in one
  // round trip; each GetSpell for them then answers from what was read. Sends nothing when
  // statements go one to a round trip.
  void PrefetchSpells(std::span<const int64_t> ids);

  // Reads the stored item under `entry` once more, with the spells after it, in one round
  // trip; the next GetItem(entry) and GetSpell calls answer from what was read. Only for the
  // entry that GetItem has just read: the text protocol gives FLOAT columns to six
  // significant digits, and where the row agrees with that read, its exact values stand.
  // Sends nothing otherwise, or when statements go one to a round trip.
  void PrefetchItemAndSpells(int64_t entry, std::span<const int64_t> spellIds);

  // Reads, in a few statements, the stored items that the merges of `rows` look up and then the
  // spells that their merged items name, FLOAT values exact (reads/source_reads.cpp). A read
  // that lost a lock is sent again as a read alone is; any other failure is the result. The
  // read transaction that the reads open ends at once, so that the session holds no
  // transaction and no metadata lock while the rows wait; one open before them stays open.
  // Gives nullptr, and sends nothing, when statements go one to a round trip.
  platform::Result<std::shared_ptr<const SourceReads>> ReadSourcesAhead(
      std::span<const DbItemCsv> rows);
  // From now on GetItem and GetSpell answer the keys that `reads` holds from there, and read
  // the others; nullptr: every key is read. A reconnect drops them.
  void AnswerFrom(std::shared_ptr<const SourceReads> reads);
  // Rolls back a transaction that only reads have opened on the session (none of a row's
  // writes are open at the caller's place); sends nothing when none is open.
  void EndReadTransaction();

  // The writes of CopyItem, WriteItem, CopySpell and WriteSpell as operations of a script,
  // done when the script runs; their logging is the same.
  std::unique_ptr<Operation> CopyItemOperation(std::string_view sourceTable,
                                               std::string_view destTable, int64_t itemEntry,
                                               int64_t newEntry);
  std::unique_ptr<Operation> WriteItemOperation(std::string_view table, const DbItem& item);
  std::unique_ptr<Operation> CopySpellOperation(std::string_view sourceTable,
                                                std::string_view destTable, int64_t spellId,
                                                int64_t newId);
  std::unique_ptr<Operation> WriteSpellOperation(std::string_view table, const DbSpell& spell);
  // CopySpellOperation, except that a copy that finds the new ID stored already is no failure,
  // and logs nothing (kept_spell_copy.cpp). Batched, the copy's own statement tells so by the
  // rows it changes, without an error that would stop the batch, where the destination has no
  // insert or update trigger; otherwise the copy's statements are those of CopySpellOperation,
  // and the duplicate key error tells.
  std::unique_ptr<Operation> CopySpellKeepingExistingOperation(std::string_view sourceTable,
                                                               std::string_view destTable,
                                                               int64_t spellId, int64_t newId);

  // Runs the script on this connection.
  void Run(WriteScript& script);

  // A plain statement of a command's own (one without values), its result, if any, dropped.
  platform::Status Query(std::string_view text);
  // A plain read of a command's own (one without values): each row of its result, as it
  // arrives, handed to `row` as text (NULL as nullopt). `row` sends nothing on this connection.
  platform::Status ReadRows(
      std::string_view text,
      const std::function<void(std::span<const std::optional<std::string_view>>)>& row);

  // Reads back one row of an item or spell table laid out like its source, such as the tables
  // a run writes (reads/staged_rows.cpp). A key without a row gives no record.
  platform::Result<std::optional<DbItem>> FindItem(std::string_view table, int64_t entry);
  platform::Result<std::optional<DbSpell>> FindSpell(std::string_view table, int64_t id);
  // The rows under each of many keys (each key once), in a statement for every 500 keys, in no
  // particular order; a key without a row has none among them. FLOAT columns come exact, as
  // above.
  platform::Result<std::vector<DbItem>> FindItems(std::string_view table,
                                                  std::span<const int64_t> entries);
  platform::Result<std::vector<DbSpell>> FindSpells(std::string_view table,
                                                    std::span<const int64_t> ids);

 private:
  platform::Status RunAlone(std::unique_ptr<Operation> operation);
  // Takes the session as this handle's connection (reconnect.cpp).
  void Adopt(OpenedSession session);
  // Closes the connection; a placeholder that is lost with `loss` takes its place.
  void CloseLost(const platform::Error& loss);
  // The statements and the reads of the connection, anew.
  void StartStatements(SessionWatch::Opener watch);
  // Whether the server lists an insert or update trigger on the table, read once for the
  // handle; true when that cannot be read.
  bool HasWriteTriggers(std::string_view table);

  MYSQL* connection_ = nullptr;
  Address address_;  // where the connection is open
  Batching batching_;
  WatchOpener openWatch_;
  SessionOpener reopen_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<RowReads> reads_;  // on statements_
  std::map<std::string, std::optional<bool>, std::less<>> writeTriggers_;
};

// Opens and checks the connection, on the first of DB_HOST's hosts that answers (host_list.h),
// and sets its session up (session_setup.h); on success also keeps it as the process-wide
// handle, which reopens it in the same way when it is lost (RestoreIfLost).
// Without settings, reads DB_HOST, DB_USER, DB_PASSWORD, DB_NAME, DB_SSL_MODE, DB_SSL_CA and
// DB_SERVER_PUBLIC_KEY.
// The settings are used as they are, empty ones included: an empty account name is refused
// before connecting, because the client library would log in under the system's user name.
// Statements travel many to a round trip unless VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP is set
// to a non-empty value.
platform::Result<std::shared_ptr<MySqlDb>> Connect(std::optional<MySqlConfig> config);

// The connections of a run that spreads its rows over several.
struct Connections {
  std::vector<std::shared_ptr<MySqlDb>> opened;  // at least one
  // Why the server took fewer than were asked for (error 1040, 1203 or 1226), if it did.
  std::optional<platform::Error> refusal;
};

// Opens `wanted` connections as Connect does, each with the same settings and checks, and keeps
// the first as the process-wide handle. A server that takes no more connections (too many in
// all, for every account or for this one) after the first leaves the run with those opened; any
// other failure to connect is the result.
platform::Result<Connections> ConnectMany(std::optional<MySqlConfig> config, int wanted);

// This thread's handle while a ThreadDb is alive on it, else the process-wide handle, or
// "mysql not connected".
platform::Result<MySqlDb*> GetDb();

// While one is alive, GetDb on its thread answers with `db`: the rows of each connection reach
// their own connection.
class ThreadDb {
 public:
  explicit ThreadDb(MySqlDb& db);
  ~ThreadDb();
  ThreadDb(const ThreadDb&) = delete;
  ThreadDb& operator=(const ThreadDb&) = delete;

 private:
  MySqlDb* outer_;
};

// Replaces the process-wide handle (nullptr empties it).
void SetMySql(std::shared_ptr<MySqlDb> db);

}  // namespace valdrith::db::mysql
