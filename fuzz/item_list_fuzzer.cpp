// The item list reader over arbitrary text: the CSV dialect, header binding and cell
// conversion, with the properties that tie the three together.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/pass/item_list.h"
#include "fuzz/check.h"
#include "internal/db/mysql/records/db_item_csv.h"
#include "internal/platform/csv.h"

namespace valdrith::fuzz {
namespace {

using db::mysql::DbItemCsv;

// Inherits the call operator of each handler, so std::visit picks the lambda by the type of member
// pointer a field holds.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Lets the handler types be deduced from the lambdas in the braces, since a lambda's type can't be
// written out.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Which optional fields a record holds, in field order.
std::vector<bool> Presence(const DbItemCsv& record) {
  std::vector<bool> present;
  for (const auto& field : db::mysql::DbItemCsvFields()) {
    // Only optional integers add an entry; a field of another type is passed over, so positions in
    // the result count optional integers, not columns.
    if (const auto* member = std::get_if<std::optional<int64_t> DbItemCsv::*>(&field.member)) {
      present.push_back((record.**member).has_value());
    }
  }
  return present;
}

// The records written back as a list: every field that the records hold as a column, integers
// in decimal, the name as a quoted cell.
std::string WriteList(const std::vector<DbItemCsv>& records) {
  std::string header;
  std::vector<const db::mysql::Field<DbItemCsv>*> columns;
  for (const auto& field : db::mysql::DbItemCsvFields()) {
    const auto* optional = std::get_if<std::optional<int64_t> DbItemCsv::*>(&field.member);
    // The first record decides for the whole list, so the list must not be empty and each record
    // must hold the same optional integers as the first. CheckItemList requires both before it
    // calls this.
    if (optional != nullptr && !(records.front().**optional).has_value()) continue;
    header += (columns.empty() ? "" : ",") + std::string(field.column);
    columns.push_back(&field);
  }
  std::string text = header + "\n";
  for (const DbItemCsv& record : records) {
    std::string line;
    for (const auto* field : columns) {
      // Comparing with the first column puts a comma after a first cell that is empty, where the
      // line alone would still look unstarted.
      if (!line.empty() || field != columns.front()) line += ',';
      std::visit(Overloaded{
                     [&](int64_t DbItemCsv::*member) { line += std::to_string(record.*member); },
                     [&](std::optional<int64_t> DbItemCsv::*member) {
                       line += std::to_string(*(record.*member));
                     },
                     [&](std::string DbItemCsv::*member) {
                       line += '"';
                       // A quote inside the quoted cell is doubled: a"b is written as "a""b".
                       for (const char c : record.*member) line += c == '"' ? "\"\"" : std::string(1, c);
                       line += '"';
                     },
                     [&](std::optional<double> DbItemCsv::*) {},
                 },
                 field->member);
    }
    text += line + "\n";
  }
  return text;
}

// Every number that follows "line " or "column " in a message.
std::vector<int64_t> NumbersAfter(std::string_view message, std::string_view word) {
  std::vector<int64_t> numbers;
  for (size_t at = message.find(word); at != std::string_view::npos;
       at = message.find(word, at + 1)) {
    size_t digit = at + word.size();
    int64_t value = 0;
    bool any = false;
    while (digit < message.size() && message[digit] >= '0' && message[digit] <= '9') {
      value = value * 10 + (message[digit++] - '0');
      any = true;
    }
    // A word with no digits after it adds nothing, which keeps it apart from a real 0.
    if (any) numbers.push_back(value);
  }
  return numbers;
}

// Reads the text twice, first with the CSV reader alone and then as an item list, and uses what
// the first reading found to judge the second. A list that parses is then written out and parsed
// again.
void CheckItemList(std::string_view content) {
  const auto lineFeeds = static_cast<int64_t>(std::count(content.begin(), content.end(), '\n'));
  // The text after the last line feed counts as a line, even when empty: "a\nb" has one line feed
  // and two lines.
  const int64_t lines = lineFeeds + 1;

  // The CSV layer alone.
  int64_t csvRecords = 0;
  // Starting at 0 makes the first record's line at least 1.
  int64_t lastLine = 0;
  size_t firstWidth = 0;
  const platform::Status csv =
      platform::ReadCsv(content, [&](const platform::CsvRecord& record) -> platform::Status {
        Require(record.line > lastLine && record.line <= lines,
                "records begin on increasing lines inside the text");
        Require(!record.fields.empty(), "a record has at least one field");
        if (csvRecords == 0) firstWidth = record.fields.size();
        Require(record.fields.size() == firstWidth, "every record is as wide as the first");
        size_t bytes = 0;
        for (const std::string_view field : record.fields) bytes += field.size();
        // Holds because separators and enclosing quotes are dropped and a doubled quote shrinks to
        // one.
        Require(bytes <= content.size(), "a record's fields are no longer than the text");
        lastLine = record.line;
        ++csvRecords;
        return {};
      });
  if (!csv) {
    for (const int64_t line : NumbersAfter(csv.error().Message(), "line ")) {
      Require(line >= 1 && line <= lines, "a fault names a line of the text");
    }
    for (const int64_t column : NumbersAfter(csv.error().Message(), "column ")) {
      // The extra 1 admits a fault found just past the last byte: a text of 5 bytes allows columns
      // 1 to 6.
      Require(column >= 1 && column <= static_cast<int64_t>(content.size()) + 1,
              "a fault names a column within the text");
    }
  }

  const auto records = pass::ParseItemList(content);
  // Must come before the count is used, since a fault can follow records that were already
  // counted.
  if (!csv) {
    Require(!records, "a CSV fault fails the list");
    Require(records.error().Message() == csv.error().Message(),
            "the list reports the CSV fault as it is");
    return;
  }
  if (csvRecords == 0) {
    Require(!records && records.error().Message() == "empty csv file given",
            "a text without records is an empty list file");
    return;
  }
  if (!records) {
    Require(records.error().Message().starts_with("record "),
            "a conversion fault names its record");
    return;
  }
  // The header is a CSV record too: a header and two rows give 3 records and a list of 2.
  Require(static_cast<int64_t>(records->size()) == csvRecords - 1,
          "one list record per data record");
  // Records begin on increasing lines, so each one after the header needs at least one line feed
  // before it.
  Require(static_cast<int64_t>(records->size()) <= lineFeeds,
          "never more records than lines after the header");
  const std::vector<DbItemCsv> rows = records->Records();
  Require(rows.size() == records->size(), "the list hands out every row");
  if (!rows.empty()) {
    const std::vector<bool> first = Presence(rows.front());
    for (size_t row = 0; row < rows.size(); ++row) {
      // WriteList relies on this when it reads an optional of a later row without testing it.
      Require(Presence(rows[row]) == first, "the header alone decides which fields are present");
      Require((*records)[row] == rows[row], "a row reads the same one by one and all at once");
    }
    // A carriage return before a line feed ends up dropped even inside quotes, so a name that
    // holds the pair (read from "\r\r\n") cannot be written out as it is.
    const bool writable = std::none_of(rows.begin(), rows.end(), [](const DbItemCsv& row) {
      return row.Name.find("\r\n") != std::string::npos;
    });
    if (writable) {
      const auto reread = pass::ParseItemList(WriteList(rows));
      Require(reread.has_value() && reread->Records() == rows,
              "the records read back the same when written out as a list");
    }
  }
}

}  // namespace
}  // namespace valdrith::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input has no terminating NUL, so the view takes its length from size.
  valdrith::fuzz::CheckItemList(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
