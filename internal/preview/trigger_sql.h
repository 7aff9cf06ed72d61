// What a piece of stored SQL (a trigger's body, a routine's, a view's definition) reaches, read
// from its text: the tables and views it writes, the names it reads, the routines it calls,
// and whether it runs SQL that it builds as it goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace valdrith::preview {

// A name as the SQL gives it, in lower case: "table", or "schema" and "table".
struct SqlName {
  std::string schema;  // empty when the SQL does not qualify the name
  std::string name;
  bool operator==(const SqlName&) const = default;
  bool operator<(const SqlName& other) const {
    return schema != other.schema ? schema < other.schema : name < other.name;
  }
};

struct SqlReach {
  // The targets of INSERT, REPLACE, UPDATE and DELETE (for UPDATE and DELETE with several
  // tables, every name in their table list: more rather than fewer).
  std::vector<SqlName> written;
  // Every name it gives, qualified or not: the tables and views it may read among them.
  std::vector<SqlName> named;
  // The procedures it CALLs, and the names it calls as functions (built-in ones included).
  std::vector<SqlName> called;
  std::vector<SqlName> functions;
  // PREPARE or EXECUTE: what it runs cannot be read from its text.
  bool dynamic = false;
};

SqlReach ReadSqlReach(std::string_view sql);

}  // namespace valdrith::preview
