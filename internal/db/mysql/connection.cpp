#include "internal/db/mysql/connection.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "internal/db/mysql/connect_failure.h"
#include "internal/db/mysql/host_list.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/name_lookup.h"
#include "internal/db/mysql/node_refusal.h"
#include "internal/db/mysql/password.h"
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
thread_local MySqlDb* threadDb = nullptr;  // the handle of this thread's rows, if it has one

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

// Opens a session with the settings at `ip`, one of the addresses of the host, over TCP,
// without reconnecting, and checks its TLS (against the host's name).
Result<MYSQL*> OpenSessionAt(const std::string& ip, const Address& address,
                             const MySqlConfig& config, const Password& password,
                             TlsSettings& tls) {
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
  // The verifying modes check the certificate first, on a connection of their own.
  if (auto checked = tls.CheckPeer(address.host, ip, address.port,
                                   std::chrono::seconds(kConnectTimeoutSeconds));
      !checked) {
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", PeerCheckFailed(address, checked.error()));
  }
  if (auto applied = tls.Apply(connection); !applied) {
    mysql_close(connection);
    return platform::Wrapped("error opening database connection", applied.error());
  }

  // Connecting contacts the server, which proves the settings.
  const char* database = config.Database.empty() ? nullptr : config.Database.c_str();
  const bool connected =
      mysql_real_connect(connection, ip.c_str(), config.User.c_str(), password.CStr(), database,
                         address.port, nullptr, CLIENT_MULTI_STATEMENTS) != nullptr;
  ForgetPassword(connection);
  if (!connected) {
    platform::Error error = ConnectFailure(connection, address, tls);
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", std::move(error));
  }
  if (auto encrypted = tls.CheckSession(connection); !encrypted) {
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", encrypted.error());
  }
  return connection;
}

// Opens a session at the first of the host's addresses that can be reached. The host name
// must resolve within the connect timeout; the client library is then given the address found,
// so that it looks up nothing itself, and the name is kept for checking the certificate.
Result<MYSQL*> OpenSession(const Address& address, const MySqlConfig& config,
                           const Password& password, TlsSettings& tls) {
  auto addresses =
      LookUpAddresses(address.host, std::chrono::seconds(kConnectTimeoutSeconds));
  if (!addresses) return platform::Wrapped("error connecting to database", addresses.error());
  Result<MYSQL*> session = Fail("error connecting to database: no address");
  for (const std::string& ip : *addresses) {
    session = OpenSessionAt(ip, address, config, password, tls);
    if (session || !Unreached(session.error().Code())) break;
  }
  return session;
}

// A session of the run on one host, at start and at every reconnect alike: opened and checked
// as above, then set up.
Result<MYSQL*> OpenRunSession(const Address& address, const MySqlConfig& config,
                              const Password& password, TlsSettings& tls, bool writable) {
  auto connection = OpenSession(address, config, password, tls);
  if (!connection) return connection;
  if (auto setUp = SetUpSession(*connection, writable); !setUp) {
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
  statements_.reset();
  mysql_close(connection_);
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
