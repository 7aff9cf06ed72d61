// The run log reader over arbitrary text: read against a list made from the same input, it
// never fails to end, and a fault stays; and a log written by the table of end lines for that
// list, whatever its names, reasons and lines between the rows, reads back row by row.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz/check.h"
#include "internal/db/mysql/records/item_constants.h"
#include "internal/pass/row_log.h"
#include "internal/platform/numbers.h"

namespace valdrith::fuzz {
namespace {

using db::mysql::DbItemCsv;
using pass::RowState;

// Takes the input apart: each chunk ends at a NUL byte.
struct Input {
  std::string_view rest;
  std::string_view Next() {
    const size_t end = rest.find('\0');
    const std::string_view chunk = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return chunk;
  }
  uint8_t Byte() {
    if (rest.empty()) return 0;
    const auto byte = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return byte;
  }
};

std::string Logged(std::string_view message) {
  return fmt::format("2026/01/02 03:04:05 row_writes.cpp:99: {}\n", message);
}

void CheckRowLog(std::string_view data) {
  Input input{data};
  // The list: up to 4 rows, their names from the input; two rows may share an entry.
  std::vector<DbItemCsv> list;
  const size_t rows = input.Byte() % 5;
  for (size_t i = 0; i < rows; ++i) {
    DbItemCsv item;
    item.Entry = 2'000'000 + input.Byte() % 3;
    // A name's line feeds would let a name hold what reads as a log line of its own.
    item.Name = std::string(input.Next());
    std::erase(item.Name, '\n');
    list.push_back(std::move(item));
  }

  // The whole input as a log: it ends, and an error stays an error.
  {
    std::istringstream log{std::string(data)};
    pass::RowLogReader reader(log);
    bool failed = false;
    for (const DbItemCsv& item : list) {
      const bool read = reader.Next(item).has_value();
      Require(!(failed && read), "a row read after the log was refused");
      failed = failed || !read;
    }
    (void)reader.Finish();
  }

  // A log written for the list: each row's end line of a kind that the input picks, with a
  // reason and a line between the rows from the input (a continuation, never a log line).
  std::string log;
  std::vector<RowState> expected;
  for (const DbItemCsv& item : list) {
    const pass::RowEndLine& line = pass::kRowEndLines[input.Byte() % pass::kRowEndLines.size()];
    std::string between(input.Next());
    std::erase(between, '\n');
    if (!between.empty() && between.front() >= '0' && between.front() <= '9') between.clear();
    std::string reason(input.Next());
    std::erase(reason, '\n');
    const int64_t entry =
        line.namesSourceEntry ? platform::WrappingSub(item.Entry, db::mysql::ItemEntryOffset)
                              : item.Entry;
    log += Logged("Successfully copied spell 5 to t") + between + "\n";
    // A line of four values (which level, and its value) takes a number last.
    log += Logged(fmt::format(fmt::runtime(line.format), entry, item.Name, reason, input.Byte()));
    expected.push_back(pass::StateOf(line.end));
  }
  std::istringstream written(log);
  pass::RowLogReader reader(written);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto record = reader.Next(list[i]);
    Require(record.has_value(), "a row of a written log not read");
    Require(record->state == expected[i], "a row of a written log read as another state");
  }
  Require(reader.Finish().has_value(), "a written log read as longer than its list");
}

}  // namespace
}  // namespace valdrith::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valdrith::fuzz::CheckRowLog(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
