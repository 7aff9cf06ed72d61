// TLS to the world database, run by the built tool against throwaway servers of these tests'
// own (scripts/test-db.sh): one that requires TLS, one whose certificate lacks the address the
// tool connects to, and one without TLS. Every run is judged by its exit status and log line,
// by the rows it leaves, and by what the server saw of the session.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

const std::string kStored = "Successfully wrote item 2000007 - Cap to database";

// A private server started with `options`, holding the world database with one item that a
// list row can be generated from.
class Server : public PrivateServer {
 public:
  explicit Server(const std::string& options) : PrivateServer(options) {
    if (Started()) {
      PrivateServer::Sql(
          "INSERT INTO item_template (entry, name, displayid, itemlevel) VALUES (7, 'Cap', 3, 10)");
    }
  }

  std::string Port() const {
    const auto address = db::mysql::ParseHost(Setting("DB_HOST"));
    return address ? std::to_string(address->port) : std::string();
  }

  // A session of an account over TLS when the server offers it; nullptr (and a failure) when
  // the login fails.
  MYSQL* Login(const std::string& user, const std::string& password) const {
    MYSQL* connection = mysql_init(nullptr);
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const my_bool tls = 1;
    mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &tls);
    if (mysql_real_connect(connection, "127.0.0.1", user.c_str(), password.c_str(), "world",
                           static_cast<unsigned int>(std::stoul(Port())), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      ADD_FAILURE() << "cannot log in as " << user << ": " << mysql_error(connection);
      mysql_close(connection);
      return nullptr;
    }
    return connection;
  }

  // The one value of a query; "" for no row or NULL.
  std::string Value(const std::string& query) const {
    const std::vector<Row> rows = Query(query);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
  }
  static std::string ValueOn(MYSQL* connection, const std::string& query) {
    if (connection == nullptr || mysql_real_query(connection, query.data(), query.size()) != 0) {
      ADD_FAILURE() << "query failed: " << query;
      return "";
    }
    MYSQL_RES* result = mysql_store_result(connection);
    MYSQL_ROW row = result == nullptr ? nullptr : mysql_fetch_row(result);
    const std::string value = row == nullptr || row[0] == nullptr ? "" : row[0];
    if (result != nullptr) mysql_free_result(result);
    return value;
  }
};

struct Case {
  std::string name;
  Environment changes;
  std::string failure;  // empty: the row is stored; else the start of the one log line
  std::string ending = {};  // and, for a failure, how the line ends
};

// Runs the tool once per case on a one-row list and checks its outcome and the rows it left.
void ExpectOutcomes(Server& server, const std::vector<Case>& cases) {
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Case& c : cases) {
    server.Sql("DELETE FROM item_template_new_vendor");
    Environment environment = server.ToolEnvironment();
    for (const auto& [name, value] : c.changes) environment[name] = value;
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    const std::string stored = server.Value("SELECT COUNT(*) FROM item_template_new_vendor");
    if (c.failure.empty()) {
      EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.standardError;
      EXPECT_EQ(run.messages, std::vector<std::string>{kStored}) << c.name;
      EXPECT_EQ(stored, "1") << c.name;
    } else {
      EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.standardError;
      ASSERT_EQ(run.messages.size(), 1u) << c.name << ": " << run.standardError;
      EXPECT_TRUE(run.messages[0].starts_with(c.failure)) << c.name << ": " << run.messages[0];
      EXPECT_TRUE(run.messages[0].ends_with(c.ending)) << c.name << ": " << run.messages[0];
      EXPECT_EQ(stored, "0") << c.name;
    }
    EXPECT_EQ(run.standardError.find(environment["DB_PASSWORD"]), std::string::npos) << c.name;
  }
}

const std::string kAccessDenied = "error connecting to database: Error 1045 (28000): Access denied";
// The tool checks the chain itself, whatever the client library would: the line names the
// chain, and why it failed.
const std::string kNotChained =
    "error connecting to database: the server's certificate does not chain to a CA of DB_SSL_CA (";
// What the line adds when a server that offers TLS denies a mode without it.
const std::string kMayRequireTls =
    "(using password: YES); the server offers TLS, which DB_SSL_MODE DISABLED turns down, and may "
    "require it (require_secure_transport, or REQUIRE SSL for the account)";

// The cipher of the session as the server sees it.
const std::string kSessionCipher =
    "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = "
    "'SSL_CIPHER'";

std::string NoTls(const std::string& mode) {
  return "error connecting to database: the server does not offer TLS, which DB_SSL_MODE " + mode +
         " needs";
}

TEST(Tls, EveryModeAgainstAServerThatRequiresTls) {
  Server server("--tls");
  const std::string ca = server.Setting("TEST_DB_CA");
  const std::string unrelatedCa = server.Setting("TEST_DB_UNRELATED_CA");
  const std::string localhost = "localhost:" + server.Port();
  const std::string missing = MakeWorkDir() + "/missing.pem";
  const std::string notPem = MakeWorkDir() + "/not.pem";
  WriteFile(notPem, "entry,name\n");
  ExpectOutcomes(server, {
      {"default", {}, ""},
      {"DISABLED", {{"DB_SSL_MODE", "DISABLED"}}, kAccessDenied, kMayRequireTls},
      {"PREFERRED", {{"DB_SSL_MODE", "PREFERRED"}}, ""},
      {"preferred", {{"DB_SSL_MODE", "preferred"}}, ""},
      {"REQUIRED", {{"DB_SSL_MODE", "REQUIRED"}}, ""},
      {"Required", {{"DB_SSL_MODE", "Required"}}, ""},
      {"VERIFY_CA", {{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", ca}}, ""},
      {"VERIFY_IDENTITY by address", {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", ca}}, ""},
      {"verify_identity by name",
       {{"DB_SSL_MODE", "verify_identity"}, {"DB_SSL_CA", ca}, {"DB_HOST", localhost}}, ""},
      {"VERIFY_CA, unrelated CA", {{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", unrelatedCa}},
       kNotChained, "), which DB_SSL_MODE VERIFY_CA needs"},
      {"VERIFY_IDENTITY, unrelated CA",
       {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", unrelatedCa}}, kNotChained,
       "), which DB_SSL_MODE VERIFY_IDENTITY needs"},
      {"VERIFY_IDENTITY by name, unrelated CA",
       {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", unrelatedCa}, {"DB_HOST", localhost}},
       kNotChained, "), which DB_SSL_MODE VERIFY_IDENTITY needs"},
      {"CA file missing", {{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", missing}},
       "error connecting to database: open " + missing + ": no such file or directory"},
      {"CA file without certificates", {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", notPem}},
       "error connecting to database: DB_SSL_CA " + notPem + " holds no PEM certificate"},
  });
}

// The certificate names localhost only: VERIFY_CA takes it at 127.0.0.1, VERIFY_IDENTITY only
// by that name.
TEST(Tls, OnlyVerifyIdentityChecksTheHostName) {
  Server server("--tls-names=DNS:localhost");
  const std::string ca = server.Setting("TEST_DB_CA");
  ExpectOutcomes(server, {
      {"VERIFY_CA by address", {{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", ca}}, ""},
      {"VERIFY_IDENTITY by address", {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", ca}},
       "error connecting to database: the server's certificate does not name 127.0.0.1, which "
       "DB_SSL_MODE VERIFY_IDENTITY needs"},
      {"VERIFY_IDENTITY by name",
       {{"DB_SSL_MODE", "VERIFY_IDENTITY"},
        {"DB_SSL_CA", ca},
        {"DB_HOST", "localhost:" + server.Port()}},
       ""},
  });
}

// The tool connects to the address that it looked up, and checks the certificate against the
// name of DB_HOST itself: a certificate that names another host fails VERIFY_IDENTITY by name,
// before the account's authentication runs, and VERIFY_CA takes it.
TEST(Tls, VerifyIdentityChecksTheNameOfDbHostNotTheAddress) {
  Server server("--tls-names=DNS:elsewhere.test");
  const std::string ca = server.Setting("TEST_DB_CA");
  const std::string byName = "localhost:" + server.Port();
  server.Sql("SET GLOBAL userstat = ON; FLUSH USER_STATISTICS");
  ExpectOutcomes(server, {
      {"VERIFY_IDENTITY by name",
       {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", ca}, {"DB_HOST", byName}},
       "error connecting to database: the server's certificate does not name localhost, which "
       "DB_SSL_MODE VERIFY_IDENTITY needs"},
      {"VERIFY_CA by name",
       {{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", ca}, {"DB_HOST", byName}}, ""},
  });
}

// Logins that only prove the password work in every mode on a real server: an ed25519 account
// over TLS or without it.
TEST(Tls, AnEd25519AccountLogsInInEveryMode) {
  Server server("--tls");
  const std::string ca = server.Setting("TEST_DB_CA");
  server.Sql("SET GLOBAL require_secure_transport = OFF; INSTALL SONAME 'auth_ed25519'; "
             "CREATE USER 'signer'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('signer-pw'); "
             "GRANT ALL ON world.* TO 'signer'@'127.0.0.1'");
  auto as = [&](Environment changes) {
    changes.try_emplace("DB_USER", "signer");
    changes.try_emplace("DB_PASSWORD", "signer-pw");
    return changes;
  };
  ExpectOutcomes(server, {
      {"DISABLED", as({{"DB_SSL_MODE", "DISABLED"}}), ""},
      {"PREFERRED", as({{"DB_SSL_MODE", "PREFERRED"}}), ""},
      {"REQUIRED", as({{"DB_SSL_MODE", "REQUIRED"}}), ""},
      {"VERIFY_CA", as({{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", ca}}), ""},
      {"VERIFY_IDENTITY by name",
       as({{"DB_SSL_MODE", "VERIFY_IDENTITY"},
           {"DB_SSL_CA", ca},
           {"DB_HOST", "localhost:" + server.Port()}}),
       ""},
      {"wrong password", as({{"DB_SSL_MODE", "REQUIRED"}, {"DB_PASSWORD", "nope"}}), kAccessDenied},
  });
}

// Logins of the tool's account that the server completed, from its user statistics.
std::string CompletedLogins(Server& server, const std::string& user) {
  return server.Value("SELECT TOTAL_CONNECTIONS FROM information_schema.USER_STATISTICS WHERE "
                      "USER = '" + user + "'");
}

// A mode that needs TLS stops at a server without it before it authenticates: the server never
// completes a login of the account. PREFERRED logs in there in plaintext.
TEST(Tls, AServerWithoutTlsSeesNoLoginFromAModeThatNeedsIt) {
  Server tlsServer("--tls");  // only for a CA file that the verifying modes can read
  Server server("");
  const std::string ca = tlsServer.Setting("TEST_DB_CA");
  // An account of the tool's own, so that the test's administrative session is not counted.
  const std::string user = "tool";
  const std::string password = "tool-pw";
  server.Sql("CREATE USER 'tool'@'127.0.0.1' IDENTIFIED BY 'tool-pw'; "
             "GRANT ALL ON world.* TO 'tool'@'127.0.0.1'; "
             "SET GLOBAL userstat = ON; FLUSH USER_STATISTICS");
  const Environment account = {{"DB_USER", user}, {"DB_PASSWORD", password}};
  auto with = [&](Environment changes) {
    changes.insert(account.begin(), account.end());
    return changes;
  };
  ExpectOutcomes(server, {
      {"REQUIRED", with({{"DB_SSL_MODE", "REQUIRED"}}), NoTls("REQUIRED")},
      {"VERIFY_CA", with({{"DB_SSL_MODE", "VERIFY_CA"}, {"DB_SSL_CA", ca}}), NoTls("VERIFY_CA")},
      {"VERIFY_IDENTITY", with({{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", ca}}),
       NoTls("VERIFY_IDENTITY")},
  });
  EXPECT_EQ(CompletedLogins(server, user), "");  // no row: the account never logged in

  ExpectOutcomes(server, {{"default", account, ""},
                          {"PREFERRED", with({{"DB_SSL_MODE", "PREFERRED"}}), ""}});
  // The statistics of a session are counted when it ends, just after the tool's exit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CompletedLogins(server, user) != "2" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(CompletedLogins(server, user), "2");

  auto db = db::mysql::Connect(
      db::mysql::MySqlConfig{server.Setting("DB_HOST"), user, password, "world", "PREFERRED"});
  ASSERT_TRUE(db) << db.error().Message();
  EXPECT_EQ(mysql_get_ssl_cipher((*db)->Connection()), nullptr);
  EXPECT_EQ(Server::ValueOn((*db)->Connection(), kSessionCipher), "");
  db::mysql::SetMySql(nullptr);
}

// The server offers TLS without requiring it, and the account may log in only over TLS: the
// default mode gets in, so the server saw an encrypted session.
TEST(Tls, PreferredEncryptsWhenTheServerOffersTls) {
  Server server("--tls");
  server.Sql("SET GLOBAL require_secure_transport = OFF; "
             "CREATE USER 'tls_only'@'127.0.0.1' IDENTIFIED BY 'tls-only-pw' REQUIRE SSL; "
             "GRANT ALL ON world.* TO 'tls_only'@'127.0.0.1'");
  const Environment account = {{"DB_USER", "tls_only"}, {"DB_PASSWORD", "tls-only-pw"}};
  Environment disabled = account;
  disabled["DB_SSL_MODE"] = "DISABLED";
  ExpectOutcomes(server, {
      {"default", account, ""},
      {"DISABLED", disabled, kAccessDenied, kMayRequireTls},  // the account refuses plaintext
  });

  auto db = db::mysql::Connect(db::mysql::MySqlConfig{server.Setting("DB_HOST"), "tls_only",
                                                      "tls-only-pw", "world"});
  ASSERT_TRUE(db) << db.error().Message();
  const char* cipher = mysql_get_ssl_cipher((*db)->Connection());
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(Server::ValueOn((*db)->Connection(), kSessionCipher), cipher);
  db::mysql::SetMySql(nullptr);
}

}  // namespace
}  // namespace valdrith::testing
