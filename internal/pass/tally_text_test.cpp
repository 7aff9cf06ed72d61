// The summary of a run for the person watching it.
#include <gtest/gtest.h>

#include <string>

#include "internal/pass/item_pass.h"

namespace valdrith::pass {
namespace {

TEST(TallyText, NamesFailedRowsWhenThereAreAndTheRowsAStopLeft) {
  struct Case {
    PassTally tally;
    std::string text;
  };
  const Case cases[] = {
      {{.rows = 12, .stored = 11, .failed = 0, .skipped = 1}, "Processed 12 rows: 11 stored, 1 skipped"},
      {{.rows = 14, .stored = 11, .failed = 1, .skipped = 2},
       "Processed 14 rows: 11 stored, 1 failed, 2 skipped"},
      // A stopped run: the rows never taken up are counted apart.
      {{.rows = 3000, .stored = 38, .failed = 1, .skipped = 2},
       "Processed 41 of 3000 rows: 38 stored, 1 failed, 2 skipped, 2959 not processed"},
      {{.rows = 5, .stored = 0, .failed = 0, .skipped = 0},
       "Processed 0 of 5 rows: 0 stored, 0 failed, 0 skipped, 5 not processed"},
      {{.rows = 0, .stored = 0, .failed = 0, .skipped = 0}, "Processed 0 rows: 0 stored, 0 skipped"},
  };
  for (const Case& c : cases) EXPECT_EQ(TallyText(c.tally), c.text);
}

}  // namespace
}  // namespace valdrith::pass
