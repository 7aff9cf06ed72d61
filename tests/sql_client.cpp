/*
 * Gives tests a MySQL client connection for running set-up statements and reading rows back as
 * text. The constructor either opens the connection or records a test failure and leaves
 * connection_ null, after which Sql and Query return at once. Results a command leaves pending
 * have to be read before the next command can be sent.
 */
#include "tests/sql_client.h"

#include <gtest/gtest.h>

#include "internal/db/mysql/connection.h"

namespace valdrith::testing {

namespace {

// Takes the current result, if one is waiting, then steps through the rest. It stops at the last
// result or at an error and reports neither.
void Drain(MYSQL* connection) {
  do {
    if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  } while (mysql_next_result(connection) == 0);
}

}  // namespace

SqlClient::SqlClient(const std::string& host, const std::string& user,
                     const std::string& password, const std::string& database, Tls tls) {
  auto address = db::mysql::ParseHost(host);
  if (!address) {
    ADD_FAILURE() << "bad server address " << host << ": " << address.error().Message();
    return;
  }
  connection_ = mysql_init(nullptr);
  // Without this the client library takes the host name localhost to mean the Unix socket and
  // ignores the port.
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(connection_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(connection_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (tls == Tls::kWhenOffered) {
    const my_bool offer = 1;
    mysql_optionsv(connection_, MYSQL_OPT_SSL_ENFORCE, &offer);
  }
  if (mysql_real_connect(connection_, address->host.c_str(), user.c_str(), password.c_str(),
                         database.empty() ? nullptr : database.c_str(), address->port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "cannot reach the server at " << host << ": " << mysql_error(connection_);
    // The null pointer keeps the destructor from closing the handle a second time and makes
    // Connected() false.
    mysql_close(connection_);
    connection_ = nullptr;
  }
}

SqlClient::~SqlClient() {
  if (connection_ != nullptr) mysql_close(connection_);
}

void SqlClient::Sql(const std::string& statements) const {
  if (connection_ == nullptr) return;
  if (mysql_real_query(connection_, statements.data(), statements.size()) != 0) {
    ADD_FAILURE() << "SQL failed: " << mysql_error(connection_) << "\n" << statements;
    return;
  }
  do {
    if (MYSQL_RES* result = mysql_store_result(connection_)) mysql_free_result(result);
    // A null result is normal for a statement such as INSERT; the error number tells it from a
    // failure.
    if (mysql_errno(connection_) != 0) {
      ADD_FAILURE() << "SQL failed: " << mysql_error(connection_) << "\n" << statements;
      Drain(connection_);
      return;
    }
  } while (mysql_next_result(connection_) == 0);
  // The loop also ends when a later statement fails. With "A; B; C" and a bad B, A has taken
  // effect, C does not run, and the error shows here.
  if (mysql_errno(connection_) != 0) ADD_FAILURE() << "SQL failed: " << mysql_error(connection_);
}

std::vector<Row> SqlClient::Query(const std::string& query) const {
  std::vector<Row> rows;
  if (connection_ == nullptr) return rows;
  if (mysql_real_query(connection_, query.data(), query.size()) != 0) {
    ADD_FAILURE() << "query failed: " << mysql_error(connection_) << "\n" << query;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(connection_);
  if (result == nullptr) return rows;
  const unsigned int columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths belong to the row just fetched. They keep zero bytes inside a value, which a
    // plain C string would cut.
    const unsigned long* lengths = mysql_fetch_lengths(result);
    Row values;
    for (unsigned int i = 0; i < columns; ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::string(row[i], lengths[i])));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  Drain(connection_);
  return rows;
}

std::optional<std::string> SqlClient::Value(const std::string& query) const {
  const auto rows = Query(query);
  if (rows.size() != 1 || rows[0].size() != 1) {
    ADD_FAILURE() << "expected one value from: " << query << " (got " << rows.size() << " rows)";
    return std::nullopt;
  }
  return rows[0][0];
}

std::string SqlClient::SourceChecksums() const {
  std::string checksums;
  for (const auto& row : Query("CHECKSUM TABLE item_template, spell_dbc")) {
    checksums += row[0].value_or("") + "=" + row[1].value_or("NULL") + ";";
  }
  return checksums;
}

}  // namespace valdrith::testing
