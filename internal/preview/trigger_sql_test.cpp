// What stored SQL writes, reads and calls, read from its text.
#include "internal/preview/trigger_sql.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace valdrith::preview {
namespace {

// Joins schema and name with a dot, and drops order and repeats, so that the tests compare only
// which names were found.
std::set<std::string> Names(const std::vector<SqlName>& names) {
  std::set<std::string> texts;
  for (const SqlName& name : names) texts.insert(name.schema.empty() ? name.name : name.schema + "." + name.name);
  return texts;
}

TEST(ReadSqlReach, FindsWhatItWritesCallsAndCannotShow) {
  struct Case {
    const char* name;
    const char* sql;
    // Compared as a whole set, so the surplus words must be listed too: the list of an UPDATE runs
    // up to SET and takes in "join", "on" and "a.x", but not the a.y after SET, and that of a
    // DELETE takes in "from".
    std::set<std::string> written;
    std::set<std::string> called;
    bool dynamic = false;
  };
  const Case cases[] = {
      {"an insert", "INSERT INTO Audit_Kept VALUES (NEW.entry)", {"audit_kept"}, {}},
      {"modifiers and a qualified, quoted name",
       "INSERT LOW_PRIORITY IGNORE INTO `w`.`Log` (a) SELECT 1", {"w.log"}, {}},
      {"replace without into", "REPLACE kept SET a = 1", {"kept"}, {}},
      {"an update of two tables", "UPDATE a JOIN w.b ON a.x = b.x SET a.y = 1",
       {"a", "join", "w.b", "on", "a.x", "b.x"}, {}},
      {"a delete", "DELETE FROM t WHERE id = OLD.entry", {"from", "t"}, {}},
      {"a read only", "SET @n = (SELECT COUNT(*) FROM kept WHERE e = NEW.entry)", {}, {}},
      {"reads that look like writes",
       "SELECT x FROM t FOR UPDATE; INSERT INTO u VALUES (1) ON DUPLICATE KEY UPDATE x = 2; "
       "SET @s = REPLACE('a', 'b', 'c'), @t = INSERT('abc', 1, 1, 'z')",
       {"u"}, {}},
      {"commented and quoted writes",
       "/* INSERT INTO a */ -- UPDATE b SET x = 1\n# DELETE FROM c\nSET @q = 'INSERT INTO d "
       "VALUES (1)', @r = \"UPDATE e SET\"",
       {}, {}},
      {"a call", "BEGIN CALL w.note_it(NEW.entry); CALL other; END", {}, {"w.note_it", "other"}},
      {"dynamic SQL", "PREPARE s FROM @text; EXECUTE s", {}, {}, true},
  };
  for (const Case& c : cases) {
    // Names the case in a failure's output, as the EXPECT lines below are the same for each case.
    SCOPED_TRACE(c.name);
    const SqlReach reach = ReadSqlReach(c.sql);
    EXPECT_EQ(Names(reach.written), c.written);
    EXPECT_EQ(Names(reach.called), c.called);
    EXPECT_EQ(reach.dynamic, c.dynamic);
  }
}

TEST(ReadSqlReach, NamesTheFunctionsAndTablesItReads) {
  const SqlReach reach =
      ReadSqlReach("SET @n = w.tally(NEW.entry) + COUNT(x) + (SELECT v FROM kept_view)");
  // COUNT is listed beside the stored w.tally, because the text alone does not tell a built-in
  // function from a stored one.
  EXPECT_EQ(Names(reach.functions), (std::set<std::string>{"w.tally", "count"}));
  // Checked by membership, not equality, since the set also holds words such as "set", "select"
  // and "from".
  const std::set<std::string> named = Names(reach.named);
  EXPECT_TRUE(named.contains("kept_view"));
  EXPECT_TRUE(named.contains("new.entry"));
}

}  // namespace
}  // namespace valdrith::preview
