#include "internal/platform/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valdrith::platform {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Records and start lines grow in step, one entry per handler call, and keep what was delivered
// before a fault.
struct ReadOutcome {
  Records records;
  std::vector<int64_t> lines;  // the first line of each record
  std::string error;           // empty when the reading succeeded
};

ReadOutcome ReadAll(std::string_view content) {
  ReadOutcome outcome;
  // This handler returns success for each record, so an error in the status comes from the reader.
  const Status status = ReadCsv(content, [&](const CsvRecord& record) -> Status {
    // The copy into strings is needed because the views point into the content or the reader's
    // scratch buffer, and that buffer is cleared before the next record.
    outcome.records.emplace_back(record.fields.begin(), record.fields.end());
    outcome.lines.push_back(record.line);
    return {};
  });
  if (!status) outcome.error = status.error().Message();
  return outcome;
}

struct RecordsCase {
  const char* name;
  std::string_view content;
  Records records;
  std::vector<int64_t> lines;
};

TEST(ReadCsvTest, SplitsRecordsAndFields) {
  const RecordsCase cases[] = {
      {"last line without line feed", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"last line with line feed", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"carriage return before line feed dropped", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}},
       {1, 2}},
      {"lone carriage return kept", "a\rb,c\r,\r\n", {{"a\rb", "c\r", ""}}, {1}},
      {"carriage return at the end of the text kept", "a,b\r", {{"a", "b\r"}}, {1}},
      {"blanks belong to the field", " a , b \n", {{" a ", " b "}}, {1}},
      {"empty fields", ",\n,\n", {{"", ""}, {"", ""}}, {1, 2}},
      {"trailing comma at the end of the text", "a,", {{"a", ""}}, {1}},
      {"empty lines skipped", "\n\na\n\r\n\nb\n\n", {{"a"}, {"b"}}, {3, 6}},
      {"a line of blanks is a record", "a\n \n", {{"a"}, {" "}}, {1, 2}},
      {"quoted field with comma", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
      {"doubled quotes stand for one", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
      {"quoted empty field", "\"\",\"\"\"\"\n", {{"", "\""}}, {1}},
      {"quoted field spanning lines", "h\n\"one\ntwo\"\nnext\n", {{"h"}, {"one\ntwo"}, {"next"}},
       {1, 2, 4}},
      {"carriage return line feed inside a quoted field", "\"one\r\ntwo\r\n\"\r\n",
       {{"one\ntwo\n"}}, {1}},
      {"lone carriage return inside a quoted field kept", "\"a\rb\"", {{"a\rb"}}, {1}},
      {"quoted field closed at the end of the text", "a,\"b\"", {{"a", "b"}}, {1}},
      {"quoted field before carriage return line feed", "\"a\"\r\n\"b\"", {{"a"}, {"b"}},
       {1, 2}},
      {"quote inside a quoted field that spans lines", "\"x\n\"\"\ny\",z",
       {{"x\n\"\ny", "z"}}, {1}},
      {"no records in an empty text", "", {}, {}},
      {"no records in empty lines", "\n\r\n\n", {}, {}},
  };
  for (const RecordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome outcome = ReadAll(c.content);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.records, c.records);
    EXPECT_EQ(outcome.lines, c.lines);
  }
}

struct FaultCase {
  const char* name;
  std::string_view content;
  std::string_view error;
  // The field count is checked before the handler runs, so a record of the wrong width is not
  // counted here.
  size_t recordsBefore;  // records handed on before the fault
};

TEST(ReadCsvTest, ReportsFaultsWithLineAndColumn) {
  const FaultCase cases[] = {
      {"one field too many", "a,b\nc,d,e\nf,g\n", "record on line 2: wrong number of fields", 1},
      {"one field too few", "a,b\nc\n", "record on line 2: wrong number of fields", 1},
      {"field count of a record spanning lines", "a,b\n\"c\nd\",e,f\n",
       "record on line 2: wrong number of fields", 1},
      {"field count after empty lines", "a\n\n\nb,c\n", "record on line 4: wrong number of fields",
       1},
      {"bare quote", "a,b\"c\n", "parse error on line 1, column 4: bare \" in non-quoted-field",
       0},
      {"bare quote after a blank", "x\n \"a\"\n",
       "parse error on line 2, column 2: bare \" in non-quoted-field", 1},
      {"bare quote after a byte order mark", "\xEF\xBB\xBF\"a\"\n",
       "parse error on line 1, column 4: bare \" in non-quoted-field", 0},
      {"text after the closing quote", "\"ab\"c,d\n",
       "parse error on line 1, column 4: extraneous or missing \" in quoted-field", 0},
      {"blank after the closing quote", "x,\"a\" \n",
       "parse error on line 1, column 5: extraneous or missing \" in quoted-field", 0},
      {"carriage return at the end after the closing quote", "\"a\"\r",
       "parse error on line 1, column 3: extraneous or missing \" in quoted-field", 0},
      {"quoted field never closed", "\"ab",
       "parse error on line 1, column 4: extraneous or missing \" in quoted-field", 0},
      {"stray quote in a record spanning lines", "a,\"b\nc\"d\n",
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" in "
       "quoted-field",
       0},
      {"never closed, spanning to the end", "x\n\"a\nbc\n",
       "record on line 2; parse error on line 4, column 1: extraneous or missing \" in "
       "quoted-field",
       1},
      {"bare quote on a later line of a record", "a,b\n\"c\nd\",e\"\n",
       "record on line 2; parse error on line 3, column 5: bare \" in non-quoted-field", 1},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome outcome = ReadAll(c.content);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.records.size(), c.recordsBefore);
  }
}

// Rewritten fields live in a buffer that grows while the record is read; each field must still
// show its own text once the record is handed on.
TEST(ReadCsvTest, KeepsRewrittenFieldsApartWhenTheBufferGrows) {
  // The first field puts three bytes into the scratch buffer, then this text and its quote add
  // 100001 more, which forces a reallocation. A view made right after the first field would
  // dangle; the stored offsets 0, 3 and 100004 stay right.
  const std::string longText(100000, 'x');
  const std::string content =
      "\"a\"\"b\",plain,\"" + longText + "\"\"\",\"c\r\nd\",\"untouched\"\n";
  const ReadOutcome outcome = ReadAll(content);
  ASSERT_EQ(outcome.error, "");
  // Stops the test here on a wrong count, since the next check indexes the first record.
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0],
            (std::vector<std::string>{"a\"b", "plain", longText + "\"", "c\nd", "untouched"}));
}

TEST(ReadCsvTest, HandlerErrorStopsTheReading) {
  int calls = 0;
  // The third line holds a bare quote. Had the reading gone on after "b", the parse error would
  // replace the handler's message.
  const Status status = ReadCsv("a\nb\nc\"\n", [&](const CsvRecord& record) -> Status {
    ++calls;
    if (record.fields[0] == "b") return Fail("stop at b");
    return {};
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "stop at b");
  EXPECT_EQ(calls, 2);
}

// A record of the wrong number of fields goes to the shape handler, with the lines it spans; the
// reading goes on past it only when the handler says so.
TEST(ReadCsvTest, HandsOnRecordsOfTheWrongShape) {
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "going on" : "stopping");
    std::vector<int64_t> lines;
    std::vector<std::vector<int64_t>> faults;  // first line, last line, fields, expected
    const Status status = ReadCsv(
        "a,b\n1,2\n3,\"x\ny\",z\n4,5\n",
        [&](const CsvRecord& record) -> Status {
          lines.push_back(record.line);
          return {};
        },
        [&](const CsvShapeFault& fault) {
          faults.push_back({fault.record.line, fault.lastLine,
                            static_cast<int64_t>(fault.record.fields.size()),
                            static_cast<int64_t>(fault.expectedFields)});
          return goOn;
        });
    EXPECT_EQ(faults, (std::vector<std::vector<int64_t>>{{3, 4, 3, 2}}));
    if (goOn) {
      EXPECT_TRUE(status);
      EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 5}));
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Message(), "record on line 3: wrong number of fields");
      EXPECT_EQ(lines, (std::vector<int64_t>{1, 2}));
    }
  }
}

}  // namespace
}  // namespace valdrith::platform
