#include "internal/platform/status_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace valdrith::platform {
namespace {

using namespace std::chrono_literals;

// A status line's counts after some seconds, and its text.
struct StatusCase {
  int64_t done;
  int64_t total;
  double elapsedSeconds;
  std::string text;
};

template <size_t N>
void ExpectTexts(const StatusCase (&cases)[N]) {
  for (const StatusCase& c : cases) {
    EXPECT_EQ(StatusText(c.done, c.total, c.elapsedSeconds), c.text);
  }
}

TEST(StatusText, ShowsProgressRateAndTimeLeft) {
  const StatusCase cases[] = {
      {0, 10, 0.0, "[0/10] ? rows/s, about ? s left"},
      {0, 10, 3.0, "[0/10] ? rows/s, about ? s left"},
      {5, 10, 2.0, "[5/10] 2.5 rows/s, about 2 s left"},
      {1, 3, 3.0, "[1/3] 0.3 rows/s, about 6 s left"},
      {100, 1000, 4.0, "[100/1000] 25 rows/s, about 36 s left"},
      {999, 10000, 0.5, "[999/10000] 1998 rows/s, about 5 s left"},  // 4.505… rounds up
      {3, 3, 1.5, "[3/3] 2.0 rows/s, about 0 s left"},
  };
  ExpectTexts(cases);
}

// Seconds under two minutes, whole minutes under an hour, hours and minutes beyond; each
// rounded up, so that "about" never promises less than is left.
TEST(StatusText, TellsLongRunsInMinutesAndHours) {
  const StatusCase cases[] = {
      {281, 3000, 281.0 / 37, "[281/3000] 37 rows/s, about 74 s left"},
      {10, 250, 4.9, "[10/250] 2.0 rows/s, about 118 s left"},
      {10, 250, 5.0, "[10/250] 2.0 rows/s, about 2 min left"},
      {100, 1300, 40.0, "[100/1300] 2.5 rows/s, about 8 min left"},
      {1, 60, 60.0, "[1/60] 0.0 rows/s, about 59 min left"},
      {1, 60, 60.5, "[1/60] 0.0 rows/s, about 1 h left"},  // 59 min 29.5 s
      {60, 3660, 80.0, "[60/3660] 0.8 rows/s, about 1 h 20 min left"},
      {1, 3, 3600.0, "[1/3] 0.0 rows/s, about 2 h left"},
      {1, 100, 3600.0, "[1/100] 0.0 rows/s, about 99 h left"},
  };
  ExpectTexts(cases);
}

// A status line on a stream in memory, with a clock that moves only when told.
struct StatusLineOnMemory : ::testing::Test {
  void TearDown() override {
    std::fclose(stream);
    std::free(buffer);
  }
  // What was written since the last call.
  std::string Written() {
    std::fflush(stream);
    std::string text(buffer + taken, size - taken);
    taken = size;
    return text;
  }
  StatusLine Line(bool shown) {
    return StatusLine(stream, shown, [this] { return now; });
  }
  // On a terminal apart from the log, in its foreground while `foreground` is.
  StatusLine Apart() {
    return StatusLine(StatusTerminal{.stream = stream,
                                     .apartFromLog = true,
                                     .inForeground = [this] { return foreground; }},
                      [this] { return now; });
  }
  bool foreground = true;

  char* buffer = nullptr;
  size_t size = 0;
  size_t taken = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  std::chrono::steady_clock::time_point now{};
};

TEST_F(StatusLineOnMemory, DrawsInPlaceAndMakesWayForLogLines) {
  StatusLine line = Line(true);
  EXPECT_EQ(line.AroundLogLine("before\n"), "before\n");  // not started yet
  line.Start(3);
  EXPECT_EQ(Written(), "\r[0/3] ? rows/s, about ? s left\x1b[K");

  now += 1s;
  EXPECT_EQ(line.AroundLogLine("row one\n"),
            "\r\x1b[Krow one\n\r[0/3] ? rows/s, about ? s left\x1b[K");
  line.Tick();
  EXPECT_EQ(Written(), "") << "redrawn right after the log line";
  now += 1s;
  line.Tick();
  EXPECT_EQ(Written(), "\r[2/3] 1.0 rows/s, about 1 s left\x1b[K");
  line.Tick();  // the last row is always shown
  EXPECT_EQ(Written(), "\r[3/3] 1.5 rows/s, about 0 s left\x1b[K");

  line.Erase();
  EXPECT_EQ(Written(), "\r\x1b[K");
  EXPECT_EQ(line.AroundLogLine("Processed 3 rows\n"), "Processed 3 rows\n");
  line.Tick();
  line.Erase();
  EXPECT_EQ(Written(), "");
}

// A note (what the run waits for) is drawn at once after the counts, stays below log lines
// until it is replaced, and goes with an empty one; where the line is not shown, nothing is.
TEST_F(StatusLineOnMemory, ANoteIsDrawnAtOnceAfterTheCountsUntilItIsCleared) {
  StatusLine line = Line(true);
  line.SetNote("waiting");  // not started yet
  EXPECT_EQ(Written(), "");
  line.Start(2);
  EXPECT_EQ(Written(), "\r[0/2] ? rows/s, about ? s left; waiting\x1b[K");
  line.SetNote("waiting 3 s on the server: Waiting for table metadata lock");
  EXPECT_EQ(Written(),
            "\r[0/2] ? rows/s, about ? s left; waiting 3 s on the server: Waiting for table "
            "metadata lock\x1b[K");
  EXPECT_EQ(line.AroundLogLine("row one\n"),
            "\r\x1b[Krow one\n\r[0/2] ? rows/s, about ? s left; waiting 3 s on the server: "
            "Waiting for table metadata lock\x1b[K");
  line.SetNote("");
  EXPECT_EQ(Written(), "\r[0/2] ? rows/s, about ? s left\x1b[K");
  line.SetNote("");
  EXPECT_EQ(Written(), "") << "an unchanged note is not drawn again";

  StatusLine hidden = Line(false);
  hidden.Start(2);
  hidden.SetNote("waiting");
  EXPECT_EQ(Written(), "");
}

// While a connection is opened again the line says so in place of the rate, with the seconds
// since the first outage began, until the last one ends.
TEST_F(StatusLineOnMemory, ALostConnectionIsShownWithTheSecondsItHasTaken) {
  StatusLine line = Line(true);
  line.Start(3000);
  for (int i = 0; i < 281; ++i) line.Tick();
  now += 10s;
  line.Tick();  // 282 rows
  (void)Written();
  line.BeginOutage();
  EXPECT_EQ(Written(), "\r[282/3000] connection lost; connecting again (0 s)\x1b[K");
  now += 7s;
  line.BeginOutage();  // a second connection is lost too
  EXPECT_EQ(Written(), "\r[282/3000] connection lost; connecting again (7 s)\x1b[K");
  now += 5s;
  line.Redraw();
  EXPECT_EQ(Written(), "\r[282/3000] connection lost; connecting again (12 s)\x1b[K");
  line.EndOutage();
  EXPECT_EQ(Written(), "\r[282/3000] connection lost; connecting again (12 s)\x1b[K");
  line.EndOutage();
  EXPECT_EQ(Written(), "\r[282/3000] 13 rows/s, about 4 min left\x1b[K");
}

// Apart from the log, log lines pass untouched and the line is drawn only in the foreground;
// a line for the terminal alone takes the status line's place.
TEST_F(StatusLineOnMemory, ApartFromTheLogItDrawsOnlyInTheForeground) {
  StatusLine line = Apart();
  EXPECT_TRUE(line.WriteApart("before\n"));
  EXPECT_EQ(Written(), "before\n");
  line.Start(2);
  EXPECT_EQ(Written(), "\r[0/2] ? rows/s, about ? s left\x1b[K");
  EXPECT_EQ(line.AroundLogLine("row one\n"), "row one\n");
  now += 1s;
  line.Tick();
  EXPECT_EQ(Written(), "\r[1/2] 1.0 rows/s, about 1 s left\x1b[K");
  foreground = false;
  line.Tick();
  EXPECT_FALSE(line.WriteApart("tally\n"));
  line.Erase();
  EXPECT_EQ(Written(), "") << "a background job draws nothing";
  foreground = true;
  EXPECT_TRUE(line.WriteApart("tally\n"));
  EXPECT_EQ(Written(), "tally\n");
}

TEST_F(StatusLineOnMemory, WritesNothingWhereItIsNotShown) {
  StatusLine line = Line(false);
  line.Start(2);
  now += 1s;
  EXPECT_EQ(line.AroundLogLine("row one\n"), "row one\n");
  line.Tick();
  line.Tick();
  line.Erase();
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace valdrith::platform
