/*
 * Checks the item list parser at two levels: ParseItemList on text held in memory, and
 * ReadItemList on C streams. The in-memory tests run tables of cases for whole records, header
 * binding, integer cells and faults, with each case traced by its name or input. The stream tests
 * cover what the text alone cannot show: the starting position, chunked reading, a stream without
 * a known length and a failed read. Errors are compared as full messages, so a change of wording
 * in the parser shows up here.
 */
#include "internal/pass/item_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace valdrith::pass {
namespace {

using db::mysql::DbItemCsv;

// Expected records are written with designated initializers; the members left out keep their
// default member initializers, which g++ 12 still reports as missing.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct ParseCase {
  const char* name;
  std::string_view content;
  // In file order. An optional member left out here is expected to be absent, which differs from
  // 0.
  std::vector<DbItemCsv> records;
};

// A bound column with an empty cell gives 0, while a column that is not in the header leaves the
// field at its initial value. Whole records are compared to keep the two apart.
TEST(ParseItemListTest, ConvertsRowsIntoRecords) {
  // Two columns for one field share one value slot, so the later cell overwrites the earlier: in
  // "3,b," the empty last cell turns Entry from 3 into 0. Cells under an unknown header are never
  // converted, which is why "abc" under "quality" is no error.
  const ParseCase cases[] = {
      {"three columns",
       "entry,name,ItemLevel\n2012345,Sword of the Test,200\n",
       {{.Entry = 2012345, .Name = "Sword of the Test", .ItemLevel = 200}}},
      {"byte order mark and CRLF line ends",
       "\xEF\xBB\xBF" "entry,ItemLevel\r\n2000001,5\r\n2000002,6\r\n",
       {{.Entry = 2000001, .ItemLevel = 5}, {.Entry = 2000002, .ItemLevel = 6}}},
      {"empty cells of present columns give 0",
       "entry,Quality,ItemLevel,displayid\n7,,,\n",
       {{.Entry = 7, .DisplayId = 0, .Quality = 0, .ItemLevel = 0}}},
      {"headers in their own letter case",
       "displayid,class,subclass,inventoryType,requiredLevel,statsCount,stat_type10,stat_value10\n"
       "1,2,3,4,5,6,7,8\n",
       {{.DisplayId = 1,
         .Class = 2,
         .Subclass = 3,
         .InventoryType = 4,
         .RequiredLevel = 5,
         .StatsCount = 6,
         .StatType10 = 7,
         .StatValue10 = 8}}},
      {"only unknown columns give records with initial values",
       "comment,quality,itemlevel\nfree text,abc,x\nmore,,\n",
       {DbItemCsv{}, DbItemCsv{}}},
      {"name kept as read",
       "name,entry\n  Blade  ,1\n\"Blade, Sharp\",2\n\"say \"\"hi\"\"\",3\n,4\n",
       {{.Entry = 1, .Name = "  Blade  "},
        {.Entry = 2, .Name = "Blade, Sharp"},
        {.Entry = 3, .Name = "say \"hi\""},
        {.Entry = 4, .Name = ""}}},
      {"quoted name spanning lines",
       "entry,name\r\n1,\"two\r\nlines\"\r\n2,x\r\n",
       {{.Entry = 1, .Name = "two\nlines"}, {.Entry = 2, .Name = "x"}}},
      {"two entry columns: the rightmost decides",
       "entry,name,entry\n1,a,2\n3,b,\n",
       {{.Entry = 2, .Name = "a"}, {.Entry = 0, .Name = "b"}}},
      {"columns in any order, extra column ignored",
       "comment,ItemLevel,entry\n\"a, b\",10,2000010\n",
       {{.Entry = 2000010, .ItemLevel = 10}}},
      {"empty lines between rows skipped",
       "entry\n\n1\n\r\n\n2\n\n",
       {{.Entry = 1}, {.Entry = 2}}},
      {"header row only", "entry,name,ItemLevel\n", {}},
      {"header row only, no line feed", "entry", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = ParseItemList(c.content);
    ASSERT_TRUE(records) << records.error().Message();
    // Records() rebuilds each row from the packed values and the joined names, so this also checks
    // where one name ends and the next begins.
    EXPECT_EQ(records->Records(), c.records);
  }
}

struct HeaderCase {
  const char* header;
  bool binds;
};

// Each header over one data row "7": bound, ItemLevel is 7; unbound, it stays absent.
TEST(ParseItemListTest, BindsHeadersExactlyTrimmedOrWithoutZeroWidthCharacters) {
  const HeaderCase cases[] = {
      {"ItemLevel", true},
      {" ItemLevel ", true},
      {"\tItemLevel\r", true},
      {"\u00A0ItemLevel\u3000", true},
      {"\xEF\xBB\xBFItemLevel", true},
      {"Item\u200BLevel", true},
      {"\u200CItemLevel\u200D", true},
      {"\uFEFF\uFEFFItemLevel", true},
      {"\uFEFF ItemLevel", false},  // zero-width removal does not trim as well
      {" \u200BItemLevel", false},
      {"ItemLevel\u200B ", false},
      {"itemlevel", false},
      {"ITEMLEVEL", false},
      {"Item Level", false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.header);
    const auto records = ParseItemList(std::string(c.header) + "\n7\n");
    ASSERT_TRUE(records) << records.error().Message();
    // A header that binds nothing still yields a row, so the count is 1 in both outcomes.
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].ItemLevel, c.binds ? std::optional<int64_t>(7) : std::nullopt);
  }
}

struct CellCase {
  std::string_view cell;
  std::optional<int64_t> value;  // when the cell converts
  // Only the part after the record and column prefix, which is the same for each case.
  std::string_view cause;        // when it does not
};

// Up to 18 plain digits take a short path; signs, prefixes, underscores, blanks and the 19-digit
// limits go through the general one. There the cell is trimmed, and a blank one gives 0 before the
// cut at the first ".". So "   " is 0, but " .5" is cut down to nothing after that check and
// fails. A leading zero means octal: "010" is 8 and "09" has no valid reading. Range errors quote
// the whole cell, including the part that was cut off.
TEST(ParseItemListTest, ConvertsIntegerCells) {
  const CellCase cases[] = {
      {"200", 200, ""},
      {"12.5", 12, ""},
      {"-3.9", -3, ""},
      {"7.", 7, ""},
      {"7.abc", 7, ""},
      {"7.1.2", 7, ""},
      {" 7 ", 7, ""},
      {"\t7\u00A0", 7, ""},
      {"+5", 5, ""},
      {"0x10", 16, ""},
      {"0X1F", 31, ""},
      {"010", 8, ""},
      {"0o17", 15, ""},
      {"0b101", 5, ""},
      {"1_000", 1000, ""},
      {"0x_f", 15, ""},
      {"", 0, ""},
      {"   ", 0, ""},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), ""},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"09", std::nullopt, "\"09\" is not an integer"},
      {"abc", std::nullopt, "\"abc\" is not an integer"},
      {"1e3", std::nullopt, "\"1e3\" is not an integer"},
      {".5", std::nullopt, "\".5\" is not an integer"},
      {" .5", std::nullopt, "\" .5\" is not an integer"},
      {"-", std::nullopt, "\"-\" is not an integer"},
      {"0x", std::nullopt, "\"0x\" is not an integer"},
      {"1__0", std::nullopt, "\"1__0\" is not an integer"},
      {"_1", std::nullopt, "\"_1\" is not an integer"},
      {"1_", std::nullopt, "\"1_\" is not an integer"},
      {"7 8", std::nullopt, "\"7 8\" is not an integer"},
      {"9223372036854775808", std::nullopt,
       "\"9223372036854775808\" is out of the 64-bit integer range"},
      {"-9223372036854775809.5", std::nullopt,
       "\"-9223372036854775809.5\" is out of the 64-bit integer range"},
      {"0x1_0000_0000_0000_0000", std::nullopt,
       "\"0x1_0000_0000_0000_0000\" is out of the 64-bit integer range"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(std::string(c.cell));
    // The cell sits in an optional column and, on the next row, in the plain Entry column.
    const std::string content =
        "entry,ItemLevel\n1," + std::string(c.cell) + "\n" + std::string(c.cell) + ",2\n";
    const auto records = ParseItemList(content);
    if (c.value) {
      ASSERT_TRUE(records) << records.error().Message();
      // The second row ends in ",2" so that an empty cell does not leave an empty line, which
      // would be skipped and not counted.
      ASSERT_EQ(records->size(), 2u);
      // ItemLevel is optional and Entry is a plain integer, so the two lines check both kinds of
      // member that a value can be stored in.
      EXPECT_EQ((*records)[0].ItemLevel, c.value);
      EXPECT_EQ((*records)[1].Entry, *c.value);
    } else {
      ASSERT_FALSE(records);
      // The bad cell is also in record 3, column 1, but conversion stops at the first fault, so
      // that one is not reported.
      EXPECT_EQ(records.error().Message(), "record 2, column 2: " + std::string(c.cause));
    }
  }
}

struct FaultCase {
  const char* name;
  std::string_view content;
  // The complete message, prefix included.
  std::string_view error;
};

// A fault in the CSV structure wins over a faulty cell, even one on an earlier line, because the
// reader goes on to the end of the text before a conversion error is given out. Among faulty
// cells, the first record and then its leftmost column decides.
TEST(ParseItemListTest, ReportsTheFirstFault) {
  const FaultCase cases[] = {
      {"empty file", "", "empty csv file given"},
      {"only empty lines", "\n\r\n\n", "empty csv file given"},
      {"one comma too many", "entry,name\n2000001,a\n2000002,b,\n2000003,c\n",
       "record on line 3: wrong number of fields"},
      {"text in a column whose value is not used", "entry,class\n1,sword\n",
       "record 2, column 2: \"sword\" is not an integer"},
      {"entry out of range", "name,entry\na,99999999999999999999\n",
       "record 2, column 2: \"99999999999999999999\" is out of the 64-bit integer range"},
      {"record numbers skip empty lines", "entry\n\n1\n\nx\n",
       "record 3, column 1: \"x\" is not an integer"},
      {"the leftmost faulty cell of a record", "entry,ItemLevel\nq,x\n",
       "record 2, column 1: \"q\" is not an integer"},
      {"a repeated column's left cell is still converted", "entry,entry\nabc,5\n",
       "record 2, column 1: \"abc\" is not an integer"},
      {"the first faulty record", "entry,ItemLevel\n1,2\n3,x\nabc,y\n",
       "record 3, column 2: \"x\" is not an integer"},
      {"quoting fault after a faulty cell", "entry,name\nabc,a\n1,\"b\"c\n",
       "parse error on line 3, column 5: extraneous or missing \" in quoted-field"},
      {"bare quote after a faulty cell", "entry\nabc\n1\"\n",
       "parse error on line 3, column 2: bare \" in non-quoted-field"},
      {"field count after a faulty cell", "entry,name\nabc,a\n1\n",
       "record on line 3: wrong number of fields"},
      {"quoted name spanning lines with a stray quote", "entry,name\n1,\"a\nb\"c\n",
       "record on line 2; parse error on line 3, column 2: extraneous or missing \" in "
       "quoted-field"},
      {"unclosed quote in the header", "entry,\"name\n1,a\n",
       "record on line 1; parse error on line 3, column 1: extraneous or missing \" in "
       "quoted-field"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = ParseItemList(c.content);
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().Message(), c.error);
  }
}

// A temporary file holding `content`, positioned at `position`.
std::FILE* FileWith(const std::string& content, long position) {
  // The caller owns the stream and must close it, which also deletes the file.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(content.data(), 1, content.size(), file);
  // The seek is needed even for position 0: C requires it between writing and reading one stream.
  // It also writes out the buffered bytes, so that the file's size is right when the reader asks
  // for it.
  std::fseek(file, position, SEEK_SET);
  return file;
}

// Row n is "2000000+n,Item n,200", so row 1 reads "2000001,Item 1,200". Any row can be checked
// from its number alone.
std::string ManyRows(int rows) {
  std::string content = "entry,name,ItemLevel\n";
  for (int row = 1; row <= rows; ++row) {
    content += std::to_string(2000000 + row) + ",Item " + std::to_string(row) + ",200\n";
  }
  return content;
}

TEST(ReadItemListTest, ReadsTheRestOfTheFileInChunks) {
  // At about 23 bytes a row this makes some 2.3 million bytes: two full reads of 1 MiB and a short
  // third one that ends the loop.
  const int rows = 100000;  // several megabytes: more than one read chunk
  // Five fields against the list's three: if reading started at the beginning of the file, the
  // list's own header would fail with a wrong number of fields.
  const std::string skipped = "not,part,of,the,list\n";
  std::FILE* file = FileWith(skipped + ManyRows(rows), static_cast<long>(skipped.size()));
  ASSERT_NE(file, nullptr);
  // The path only serves error messages; no file of that name is opened.
  const auto records = ReadItemList(file, "items.csv");
  // Closed before the assertions, since a failing ASSERT returns from the test at once. The list
  // holds its own copies and does not need the stream.
  std::fclose(file);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), static_cast<size_t>(rows));
  EXPECT_EQ(records->front(),
            (DbItemCsv{.Entry = 2000001, .Name = "Item 1", .ItemLevel = 200}));
  // The last row lies beyond the chunk borders, so a byte lost or repeated at one of them would
  // show in the count or here.
  EXPECT_EQ(records->back(),
            (DbItemCsv{.Entry = 2000000 + rows, .Name = "Item 100000", .ItemLevel = 200}));
}

TEST(ReadItemListTest, ReadsAStreamOfUnknownLength) {
  std::string content = ManyRows(3);
  // A memory stream has no file descriptor, so asking for its size fails and the reader has to
  // grow its buffer as it goes. It reads straight from `content`, which must outlive it.
  std::FILE* stream = fmemopen(content.data(), content.size(), "r");
  ASSERT_NE(stream, nullptr);
  const auto records = ReadItemList(stream, "items.csv");
  std::fclose(stream);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ(records->back().Name, "Item 3");
}

TEST(ReadItemListTest, ReportsAFileThatCannotBeRead) {
  // On Linux a directory opens for reading without complaint and the first read fails, which takes
  // the reader into its read error branch.
  std::FILE* directory = std::fopen("/", "r");
  ASSERT_NE(directory, nullptr);
  const auto records = ReadItemList(directory, "/");
  std::fclose(directory);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), "read /: is a directory");
}

// Reaching the end at once is no read error: the reader returns empty text and the parser rejects
// it, hence a message without the path.
TEST(ReadItemListTest, EmptyFileIsAnError) {
  std::FILE* file = FileWith("", 0);
  ASSERT_NE(file, nullptr);
  const auto records = ReadItemList(file, "items.csv");
  std::fclose(file);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), "empty csv file given");
}

}  // namespace
}  // namespace valdrith::pass
