// The columns that a trigger body assigns, told from the ones it only compares or reads.

#include "internal/report/trigger_columns.h"

#include <gtest/gtest.h>

namespace valdrith::report {
namespace {

TEST(ColumnsSetBy, NamesTheAssignedColumnsOnly) {
  const struct {
    const char* body;
    std::set<std::string> columns;
  } cases[] = {
      {"SET NEW.armor = 7", {"armor"}},
      {"IF NEW.entry = 1 THEN SET NEW.`Quality` := 2, new . name = 'x'; END IF", {"quality", "name"}},
      {"BEGIN\n  set\tNEW.stat_value1=NEW.stat_value1 + 1;\nEND", {"stat_value1"}},
      {"IF NEW.entry = 2001002 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF", {}},
      {"BEGIN SET @seen = NEW.armor; INSERT INTO counts VALUES (NEW.entry); END", {}},
      {"IF NEW.armor = 1 OR NEW.name = 'x' THEN SET @a = 1; END IF", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColumnsSetBy(c.body), c.columns) << c.body;
  }
}

}  // namespace
}  // namespace valdrith::report
