// The handle on a run's connection, its row operations on the reads and writes of its session,
// and the opening of a run's connections with the settings and checks of the start.

#include "internal/db/mysql/connection.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <cstdlib>

#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/secure/password.h"
#include "internal/db/mysql/secure/tls_mode.h"
#include "internal/db/mysql/session/host_list.h"
#include "internal/db/mysql/session/open_session.h"
#include "internal/db/mysql/statements/node_refusal.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/db/mysql/writes/row_operations.h"
#include "internal/db/mysql/writes/write_script.h"
#include "internal/platform/env_file.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

namespace {

std::shared_ptr<MySqlDb> mySql;  // the process-wide handle
thread_local MySqlDb* threadDb = nullptr;  // the handle of this thread's rows, if it has one

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::optional<std::string> GetenvIfSet(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

MySqlDb::MySqlDb(OpenedSession session, Batching batching, WatchOpener openWatch,
                 SessionOpener reopen)
    : batching_(batching), openWatch_(std::move(openWatch)), reopen_(std::move(reopen)) {
  Adopt(std::move(session));
}

void MySqlDb::Run(WriteScript& script) { script.Run(connection_, *statements_, batching_); }

platform::Status MySqlDb::Query(std::string_view text) { return statements_->Query(text); }

platform::Status MySqlDb::ReadRows(
    std::string_view text,
    const std::function<void(std::span<const std::optional<std::string_view>>)>& row) {
  return statements_->ReadRows(text, row);
}

platform::Status MySqlDb::RunAlone(std::unique_ptr<Operation> operation) {
  std::optional<platform::Status> outcome;
  WriteScript script;
  script.Add(std::move(operation), [&outcome](const platform::Status& result) { outcome = result; });
  Run(script);
  return outcome.value_or(platform::Status());
}

MySqlDb::~MySqlDb() {
  reads_.reset();
  statements_.reset();
  mysql_close(connection_);
}

std::function<void()> MySqlDb::StatementInterrupter() const {
  if (!openWatch_) return {};
  // The opener is the handle's own, set once and never changed: it is not copied for each row.
  return [open = &openWatch_, address = address_, session = mysql_thread_id(connection_)] {
    MYSQL* side = (*open)(address);
    if (side == nullptr) return;
    (void)mysql_query(side, fmt::format("KILL QUERY {}", session).c_str());
    mysql_close(side);
  };
}

bool MySqlDb::InTransaction() const {
  return (connection_->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

std::unique_ptr<Operation> MySqlDb::TransactionOpenCheck() {
  return mysql::TransactionOpenCheck([this] { return InTransaction(); }, CommitsInTheBatch());
}

bool MySqlDb::CommitsInTheBatch() const {
  return batching_ == Batching::kManyPerRoundTrip && ChecksTransactionInTheBatch(connection_);
}

Result<std::shared_ptr<const SourceReads>> MySqlDb::ReadSourcesAhead(
    std::span<const DbItemCsv> rows) {
  if (batching_ == Batching::kOnePerRoundTrip) return nullptr;
  const bool transactionBefore = InTransaction();
  auto reads = reads_->ReadSourcesAhead(rows);
  // The transaction holds nothing but these reads.
  if (!transactionBefore && !Lost() && InTransaction()) (void)Query("COMMIT");
  return reads;
}

void MySqlDb::AnswerFrom(std::shared_ptr<const SourceReads> reads) {
  reads_->AnswerFrom(std::move(reads));
}

void MySqlDb::EndReadTransaction() {
  if (Lost() || !InTransaction()) return;
  // Should the rollback fail, the connection is lost or the server has ended the transaction;
  // the row's next statement finds out which.
  (void)Query("ROLLBACK");
}

Result<DbItem> MySqlDb::GetItem(int64_t entry) { return reads_->GetItem(entry); }

Result<DbItem> MySqlDb::ConvertCsvToDbItem(const DbItemCsv& csv) {
  return reads_->ConvertCsvToDbItem(csv);
}

Result<DbSpell> MySqlDb::GetSpell(int64_t id) { return reads_->GetSpell(id); }

void MySqlDb::PrefetchSpells(std::span<const int64_t> ids) { reads_->PrefetchSpells(ids); }

void MySqlDb::PrefetchItemAndSpells(int64_t entry, std::span<const int64_t> spellIds) {
  reads_->PrefetchItemAndSpells(entry, spellIds);
}

Result<std::optional<DbItem>> MySqlDb::FindItem(std::string_view table, int64_t entry) {
  return reads_->FindItem(table, entry);
}

Result<std::optional<DbSpell>> MySqlDb::FindSpell(std::string_view table, int64_t id) {
  return reads_->FindSpell(table, id);
}

Result<std::vector<DbItem>> MySqlDb::FindItems(std::string_view table,
                                               std::span<const int64_t> entries) {
  return reads_->FindItems(table, entries);
}

Result<std::vector<DbSpell>> MySqlDb::FindSpells(std::string_view table,
                                                 std::span<const int64_t> ids) {
  return reads_->FindSpells(table, ids);
}

std::unique_ptr<Operation> MySqlDb::CopyItemOperation(std::string_view sourceTable,
                                                      std::string_view destTable,
                                                      int64_t itemEntry, int64_t newEntry) {
  return mysql::CopyItemOperation(sourceTable, destTable, itemEntry, newEntry);
}

std::unique_ptr<Operation> MySqlDb::WriteItemOperation(std::string_view table,
                                                       const DbItem& item) {
  return mysql::WriteItemOperation(table, item);
}

std::unique_ptr<Operation> MySqlDb::CopySpellOperation(std::string_view sourceTable,
                                                       std::string_view destTable,
                                                       int64_t spellId, int64_t newId) {
  return mysql::CopySpellOperation(sourceTable, destTable, spellId, newId);
}

std::unique_ptr<Operation> MySqlDb::WriteSpellOperation(std::string_view table,
                                                        const DbSpell& spell) {
  return mysql::WriteSpellOperation(table, spell);
}

platform::Status MySqlDb::CopyItem(std::string_view sourceTable, std::string_view destTable,
                                   int64_t itemEntry, int64_t newEntry) {
  return RunAlone(CopyItemOperation(sourceTable, destTable, itemEntry, newEntry));
}

platform::Status MySqlDb::WriteItem(std::string_view table, const DbItem& item) {
  return RunAlone(WriteItemOperation(table, item));
}

platform::Status MySqlDb::WriteSpell(std::string_view table, const DbSpell& spell) {
  return RunAlone(WriteSpellOperation(table, spell));
}

platform::Status MySqlDb::CopySpell(std::string_view sourceTable, std::string_view destTable,
                                    int64_t spellId, int64_t newId) {
  return RunAlone(CopySpellOperation(sourceTable, destTable, spellId, newId));
}

namespace {

// What every connection of a run is opened with, checked once.
struct Connector {
  std::vector<Address> hosts;
  MySqlConfig config;  // its password wiped: every connection reads the one below
  std::shared_ptr<const Password> password;
  TlsSettings tls;
  Batching batching;

  // A new connection with the settings, on the first of the hosts that answers, and its
  // session's watch; the connection reopens itself in the same way when it is lost.
  Result<std::shared_ptr<MySqlDb>> Open() const {
    auto sessionTls = std::make_shared<TlsSettings>(tls);
    // The hosts in order, at start and at every reconnect, but after a node that refused the
    // run, which comes last (node_refusal.h).
    SessionOpener open = [hosts = hosts, config = config, password = password,
                          sessionTls](const LostSession* lost) {
      const bool writable = lost != nullptr && NeedsWritable(lost->loss);
      HostOpener openHost = [&config, &password, &sessionTls, writable](const Address& address) {
        return OpenRunSession(address, config, *password, *sessionTls, writable);
      };
      return OpenFirstHost(hosts, openHost, lost == nullptr ? 0 : FirstHostToTry(hosts, *lost));
    };
    auto session = open(nullptr);
    if (!session) return std::unexpected(session.error());
    // The session's watch (statements.h) connects in the same way, when it is first needed.
    auto watchTls = std::make_shared<TlsSettings>(tls);
    WatchOpener openWatch = [config = config, password = password,
                             watchTls](const Address& address) -> MYSQL* {
      auto watcher = OpenSession(address, config, *password, *watchTls);
      return watcher ? *watcher : nullptr;
    };
    return std::make_shared<MySqlDb>(*session, batching, std::move(openWatch), std::move(open));
  }
};

Result<Connector> Prepare(std::optional<MySqlConfig> config) {
  // Settings read from the environment may have been meant to come from the environment file.
  std::string envFileNote;
  if (!config) {
    envFileNote = platform::EnvFileNote();
    config = MySqlConfig{Getenv("DB_HOST"),  Getenv("DB_USER"),       Getenv("DB_PASSWORD"),
                         Getenv("DB_NAME"),  GetenvIfSet("DB_SSL_MODE"), Getenv("DB_SSL_CA"),
                         Getenv("DB_SERVER_PUBLIC_KEY")};
  }
  auto password = std::make_shared<const Password>(config->Password);
  if (auto columns = CheckItemColumns(); !columns) {
    return platform::Wrapped("error opening database connection", columns.error());
  }
  auto hosts = ParseHostList(config->Host);
  if (!hosts) return platform::Wrapped("error opening database connection", hosts.error());
  auto tls = TlsSettings::Parse(config->SslMode, config->SslCa, config->ServerPublicKey);
  if (!tls) return platform::Wrapped("error opening database connection", tls.error());
  // The client library cannot send an empty account name: it sends the system's user name
  // in its place, which may well be an account of its own.
  if (config->User.empty()) {
    const std::string where = envFileNote.empty() ? "" : " (" + envFileNote + ")";
    return Fail("error connecting to database: DB_USER is empty" + where +
                ", and the client library would log in under the system's user name in its place");
  }
  if (auto readable = tls->CheckFiles(); !readable) {
    return platform::Wrapped("error connecting to database", readable.error());
  }

  const Batching batching = Getenv("VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP").empty()
                                ? Batching::kManyPerRoundTrip
                                : Batching::kOnePerRoundTrip;
  return Connector{*hosts, *config, std::move(password), *tls, batching};
}

// The server's answers that it takes no more connections: in all, of every account, or of
// this account (its own MAX_USER_CONNECTIONS).
bool RefusesMoreConnections(const platform::Error& error) {
  return error.Code() == ER_CON_COUNT_ERROR || error.Code() == ER_TOO_MANY_USER_CONNECTIONS ||
         error.Code() == ER_USER_LIMIT_REACHED;
}

}  // namespace

Result<std::shared_ptr<MySqlDb>> Connect(std::optional<MySqlConfig> config) {
  auto connector = Prepare(std::move(config));
  if (!connector) return std::unexpected(connector.error());
  auto db = connector->Open();
  if (!db) return std::unexpected(db.error());
  mySql = *db;
  return *db;
}

Result<Connections> ConnectMany(std::optional<MySqlConfig> config, int wanted) {
  auto connector = Prepare(std::move(config));
  if (!connector) return std::unexpected(connector.error());
  Connections connections;
  while (static_cast<int>(connections.opened.size()) < wanted) {
    auto db = connector->Open();
    if (!db) {
      // The first connection is needed whatever the reason it cannot be had.
      if (connections.opened.empty() || !RefusesMoreConnections(db.error())) {
        return std::unexpected(db.error());
      }
      connections.refusal = db.error();
      break;
    }
    connections.opened.push_back(std::move(*db));
  }
  mySql = connections.opened.front();
  return connections;
}

Result<MySqlDb*> GetDb() {
  if (threadDb != nullptr) return threadDb;
  if (!mySql) return Fail("mysql not connected");
  return mySql.get();
}

ThreadDb::ThreadDb(MySqlDb& db) : outer_(threadDb) { threadDb = &db; }

ThreadDb::~ThreadDb() { threadDb = outer_; }

void SetMySql(std::shared_ptr<MySqlDb> db) { mySql = std::move(db); }

}  // namespace valdrith::db::mysql
