// A hurried stop cuts the connections of the rows in flight that have not passed their commit
// gate, and no row passes the gate after it.

#include <gtest/gtest.h>

#include <optional>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_script.h"
#include "internal/pass/in_flight_rows.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// The outcome of a script holding only the gate, run on `connection`.
platform::Status PassGate(pass::InFlightRows& rows, db::mysql::MySqlDb& connection) {
  platform::Status outcome;
  db::mysql::WriteScript script;
  script.Add(rows.CommitGate(connection),
             [&outcome](const platform::Status& result) { outcome = result; });
  connection.Run(script);
  return outcome;
}

TEST(InFlightRows, AHurriedStopCutsOnlyTheRowsThatHaveNotPassedTheirCommitGate) {
  TestWorld world;
  const auto committing = world.Connect();
  const auto writing = world.Connect();
  const auto between = world.Connect();
  pass::InFlightRows rows;
  rows.Enter(*committing);
  rows.Enter(*writing);
  rows.Enter(*between);
  rows.Leave(*between);  // its row is over: nothing of it is in flight
  ASSERT_TRUE(PassGate(rows, *committing));

  rows.CutAll();
  EXPECT_TRUE(committing->Query("SELECT 1")) << "a row past its gate is left to commit";
  const platform::Status cut = writing->Query("SELECT 1");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(writing->Lost()) << cut.error().Message();
  EXPECT_TRUE(between->Query("SELECT 1"));

  // After the cut no row passes the gate, and a row that begins meets the cut at once.
  const platform::Status late = PassGate(rows, *between);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "the run was stopped before its commit");
  rows.Enter(*between);
  EXPECT_FALSE(between->Query("SELECT 1"));
  EXPECT_TRUE(between->Lost());
}

}  // namespace
}  // namespace valdrith::testing
