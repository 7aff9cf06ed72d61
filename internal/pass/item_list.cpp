#include "internal/pass/item_list.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

#include "internal/platform/csv.h"
#include "internal/platform/numbers.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"

namespace valdrith::pass {

namespace {

using db::mysql::DbItemCsv;
using ListField = db::mysql::Field<DbItemCsv>;

// Characters a spreadsheet may slip into a header without showing them; U+FEFF is also the
// byte order mark at the start of a file.
constexpr std::string_view kZeroWidthCharacters[] = {"\u200B", "\u200C", "\u200D", "\uFEFF"};

// White space beyond ASCII, in UTF-8.
constexpr std::string_view kUnicodeWhiteSpace[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
    "\u3000",
};

constexpr platform::CharacterSet kWhiteSpace{" \t\n\v\f\r", kUnicodeWhiteSpace};

std::string_view TrimWhiteSpace(std::string_view text) { return platform::Trim(text, kWhiteSpace); }

std::string RemoveZeroWidthCharacters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    bool removed = false;
    for (const std::string_view zeroWidth : kZeroWidthCharacters) {
      if (text.starts_with(zeroWidth)) {
        text.remove_prefix(zeroWidth.size());
        removed = true;
        break;
      }
    }
    if (removed) continue;
    kept.push_back(text.front());
    text.remove_prefix(1);
  }
  return kept;
}

// The record field that a header names: the header as written, or trimmed of white space, or
// stripped of zero-width characters. The three are alternatives, never combined.
const ListField* BindHeader(std::string_view header) {
  const std::span<const ListField> fields = db::mysql::DbItemCsvFields();
  if (const ListField* field = db::mysql::FindByColumn(fields, header)) return field;
  if (const ListField* field = db::mysql::FindByColumn(fields, TrimWhiteSpace(header))) {
    return field;
  }
  return db::mysql::FindByColumn(fields, std::string_view(RemoveZeroWidthCharacters(header)));
}

// The common cell, 1 to 18 decimal digits without a leading zero (which would make it octal):
// read directly, without trimming, cutting at "." or the general literal rules.
std::optional<int64_t> PlainDecimal(std::string_view cell) {
  if (cell.empty() || cell.size() > 18 || (cell[0] == '0' && cell.size() > 1)) return std::nullopt;
  int64_t value = 0;
  for (const char c : cell) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An integer cell: trimmed, empty gives 0, and the literal ends at the first ".".
platform::Result<int64_t> ConvertIntegerCell(std::string_view cell) {
  if (const std::optional<int64_t> plain = PlainDecimal(cell)) return *plain;
  std::string_view text = TrimWhiteSpace(cell);
  if (text.empty()) return 0;
  text = text.substr(0, text.find('.'));
  const auto value = platform::ParseInteger(text);
  if (value) return *value;
  if (value.error() == platform::IntegerError::kRange) {
    return platform::Fail(
        fmt::format("{} is out of the 64-bit integer range", platform::Quote(cell)));
  }
  return platform::Fail(fmt::format("{} is not an integer", platform::Quote(cell)));
}

// Where a bound header's cells go: the row's name, or one of the row's integer values.
// What a bound column holds: the item's name, or one of its integer fields.
enum class ColumnKind { kName, kInteger };

struct BoundColumn {
  size_t index;        // position of the header in the record
  size_t column;       // the column number shown in errors, from 1
  ColumnKind kind;
  size_t valueSlot;    // for an integer field, its place among the row's values
};

}  // namespace

// Takes the records one by one as the reader hands them on: the first binds the columns, each
// later one becomes a row. After the first faulty cell the rest of the file is still read, so
// that a quoting fault further on is the one reported, but nothing more is converted.
class ItemListBuilder {
 public:
  void Add(std::span<const std::string_view> fields, int64_t line) {
    ++recordNumber_;
    if (recordNumber_ == 1) {
      list_.headerLine_ = line;
      BindColumns(fields);
      return;
    }
    if (conversionError_) return;
    const platform::Status converted = Convert(fields);
    if (converted) list_.lines_.push_back(line);
    if (!converted) {
      conversionError_ = converted.error();
      list_ = ItemList();  // free the memory while the rest is checked
    }
  }

  platform::Result<ItemList> Finish() && {
    if (recordNumber_ == 0) return platform::Fail("empty csv file given");
    if (conversionError_) return std::unexpected(std::move(*conversionError_));
    return std::move(list_);
  }

 private:
  void BindColumns(std::span<const std::string_view> headers) {
    for (size_t index = 0; index < headers.size(); ++index) {
      const ListField* field = BindHeader(headers[index]);
      list_.headers_.emplace_back(headers[index]);
      list_.headersRead_.push_back(field != nullptr);
      if (field == nullptr) continue;
      if (std::holds_alternative<std::string DbItemCsv::*>(field->member)) {
        list_.hasName_ = true;
        columns_.push_back({index, index + 1, ColumnKind::kName, 0});
        continue;
      }
      auto& fields = list_.integerFields_;
      const auto known = std::find(fields.begin(), fields.end(), field);
      const size_t slot = static_cast<size_t>(known - fields.begin());
      if (known == fields.end()) fields.push_back(field);
      columns_.push_back({index, index + 1, ColumnKind::kInteger, slot});
    }
  }

  // Cells from left to right, so that of two columns bound to one field the rightmost decides.
  platform::Status Convert(std::span<const std::string_view> cells) {
    const size_t width = list_.integerFields_.size();
    const size_t first = list_.values_.size();
    list_.values_.resize(first + width, 0);
    std::string_view name;
    for (const BoundColumn& column : columns_) {
      const std::string_view cell = cells[column.index];
      if (column.kind == ColumnKind::kName) {
        name = cell;
        continue;
      }
      const platform::Result<int64_t> value = ConvertIntegerCell(cell);
      if (!value) {
        return platform::Wrapped(fmt::format("record {}, column {}", recordNumber_, column.column),
                                 value.error());
      }
      list_.values_[first + column.valueSlot] = *value;
    }
    if (list_.hasName_) {
      list_.names_.append(name);
      list_.nameEnds_.push_back(list_.names_.size());
    }
    ++list_.rows_;
    return {};
  }

  int64_t recordNumber_ = 0;  // the header row is record 1
  std::vector<BoundColumn> columns_;
  ItemList list_;
  std::optional<platform::Error> conversionError_;
};

namespace {

// The rest of the file from its current position, read in large chunks into one buffer sized
// up front when the file's length is known.
platform::Result<std::string> ReadRest(std::FILE* file, std::string_view path) {
  std::string content;
  struct stat status {};
  const long position = std::ftell(file);
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && position >= 0 &&
      status.st_size > position) {
    content.reserve(static_cast<size_t>(status.st_size - position));
  }
  constexpr size_t kChunkSize = size_t{1} << 20;
  std::string chunk(kChunkSize, '\0');
  for (;;) {
    const size_t read = std::fread(chunk.data(), 1, chunk.size(), file);
    content.append(chunk.data(), read);
    if (read == chunk.size()) continue;
    if (std::ferror(file)) {
      return platform::Fail(fmt::format("read {}: {}", path, platform::SystemMessage(errno)));
    }
    return content;
  }
}

}  // namespace

DbItemCsv ItemList::operator[](size_t row) const {
  DbItemCsv record;
  const size_t width = integerFields_.size();
  for (size_t slot = 0; slot < width; ++slot) {
    const int64_t value = values_[row * width + slot];
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_same_v<Member, int64_t DbItemCsv::*> ||
                        std::is_same_v<Member, std::optional<int64_t> DbItemCsv::*>) {
            record.*member = value;
          }
        },
        integerFields_[slot]->member);
  }
  if (hasName_) {
    const size_t begin = row == 0 ? 0 : nameEnds_[row - 1];
    record.Name = names_.substr(begin, nameEnds_[row] - begin);
  }
  return record;
}

std::vector<DbItemCsv> ItemList::Records() const {
  std::vector<DbItemCsv> records;
  records.reserve(rows_);
  for (DbItemCsv record : *this) records.push_back(std::move(record));
  return records;
}

platform::Result<ItemList> ParseItemList(std::string_view content) {
  ItemListBuilder builder;
  const platform::Status read =
      platform::ReadCsv(content, [&](const platform::CsvRecord& record) -> platform::Status {
        builder.Add(record.fields, record.line);
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return std::move(builder).Finish();
}

platform::Result<ItemList> ReadItemList(std::FILE* itemsFile, std::string_view path) {
  // A list from a pipe or a device may have no end, and a file may hold more rows than memory:
  // either ends the reading like a read error, with all it took given back.
  try {
    const platform::Result<std::string> content = ReadRest(itemsFile, path);
    if (!content) return std::unexpected(content.error());
    return ParseItemList(*content);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return platform::Fail(fmt::format("read {}: out of memory", path));
}

}  // namespace valdrith::pass
