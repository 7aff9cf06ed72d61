#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// The parsed item list, in file order. Every row has the same columns, so the list keeps
// the fields that the header binds once and, per row, only their values; each row comes out
// as a DbItemCsv record. This keeps long lists small in memory.
class ItemList {
 public:
  using Field = db::mysql::Field<db::mysql::DbItemCsv>;

  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  db::mysql::DbItemCsv operator[](size_t row) const;
  db::mysql::DbItemCsv front() const { return (*this)[0]; }
  db::mysql::DbItemCsv back() const { return (*this)[rows_ - 1]; }
  std::vector<db::mysql::DbItemCsv> Records() const;

  class Iterator {
   public:
    Iterator(const ItemList* list, size_t row) : list_(list), row_(row) {}
    db::mysql::DbItemCsv operator*() const { return (*list_)[row_]; }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const ItemList* list_;
    size_t row_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, rows_}; }

  // The physical line of the file, from 1, on which the row begins.
  int64_t Line(size_t row) const { return lines_[row]; }
  // The physical line on which the header begins (after any empty lines before it).
  int64_t HeaderLine() const { return headerLine_; }
  // The header's cells as written, and whether each one binds a field.
  const std::vector<std::string>& Headers() const { return headers_; }
  const std::vector<bool>& HeadersRead() const { return headersRead_; }

 private:
  friend class ItemListBuilder;

  std::vector<const Field*> integerFields_;  // the integer fields that the header binds
  bool hasName_ = false;
  size_t rows_ = 0;
  std::vector<int64_t> values_;  // row by row, one value per integer field
  std::string names_;            // the rows' names one after another
  std::vector<size_t> nameEnds_;
  std::vector<int64_t> lines_;
  int64_t headerLine_ = 1;
  std::vector<std::string> headers_;
  std::vector<bool> headersRead_;
};

// Reads the whole item list file, from its current position, into rows in file order. The
// first fault anywhere in the file ends the reading with an error and no rows; so does a list
// too big for memory ("read <path>: out of memory"). `path` names the file in read errors.
platform::Result<ItemList> ReadItemList(std::FILE* itemsFile, std::string_view path);

// The same rules over the file's content.
platform::Result<ItemList> ParseItemList(std::string_view content);

}  // namespace valdrith::pass
