#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/mysql/db_item.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/db/mysql/db_spell.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

struct MySqlConfig {
  std::string Host;
  std::string User;
  std::string Password;
  std::string Database;
  // DB_SSL_MODE (unset: PREFERRED) and DB_SSL_CA (empty: none), see tls_mode.h.
  std::optional<std::string> SslMode = std::nullopt;
  std::string SslCa = {};
};

class Statements;

// The handle on the one open connection to the world database. Every row operation runs on
// this connection, which the row copies rely on: their temporary tables live only there.
class MySqlDb {
 public:
  explicit MySqlDb(MYSQL* connection);
  ~MySqlDb();
  MySqlDb(const MySqlDb&) = delete;
  MySqlDb& operator=(const MySqlDb&) = delete;

  MYSQL* Connection() const { return connection_; }
  Statements& Stmts() { return *statements_; }

  // Item rows (item_rows.cpp).
  platform::Result<DbItem> GetItem(int64_t entry);
  platform::Result<DbItem> ConvertCsvToDbItem(const DbItemCsv& csv);
  platform::Status CopyItem(std::string_view sourceTable, std::string_view destTable,
                            int64_t itemEntry, int64_t newEntry);
  platform::Status WriteItem(std::string_view table, const DbItem& item);

  // Spell rows (spell_rows.cpp).
  platform::Result<DbSpell> GetSpell(int64_t id);
  platform::Status WriteSpell(std::string_view table, const DbSpell& spell);
  platform::Status CopySpell(std::string_view sourceTable, std::string_view destTable,
                             int64_t spellId, int64_t newId);

 private:
  MYSQL* connection_;
  std::unique_ptr<Statements> statements_;
};

// Opens and checks the connection; on success also keeps it as the process-wide handle.
// Without settings, reads DB_HOST, DB_USER, DB_PASSWORD, DB_NAME, DB_SSL_MODE and DB_SSL_CA.
// The settings are used as they are, empty ones included: an empty account name is refused
// before connecting, because the client library would log in under the system's user name.
platform::Result<std::shared_ptr<MySqlDb>> Connect(std::optional<MySqlConfig> config);

// The process-wide handle, or "mysql not connected".
platform::Result<MySqlDb*> GetDb();

// Replaces the process-wide handle (nullptr empties it).
void SetMySql(std::shared_ptr<MySqlDb> db);

}  // namespace valdrith::db::mysql
