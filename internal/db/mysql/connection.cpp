#include "internal/db/mysql/connection.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "internal/db/mysql/host_list.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/name_lookup.h"
#include "internal/db/mysql/session_setup.h"
#include "internal/db/mysql/statements.h"
#include "internal/db/mysql/tls_mode.h"
#include "internal/db/mysql/write_script.h"
#include "internal/platform/env_file.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

namespace {

std::shared_ptr<MySqlDb> mySql;  // the process-wide handle

constexpr unsigned int kDefaultPort = 3306;
constexpr unsigned int kConnectTimeoutSeconds = 10;
constexpr unsigned int kReadWriteTimeoutSeconds = 300;
// The client's own packet limit: the largest that a server takes, so that the server's limit
// (read at connect) is the one that counts.
constexpr unsigned long kClientPacketLimit = 1UL << 30;

Result<unsigned int> ParsePort(std::string_view text) {
  unsigned int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port == 0 ||
      port > 65535) {
    return Fail(fmt::format("invalid port \"{}\"", text));
  }
  return port;
}

}  // namespace

Result<Address> ParseHost(std::string_view host) {
  if (host.empty()) return Address{"127.0.0.1", kDefaultPort};
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in address");
    Address address{std::string(host.substr(1, close - 1)), kDefaultPort};
    const std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return address;
    if (rest.front() != ':') return Fail("unexpected text after ']' in address");
    auto port = ParsePort(rest.substr(1));
    if (!port) return std::unexpected(port.error());
    address.port = *port;
    return address;
  }
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return Address{std::string(host), kDefaultPort};
  if (host.find(':') != colon) return Fail("too many colons in address");
  auto port = ParsePort(host.substr(colon + 1));
  if (!port) return std::unexpected(port.error());
  return Address{std::string(host.substr(0, colon)), *port};
}

namespace {

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::optional<std::string> GetenvIfSet(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Opens a session with the settings, over TCP, without reconnecting, and checks its TLS.
Result<MYSQL*> OpenSession(const Address& address, const MySqlConfig& config, TlsSettings& tls) {
  MYSQL* connection = mysql_init(nullptr);
  if (connection == nullptr) {
    return platform::Wrapped("error opening database connection",
                             platform::Error("out of memory"));
  }
  // The rows use one connection for the whole run, always over TCP, never silently reopened:
  // a reconnect would lose the temporary tables of a copy in progress.
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  const my_bool reconnect = 0;
  mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(connection, MYSQL_OPT_RECONNECT, &reconnect);
  mysql_optionsv(connection, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_READ_TIMEOUT, &kReadWriteTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_WRITE_TIMEOUT, &kReadWriteTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_MAX_ALLOWED_PACKET, &kClientPacketLimit);
  mysql_optionsv(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (auto applied = tls.Apply(connection); !applied) {
    mysql_close(connection);
    return platform::Wrapped("error opening database connection", applied.error());
  }

  // Connecting contacts the server, which proves the settings.
  const char* database = config.Database.empty() ? nullptr : config.Database.c_str();
  if (mysql_real_connect(connection, address.host.c_str(), config.User.c_str(),
                         config.Password.c_str(), database, address.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    platform::Error error = tls.RefusalOfFailedConnect(connection).value_or(ClientError(connection));
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", std::move(error));
  }
  if (auto encrypted = tls.CheckSession(connection); !encrypted) {
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", encrypted.error());
  }
  return connection;
}

// A session of the run on one host, at start and at every reconnect alike: the host's name
// resolved within the connect timeout, the session opened and checked, then set up.
Result<MYSQL*> OpenRunSession(const Address& address, const MySqlConfig& config,
                              TlsSettings& tls) {
  // The client library is then given the name as it is, which VERIFY_IDENTITY checks the
  // certificate against, and finds the answer at once.
  if (auto resolved = AwaitNameLookup(address.host, std::chrono::seconds(kConnectTimeoutSeconds));
      !resolved) {
    return platform::Wrapped("error connecting to database", resolved.error());
  }
  auto connection = OpenSession(address, config, tls);
  if (!connection) return connection;
  if (auto setUp = SetUpSession(*connection); !setUp) {
    mysql_close(*connection);
    return platform::Wrapped("error connecting to database", setUp.error());
  }
  return connection;
}

}  // namespace

MySqlDb::MySqlDb(OpenedSession session, Batching batching, WatchOpener openWatch,
                 SessionOpener reopen)
    : batching_(batching), openWatch_(std::move(openWatch)), reopen_(std::move(reopen)) {
  Adopt(std::move(session));
}

void MySqlDb::Run(WriteScript& script) { script.Run(connection_, *statements_, batching_); }

platform::Status MySqlDb::Query(std::string_view text) { return statements_->Query(text); }

platform::Status MySqlDb::RunAlone(std::unique_ptr<Operation> operation) {
  std::optional<platform::Status> outcome;
  WriteScript script;
  script.Add(std::move(operation), [&outcome](const platform::Status& result) { outcome = result; });
  Run(script);
  return outcome.value_or(platform::Status());
}

MySqlDb::~MySqlDb() {
  statements_.reset();
  mysql_close(connection_);
}

Result<std::shared_ptr<MySqlDb>> Connect(std::optional<MySqlConfig> config) {
  // Settings read from the environment may have been meant to come from the environment file.
  std::string envFileNote;
  if (!config) {
    envFileNote = platform::EnvFileNote();
    config = MySqlConfig{Getenv("DB_HOST"),  Getenv("DB_USER"),       Getenv("DB_PASSWORD"),
                         Getenv("DB_NAME"),  GetenvIfSet("DB_SSL_MODE"), Getenv("DB_SSL_CA")};
  }
  if (auto columns = CheckItemColumns(); !columns) {
    return platform::Wrapped("error opening database connection", columns.error());
  }
  auto hosts = ParseHostList(config->Host);
  if (!hosts) return platform::Wrapped("error opening database connection", hosts.error());
  auto tls = TlsSettings::Parse(config->SslMode, config->SslCa);
  if (!tls) return platform::Wrapped("error opening database connection", tls.error());
  // The client library cannot send an empty account name: it sends the system's user name
  // in its place, which may well be an account of its own.
  if (config->User.empty()) {
    const std::string where = envFileNote.empty() ? "" : " (" + envFileNote + ")";
    return Fail("error connecting to database: DB_USER is empty" + where +
                ", and the client library would log in under the system's user name in its place");
  }
  if (auto readable = tls->CheckCaFile(); !readable) {
    return platform::Wrapped("error connecting to database", readable.error());
  }

  auto sharedTls = std::make_shared<TlsSettings>(*tls);
  HostOpener openHost = [config = *config, sharedTls](const Address& address) {
    return OpenRunSession(address, config, *sharedTls);
  };
  // DB_HOST's hosts in order, at start and at every reconnect alike.
  SessionOpener open = [hosts = *hosts, openHost] { return OpenFirstHost(hosts, openHost); };
  auto session = open();
  if (!session) return std::unexpected(session.error());
  const Batching batching = Getenv("VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP").empty()
                                ? Batching::kManyPerRoundTrip
                                : Batching::kOnePerRoundTrip;
  // The session's watch (statements.h) connects in the same way, when it is first needed.
  WatchOpener openWatch = [config = *config, sharedTls](const Address& address) -> MYSQL* {
    auto watcher = OpenSession(address, config, *sharedTls);
    return watcher ? *watcher : nullptr;
  };
  auto db = std::make_shared<MySqlDb>(*session, batching, std::move(openWatch), std::move(open));
  mySql = db;
  return db;
}

Result<MySqlDb*> GetDb() {
  if (!mySql) return Fail("mysql not connected");
  return mySql.get();
}

void SetMySql(std::shared_ptr<MySqlDb> db) { mySql = std::move(db); }

}  // namespace valdrith::db::mysql
