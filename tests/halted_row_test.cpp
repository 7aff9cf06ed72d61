// A row whose attempt met a lock wait, given up before it could run again alone: nothing of
// it stands, not even the failure of the attempt whose lines were dropped.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/db/mysql/row_records.h"
#include "internal/pass/row_pass.h"
#include "internal/pass/row_writes.h"
#include "tests/sql_client.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// A turn whose row may write at once, and whose run ends before the row could run alone.
class RunEndsBeforeTheRowRunsAlone final : public pass::RowTurn {
 public:
  bool AwaitWrites(const pass::RowKeys&) override { return true; }
  void BeforeWrites() override { ++attempts; }
  void Failing() override {}
  void AfterWrites() override {}
  bool AwaitAlone() override {
    ++awaitedAlone;
    return false;
  }
  int attempts = 0;
  int awaitedAlone = 0;
};

TEST(HaltedRow, ARowGivenUpAfterALockWaitKeepsNoFailure) {
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) VALUES (5, 'Cap', 3, 10)");
  auto environment = world.ToolEnvironment();
  SqlClient holder(environment["DB_HOST"], environment["DB_USER"], environment["DB_PASSWORD"],
                   environment["DB_NAME"]);
  holder.Sql("START TRANSACTION; "
             "INSERT INTO item_template_new_vendor (entry, name) VALUES (2000005, 'held')");
  const auto db = world.Connect();
  ASSERT_TRUE(db->Query("SET SESSION innodb_lock_wait_timeout = 1"));
  db::mysql::DbItemCsv item;
  item.Entry = 2000005;
  item.Name = "Cap of Testing";
  RunEndsBeforeTheRowRunsAlone turn;
  pass::RowOutcome outcome;
  const std::vector<std::string> lines = Logged([&] {
    outcome = pass::ProcessRow(*db, item, 1, pass::RowFrame::kTransaction, &turn);
  });
  EXPECT_EQ(turn.attempts, 1);
  EXPECT_EQ(turn.awaitedAlone, 1) << "the attempt met the lock wait";
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.stored);
  // A failure kept here would have the pass write the row's lines after the run's end.
  EXPECT_FALSE(outcome.writeFailure) << outcome.writeFailure->Message();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Rolled back"), std::string::npos) << "the attempt's lines are dropped";
  }
  holder.Sql("ROLLBACK");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
}

}  // namespace
}  // namespace valdrith::testing
