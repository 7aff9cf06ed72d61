#include "internal/pass/row_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

namespace valdrith::pass {
namespace {

using namespace std::chrono_literals;

// Whether `waiting` is still waiting a while after it started.
template <class T>
bool StillWaiting(std::future<T>& waiting) {
  return waiting.wait_for(50ms) == std::future_status::timeout;
}

FinishedRow Stored(std::string lines) {
  FinishedRow finished;
  finished.outcome.stored = true;
  finished.lines = std::move(lines);
  return finished;
}

FinishedRow EndsRun() {
  FinishedRow finished;
  finished.outcome.runEnding = platform::Error("Error getting DPS modifier: 14");
  finished.lines = "ends\n";
  return finished;
}

// Rows over in any order come back in list order, and no more rows are taken up than the
// window holds beyond the first row not yet given back.
TEST(RowScheduler, GivesRowsBackInListOrderWithinItsWindow) {
  RowScheduler scheduler(4, 2);
  ASSERT_EQ(scheduler.Take(), 0u);
  ASSERT_EQ(scheduler.Take(), 1u);
  auto third = std::async(std::launch::async, [&] { return scheduler.Take(); });
  EXPECT_TRUE(StillWaiting(third));

  scheduler.Finish(1, Stored("second\n"));
  auto first = std::async(std::launch::async, [&] { return scheduler.NextInOrder(); });
  EXPECT_TRUE(StillWaiting(first));
  EXPECT_TRUE(StillWaiting(third)) << "a row over out of order frees no room";
  scheduler.Finish(0, Stored("first\n"));
  EXPECT_EQ(first.get()->lines, "first\n");
  EXPECT_EQ(third.get(), 2u);
  EXPECT_EQ(scheduler.NextInOrder()->lines, "second\n");

  ASSERT_EQ(scheduler.Take(), 3u);
  EXPECT_EQ(scheduler.Take(), std::nullopt);
  scheduler.Finish(2, Stored("third\n"));
  scheduler.Finish(3, Stored("fourth\n"));
  EXPECT_EQ(scheduler.NextInOrder()->lines, "third\n");
  EXPECT_EQ(scheduler.NextInOrder()->lines, "fourth\n");
  EXPECT_EQ(scheduler.NextInOrder(), std::nullopt);
}

// A row writes once every earlier row has passed its scaling stage and the earlier rows that
// share a key with it, or whose write failed, are over.
TEST(RowScheduler, ARowWritesOnceTheEarlierRowsAllowIt) {
  struct Case {
    const char* what;
    RowKeys earlier;
    bool earlierFails;
    bool waits;  // until the earlier row is over
  };
  const Case cases[] = {
      {"no key in common", {.entry = 2000001, .spellCopies = {3005001}}, false, false},
      {"the same entry", {.entry = 2000002, .spellCopies = {}}, false, true},
      {"a spell copy in common", {.entry = 2000001, .spellCopies = {3005009, 3005002}}, false, true},
      {"an earlier row whose write failed", {.entry = 2000001, .spellCopies = {}}, true, true},
  };
  const RowKeys later{.entry = 2000002, .spellCopies = {3005002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowScheduler scheduler(2, 4);
    ASSERT_EQ(scheduler.Take(), 0u);
    ASSERT_EQ(scheduler.Take(), 1u);
    const auto earlierTurn = scheduler.TurnOf(0);
    const auto laterTurn = scheduler.TurnOf(1);
    auto waitsForScaling =
        std::async(std::launch::async, [&] { return laterTurn->AwaitWrites(later); });
    EXPECT_TRUE(StillWaiting(waitsForScaling)) << "the earlier row has not passed its scaling";

    ASSERT_TRUE(earlierTurn->AwaitWrites(c.earlier));
    earlierTurn->BeforeWrites();
    if (c.earlierFails) earlierTurn->Failing();
    if (c.waits) {
      EXPECT_TRUE(StillWaiting(waitsForScaling));
      earlierTurn->AfterWrites();
      scheduler.Finish(0, Stored(""));
    }
    EXPECT_TRUE(waitsForScaling.get());
    if (!c.waits) {
      earlierTurn->AfterWrites();
      scheduler.Finish(0, Stored(""));
    }
    scheduler.Finish(1, Stored(""));
  }
}

// A row that ends the run before its writes stops the rows after it before theirs, and no
// further row is taken up; the rows before it still write.
TEST(RowScheduler, ARowThatEndsTheRunStopsTheLaterRowsBeforeTheirWrites) {
  RowScheduler scheduler(6, 8);
  for (size_t row = 0; row < 4; ++row) ASSERT_EQ(scheduler.Take(), row);
  const auto firstTurn = scheduler.TurnOf(0);
  const auto laterTurn = scheduler.TurnOf(3);
  auto later = std::async(std::launch::async,
                          [&] { return laterTurn->AwaitWrites({.entry = 4, .spellCopies = {}}); });
  scheduler.Finish(1, EndsRun());
  EXPECT_FALSE(later.get());
  EXPECT_TRUE(firstTurn->AwaitWrites({.entry = 1, .spellCopies = {}}));
  EXPECT_EQ(scheduler.Take(), std::nullopt);

  scheduler.Finish(0, Stored("first\n"));
  FinishedRow stopped;
  stopped.outcome.stopped = true;
  scheduler.Finish(2, stopped);
  scheduler.Finish(3, stopped);
  EXPECT_EQ(scheduler.NextInOrder()->lines, "first\n");
  EXPECT_TRUE(scheduler.NextInOrder()->outcome.runEnding);
  EXPECT_TRUE(scheduler.NextInOrder()->outcome.stopped);
  EXPECT_TRUE(scheduler.NextInOrder()->outcome.stopped);
  EXPECT_EQ(scheduler.NextInOrder(), std::nullopt) << "nothing after the rows taken up";
}

// A row that runs alone waits for the earlier rows to be over and the later rows' writes to
// end, and holds back the later rows' next writes until it is over.
TEST(RowScheduler, ARowRunsAloneOnceTheOthersAreOutOfItsWay) {
  RowScheduler scheduler(3, 4);
  for (size_t row = 0; row < 3; ++row) ASSERT_EQ(scheduler.Take(), row);
  const auto first = scheduler.TurnOf(0);
  const auto alone = scheduler.TurnOf(1);
  const auto last = scheduler.TurnOf(2);
  ASSERT_TRUE(first->AwaitWrites({.entry = 1, .spellCopies = {}}));
  ASSERT_TRUE(alone->AwaitWrites({.entry = 2, .spellCopies = {}}));
  ASSERT_TRUE(last->AwaitWrites({.entry = 3, .spellCopies = {}}));
  last->BeforeWrites();

  auto waitsAlone = std::async(std::launch::async, [&] { return alone->AwaitAlone(); });
  EXPECT_TRUE(StillWaiting(waitsAlone)) << "the first row is not over";
  scheduler.Finish(0, Stored(""));
  EXPECT_TRUE(StillWaiting(waitsAlone)) << "the last row is still writing";
  last->AfterWrites();
  EXPECT_TRUE(waitsAlone.get());

  auto lastAgain = std::async(std::launch::async, [&] { last->BeforeWrites(); });
  EXPECT_TRUE(StillWaiting(lastAgain)) << "the row alone is not over";
  scheduler.Finish(1, Stored(""));
  lastAgain.get();
  last->AfterWrites();
  scheduler.Finish(2, Stored(""));
}

}  // namespace
}  // namespace valdrith::pass
