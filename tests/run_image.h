#pragma once

#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sql_client.h"
#include "tests/test_world.h"

namespace valdrith::testing {

// A table that a run writes.
struct Destination {
  std::string_view table;
  std::string_view key;
  std::vector<std::string_view> floatColumns;  // also read as doubles: their text is rounded
};

inline const std::array<Destination, 2> kDestinations{{
    {"item_template_new_vendor", "entry", {"dmg_min1", "dmg_max1", "dmg_min2", "dmg_max2"}},
    {"spells_new_vendor", "ID", {}},
}};

// A destination table as a run left it: every column of every row, by key.
struct TableImage {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// The image of a destination in the current database of `database` (a TestWorld, a
// PrivateServer: anything with Query).
template <class Database>
TableImage ImageOf(const Database& database, const Destination& destination) {
  TableImage image;
  for (const Row& row : database.Query(fmt::format(
           "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
           "AND TABLE_NAME = '{}' ORDER BY ORDINAL_POSITION",
           destination.table))) {
    image.columns.push_back(row[0].value_or(""));
  }
  std::string select = "*";
  for (const std::string_view column : destination.floatColumns) {
    select += fmt::format(", CAST({} AS DOUBLE)", column);
    image.columns.push_back(fmt::format("{} as a double", column));
  }
  image.rows = database.Query(fmt::format("SELECT {} FROM {} ORDER BY {}", select,
                                          destination.table, destination.key));
  return image;
}

// What a run left: its exit status, its log messages and the destination tables.
struct RunImage {
  int exitCode = -1;
  std::vector<std::string> messages;
  std::vector<TableImage> tables;  // in the order of kDestinations
};

// The run over a fresh world made by `sql`, with "-filename items.csv" holding `list` and the
// world's environment plus `environment`. The world's own name in a line (the server names the
// database in some errors) reads as "<world>". Fails the test if a source table changed.
RunImage RunOnFreshWorld(const std::string& sql, const std::string& list,
                         const std::map<std::string, std::string>& environment = {});

// The first difference between two images of one table, or between two runs' messages, or
// empty text when they agree; `first` and `second` name the two runs.
std::string FirstDifference(const TableImage& a, const TableImage& b, std::string_view first,
                            std::string_view second);
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            std::string_view first, std::string_view second);

}  // namespace valdrith::testing
