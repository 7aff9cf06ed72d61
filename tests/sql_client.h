#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

namespace valdrith::testing {

using Row = std::vector<std::optional<std::string>>;

// Whether a test's connection uses TLS: never, or whenever the server offers it.
enum class Tls { kOff, kWhenOffered };

// An administrative connection for the tests, over TCP to a DB_HOST-style address (read by the
// tool's own parser). Every failure fails the running test.
class SqlClient {
 public:
  SqlClient(const std::string& host, const std::string& user, const std::string& password,
            const std::string& database, Tls tls = Tls::kOff);
  ~SqlClient();
  SqlClient(const SqlClient&) = delete;
  SqlClient& operator=(const SqlClient&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  MYSQL* Connection() const { return connection_; }

  // Runs statements (several, separated by ";").
  void Sql(const std::string& statements) const;
  // The rows of a query, each value as text or nullopt for NULL.
  std::vector<Row> Query(const std::string& query) const;
  // The single value of a one-row, one-column query.
  std::optional<std::string> Value(const std::string& query) const;
  // CHECKSUM TABLE of the two source tables, as one text.
  std::string SourceChecksums() const;

 private:
  MYSQL* connection_ = nullptr;
};

}  // namespace valdrith::testing
